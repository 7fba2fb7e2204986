// Memory and append cost per line of the logs that keep every line: the
// QPlainTextEdit the windows used before against TMemo, each filled with the
// same protocol lines in a process of its own (so that one's heap does not
// colour the other's), in one run. Both are shown (offscreen) at the test
// window's memo geometry with the same font; the event loop runs every 20
// lines, as when the program takes twenty lines a second, so repaints and
// scroll bar updates are part of the cost.
//
// Run: QT_QPA_PLATFORM=offscreen bench_memo [lines]          (default 1000000)
//
// Soak: the test window and the debug-messages window themselves, shown,
// take `rate` lines a second each (default 400, twenty times the polling
// cycle's rate) for `seconds`; once a minute a line with the lines held, the
// resident size, the heap in use and the append cost, and a scroll to the top,
// a selection and a copy of some lines.
//
//   QT_QPA_PLATFORM=offscreen bench_memo --soak seconds [rate]

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "ui/fenster/memo.h"
#include "ui/info/frm_debugmeldungen.h"
#include "ui/pruefen/frm_pruefen.h"

using namespace quva;
using Uhr = std::chrono::steady_clock;

namespace {

double cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double rss_mib() {
  std::ifstream statm("/proc/self/statm");
  long seiten_gesamt = 0, seiten_resident = 0;
  statm >> seiten_gesamt >> seiten_resident;
  return static_cast<double>(seiten_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// Heap in use (small and mapped blocks).
double heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// Protocol lines as the expert program writes them: the running number and
// the telegram sent or received.
std::string protokollzeile(uint32_t n) {
  static const char* const texte[] = {
      "Sende Abfragetelegramm auswahl=0x01",      "Statustelegramm empfangen.",
      "Sende Abfragetelegramm auswahl=0x06",      "Induktionsschleifenperioden empfangen.",
      "Sende Prüfbefehlstelegramm auswahl=0x0c",  "ACK empfangen.",
      "Sende Abfragetelegramm auswahl=0x07",      "Analogwerte empfangen.",
  };
  char nummer[16];
  std::snprintf(nummer, sizeof nummer, "%08x ", n);
  return nummer + std::string(texte[n % std::size(texte)]);
}

QFont memo_schrift() {
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(13);
  return f;
}

// One memo kind in this process: fills it and prints one result line
// "bytes_per_line text_bytes_per_line us_per_line_last_tenth us_per_line_all rss_mib".
int einzeln(const char* art, long zeilen) {
  const bool umbruch = std::strcmp(art, "neu-umbruch") == 0;
  const bool neu = umbruch || std::strcmp(art, "neu") == 0;
  QWidget fenster;
  fenster.resize(659, 563);
  QAbstractScrollArea* memo = nullptr;
  TMemo* tmemo = nullptr;
  QPlainTextEdit* alt = nullptr;
  if (neu) {
    memo = tmemo = new TMemo(&fenster);
    tmemo->setZeilenumbruch(umbruch);
  } else {
    memo = alt = new QPlainTextEdit(&fenster);
    alt->setReadOnly(true);
    alt->setLineWrapMode(QPlainTextEdit::NoWrap);
    alt->setUndoRedoEnabled(false);
  }
  memo->setGeometry(8, 483, 643, 74);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setFont(memo_schrift());
  fenster.show();
  QApplication::processEvents();

  // Each batch of lines is made before its clock starts.
  std::vector<std::string> texte(20);
  double text_bytes = 0;
  const double heap_vorher = heap_bytes();

  // Thread CPU time, split into the appends themselves and the event loop
  // that follows every 20 lines (scroll bars, repaint), over the last tenth
  // of the lines and over all of them. The machine may be shared: waiting
  // for a core is not a cost of the memo.
  const long zehntel_ab = zeilen - zeilen / 10;
  double anhaengen_zehntel = 0, schleife_zehntel = 0, alle = 0;
  for (long i = 0; i < zeilen;) {
    const long bis = std::min(zeilen, i + 20);
    for (long k = i; k < bis; ++k) {
      texte[static_cast<std::size_t>(k - i)] = protokollzeile(static_cast<uint32_t>(k));
      text_bytes += static_cast<double>(texte[static_cast<std::size_t>(k - i)].size());
    }
    const long von = i;
    const double t0 = cpu_us();
    for (; i < bis; ++i) {
      const std::string& text = texte[static_cast<std::size_t>(i - von)];
      if (neu) {
        tmemo->zeile_anhaengen(text);
      } else {
        alt->appendPlainText(QString::fromStdString(text));
      }
    }
    const double t1 = cpu_us();
    QApplication::processEvents();
    const double t2 = cpu_us();
    alle += t2 - t0;
    if (i > zehntel_ab) {
      anhaengen_zehntel += t1 - t0;
      schleife_zehntel += t2 - t1;
    }
  }
  const double heap_nachher = heap_bytes();
  const double zehntel = static_cast<double>(zeilen - zehntel_ab);

  // It still works as a log: at the end, the last line in view.
  const bool am_ende = memo->verticalScrollBar()->value() == memo->verticalScrollBar()->maximum();
  const long gehalten = neu ? tmemo->zeilenzahl() : alt->blockCount();

  std::printf("%.1f %.1f %.3f %.3f %.3f %.1f %d\n", (heap_nachher - heap_vorher) / zeilen,
              text_bytes / zeilen, anhaengen_zehntel / zehntel, schleife_zehntel / zehntel,
              alle / zeilen, rss_mib(), am_ende && gehalten == zeilen ? 1 : 0);
  return 0;
}

int vergleich(const char* programm, long zeilen) {
  std::printf("Memo of %ld protocol lines (%s), shown at 643 x 74, event loop every 20 lines.\n",
              zeilen, "running number and telegram text");
  std::printf(
      "bytes/line = heap taken per line; x text = that against the line's own UTF-8 bytes;\n"
      "thread CPU over the last tenth of the lines: append = us per line in the append call;\n"
      "pass = us per event-loop pass after 20 lines (scroll bars, layout, repaint of the lines in\n"
      "view); per line = both per line, over the last tenth and over all lines.\n\n");
  std::printf("  memo              bytes/line  text B/line  x text   append     pass  per line"
              "  (all)  RSS MiB  ok\n");
  double werte[3][7] = {};
  const char* arten[] = {"alt", "neu", "neu-umbruch"};
  const char* namen[] = {"QPlainTextEdit", "TMemo", "TMemo, wrapping"};
  for (int k = 0; k < 3; ++k) {
    QProcess p;
    p.start(QString::fromLocal8Bit(programm),
            {QStringLiteral("--einzeln"), QString::fromLatin1(arten[k]), QString::number(zeilen)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
      std::fprintf(stderr, "%s failed: %s\n", namen[k], p.readAllStandardError().constData());
      return 1;
    }
    const QByteArray aus = p.readAllStandardOutput();
    double ok = 0;
    if (std::sscanf(aus.constData(), "%lf %lf %lf %lf %lf %lf %lf", &werte[k][0], &werte[k][1],
                    &werte[k][2], &werte[k][3], &werte[k][4], &werte[k][5], &ok) != 7) {
      std::fprintf(stderr, "%s: unreadable result %s\n", namen[k], aus.constData());
      return 1;
    }
    std::printf("  %-16s %11.1f %12.1f %7.2f %8.3f %8.1f %9.3f %6.3f %8.1f  %s\n", namen[k],
                werte[k][0], werte[k][1], werte[k][0] / werte[k][1], werte[k][2], 20 * werte[k][3],
                werte[k][2] + werte[k][3], werte[k][4], werte[k][5], ok != 0 ? "yes" : "NO");
    std::fflush(stdout);
  }
  std::printf("\nTMemo against QPlainTextEdit: memory per line x %.3f, append call x %.3f, "
              "per line with its share of the event loop x %.3f\n",
              werte[1][0] / werte[0][0], werte[1][2] / werte[0][2],
              (werte[1][2] + werte[1][3]) / (werte[0][2] + werte[0][3]));
  return 0;
}

// The windows themselves at `rate` lines a second each.
int soak(long sekunden, int rate) {
  TFormPruefen pruefen;
  TFormDebugmeldungen debug;
  pruefen.show();
  debug.show();
  QApplication::processEvents();

  const int takt_ms = 50;
  const double je_takt = rate * takt_ms / 1000.0;
  long zeilen = 0;
  double guthaben = 0;
  double zeit_minute = 0, zeit_max = 0;
  long zeilen_minute = 0;
  const auto anfang = Uhr::now();
  auto naechste_minute = anfang + std::chrono::minutes(1);
  std::printf("Soak: test window and debug-messages window, %d lines/s each, %ld s\n", rate,
              sekunden);
  std::printf("  min   lines each   RSS MiB   heap MiB   heap B/line   append us mean   append us max"
              "   select all + copy ms\n");
  std::fflush(stdout);
  const double heap_anfang = heap_bytes();

  QTimer takt;
  takt.setTimerType(Qt::PreciseTimer);
  QObject::connect(&takt, &QTimer::timeout, [&] {
    guthaben += je_takt;
    while (guthaben >= 1) {
      guthaben -= 1;
      const std::string z = protokollzeile(static_cast<uint32_t>(zeilen));
      const auto t0 = Uhr::now();
      pruefen.meldung_anhaengen(z);
      debug.zeile_anhaengen(z);
      const double us = std::chrono::duration<double, std::micro>(Uhr::now() - t0).count() / 2;
      zeit_minute += us;
      zeit_max = std::max(zeit_max, us);
      ++zeilen_minute;
      ++zeilen;
    }
    const auto jetzt = Uhr::now();
    if (jetzt < naechste_minute) return;
    naechste_minute += std::chrono::minutes(1);
    const double heap = heap_bytes() - heap_anfang;
    const double rss = rss_mib();
    // Then a user looks back: to the top, selects everything, copies it to
    // the clipboard, and goes back to the end. The clipboard is emptied
    // again so that the next minute's figures show the logs alone.
    TMemo* memo = pruefen.MemoDebug;
    QScrollBar* v = memo->verticalScrollBar();
    const auto k0 = Uhr::now();
    v->setValue(0);
    QApplication::processEvents();
    memo->alles_markieren();
    memo->kopieren();
    const QString kopie = QApplication::clipboard()->text();
    const bool kopiert = kopie.count(QLatin1Char('\n')) == memo->zeilenzahl() - 1 &&
                         kopie.startsWith(memo->zeile(0));
    v->setValue(v->maximum());
    QApplication::processEvents();
    const double kopie_ms = std::chrono::duration<double, std::milli>(Uhr::now() - k0).count();
    QApplication::clipboard()->clear();
    if (!kopiert) std::printf("copy incomplete\n");
    std::printf("  %3ld   %10ld   %7.1f   %8.1f   %11.1f   %14.3f   %13.1f   %20.1f\n",
                static_cast<long>(std::chrono::duration_cast<std::chrono::minutes>(jetzt - anfang)
                                      .count()),
                zeilen, rss, heap / (1024.0 * 1024.0), heap / (2.0 * zeilen),
                zeit_minute / std::max(1L, zeilen_minute), zeit_max, kopie_ms);
    std::fflush(stdout);
    zeit_minute = 0;
    zeit_max = 0;
    zeilen_minute = 0;
    if (jetzt - anfang >= std::chrono::seconds(sekunden)) QApplication::quit();
  });
  takt.start(takt_ms);
  QApplication::exec();
  const bool vollstaendig = pruefen.MemoDebug->zeilenzahl() == zeilen &&
                            debug.MemoDebug->zeilenzahl() == zeilen &&
                            pruefen.MemoDebug->zeile(0) == QString::fromStdString(protokollzeile(0));
  std::printf("end: %ld lines in each memo, every line kept: %s\n", zeilen,
              vollstaendig ? "yes" : "NO");
  return vollstaendig ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "--einzeln") == 0)
    return einzeln(argv[2], std::max(1000L, std::atol(argv[3])));
  if (argc >= 3 && std::strcmp(argv[1], "--soak") == 0)
    return soak(std::max(60L, std::atol(argv[2])), argc >= 4 ? std::max(1, std::atoi(argv[3])) : 400);
  const long zeilen = argc >= 2 ? std::max(1000L, std::atol(argv[1])) : 1'000'000L;
  return vergleich(argv[0], zeilen);
}
