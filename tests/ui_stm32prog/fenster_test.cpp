// The programmer window's lifecycle: activation once per showing and after
// the window is up, the panels and heights of both modes, the one close query
// behind every way out, the self-close of the automatic run, the saved log
// and the programming-time line.

#include <QApplication>
#include <QFrame>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "fenster_fixture.h"
#include "ui/stm32prog/programmer_start.h"

namespace quva::test {
namespace {

using Fault = sim::BootloaderFault;

void kleines_bild() {
  stm32.flash.fill(0xFF);
  for (int i = 0; i < 0x900; ++i) stm32.flash[i] = static_cast<uint8_t>(i * 5 + 1);
  stm32.read_protection = stm32.WDG_SW = stm32.nRST_STOP = stm32.nRST_STDBY = true;
  stm32.data0 = 0x4B;
  stm32.data1 = 0x58;
  stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
}

QByteArray crlf_latin1(const QStringList& z) {
  QByteArray b;
  for (const auto& s : z) b += s.toLatin1() + "\r\n";
  return b;
}

using Fenster = FensterFixture;

TEST_F(Fenster, ExpertModeShowsPanelsAtFullHeightAndResetsTheCode) {
  stm32.fehlercode = err_kein_ack;
  zeigen(1);
  QStringList e = banner();
  e << "Modus  : Experte"
    << " ";
  EXPECT_EQ(f->log_zeilen(), e);
  EXPECT_EQ(stm32.fehlercode, err_ok);
  EXPECT_EQ(f->windowTitle(), "STM32PROG (kx) 07.09.2012");
  EXPECT_EQ(f->frameGeometry().height(), 520);
  EXPECT_TRUE(f->findChild<QFrame*>("PanelButtonsExperte1")->isVisible());
  EXPECT_TRUE(f->findChild<QFrame*>("PanelButtonsExperte2")->isVisible());
  EXPECT_EQ(port->baud(), 115200);
  EXPECT_EQ(port->parity(), Parity::Even);
  // Closed without any action: nothing failed.
  f->close();
  EXPECT_EQ(stm32.fehlercode, err_ok);
}

TEST_F(Fenster, UnknownModeWritesNoModeLine) {
  zeigen(2);
  QStringList e = banner();
  e << " ";
  EXPECT_EQ(f->log_zeilen(), e);
  EXPECT_EQ(f->height(), 489);
}

// The activation runs after show() has returned, when the window is visible,
// and once per showing: coming back from another window or restoring the
// minimised window does not empty the log again; while a run of the window
// is busy the activation of a new showing waits for its end.
TEST_F(Fenster, ActivationRunsOncePerShowingAfterTheWindowIsUp) {
  stm32.usermodus = 1;
  f = std::make_unique<TFormSTM32Prog>();
  f->show();
  EXPECT_TRUE(f->log_zeilen().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->log_zeilen().isEmpty(); }, 5000));

  f->status_ausgeben("Merker");
  QWidget anderes;
  anderes.show();
  anderes.activateWindow();
  QTest::qWait(50);
  f->activateWindow();
  f->showMinimized();
  QTest::qWait(50);
  f->showNormal();
  f->activateWindow();
  QTest::qWait(600);
  EXPECT_EQ(f->log_zeilen().back(), "Merker");

  f->hide();
  f->prog_aktiv = true;
  f->show();
  QTest::qWait(700);
  EXPECT_EQ(f->log_zeilen().back(), "Merker");
  f->prog_aktiv = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return f->log_zeilen().back() == " "; }, 5000));
  EXPECT_EQ(f->log_zeilen().size(), 6);
  QTest::qWait(600);
  EXPECT_EQ(f->log_zeilen().size(), 6);
}

// Minimised and restored in the middle of the automatic run, the window goes
// on with that one run; closed before its activation, it has run nothing and
// leaves a failure code, not the "Alles ist ok." of an earlier run.
TEST_F(Fenster, AutomaticModeRunsOnceAndOnlyWhenActivated) {
  kleines_bild();
  stm32.usermodus = 0;
  f = std::make_unique<TFormSTM32Prog>();
  auto* bar = f->findChild<QProgressBar*>("ProgressBarProg");
  int bewegt = 0;
  QObject::connect(bar, &QProgressBar::valueChanged, f.get(), [&](int) {
    if (++bewegt == 3) f->showMinimized();
    if (bewegt == 6) f->showNormal();
  });
  f->exec();
  EXPECT_GT(bewegt, 6);
  EXPECT_EQ(stm32.fehlercode, err_ok);
  QTest::qWait(700);
  EXPECT_EQ(f->log_zeilen().count("Modus  : Automatik"), 1);
  EXPECT_EQ(f->log_zeilen().back(), "CanClose wird aufgerufen.");

  f = std::make_unique<TFormSTM32Prog>();
  QTimer::singleShot(0, f.get(), [&] { f->close(); });
  f->exec();
  EXPECT_EQ(stm32.fehlercode, err_kein_ack);
  const QStringList z = {"Der Programmierablauf wurde nicht gestartet.",
                         "CanClose wird aufgerufen."};
  EXPECT_EQ(f->log_zeilen(), z);
  EXPECT_EQ(datei_lesen("progstatus.txt"), crlf_latin1(z));
  QTest::qWait(700);
  EXPECT_EQ(f->log_zeilen(), z);
}

// Automatic mode: the run happens with the window on screen (its bars move),
// the command buttons are locked meanwhile and the close is refused; then the
// window closes itself after the result, the time and the closing lines.
TEST_F(Fenster, AutomaticRunInTheShownWindowThenSelfClose) {
  kleines_bild();
  stm32.usermodus = 0;
  f = std::make_unique<TFormSTM32Prog>();
  auto* bar = f->findChild<QProgressBar*>("ProgressBarProg");
  bool sichtbar = true, gesperrt = true, geschlossen_waehrend_lauf = false;
  int bewegt = 0;
  QObject::connect(bar, &QProgressBar::valueChanged, f.get(), [&](int) {
    ++bewegt;
    sichtbar = sichtbar && f->isVisible();
    gesperrt = gesperrt && !knopf("ButtonVerify")->isEnabled();
    if (bewegt == 5) geschlossen_waehrend_lauf = f->close();
  });
  QTimer::singleShot(0, f.get(), [&] { EXPECT_TRUE(f->log_zeilen().isEmpty()); });
  f->exec();

  EXPECT_GT(bewegt, 5);
  EXPECT_TRUE(sichtbar);
  EXPECT_TRUE(gesperrt);
  EXPECT_FALSE(geschlossen_waehrend_lauf);
  EXPECT_TRUE(knopf("ButtonVerify")->isEnabled());
  EXPECT_EQ(stm32.fehlercode, err_ok);
  EXPECT_EQ(f->frameGeometry().height(), 350);
  EXPECT_FALSE(f->findChild<QFrame*>("PanelButtonsExperte2")->isVisible());

  const QStringList z = f->log_zeilen();
  ASSERT_GT(z.size(), 12);
  EXPECT_EQ(z.mid(0, 4), banner());
  EXPECT_EQ(z[4], "Modus  : Automatik");
  EXPECT_EQ(z[5], "Schritt  1: Bootloader Initialisieren");
  // The refused close in the middle of the run left its line there.
  EXPECT_TRUE(z.mid(6, z.size() - 12).contains("CanClose wird aufgerufen."));
  const QStringList ende = z.mid(z.size() - 5);
  EXPECT_EQ(ende[0], "Der Flashspeicher wurde erfolgreich programmiert und verglichen.");
  EXPECT_TRUE(
      QRegularExpression("^Programmierzeit:\\d\\d\\D\\d\\d\\D\\d\\d\\.$").match(ende[1]).hasMatch())
      << ende[1].toStdString();
  EXPECT_EQ(ende.mid(2), QStringList({" ", "Close wird aufgerufen.", "CanClose wird aufgerufen."}));
  EXPECT_EQ(datei_lesen("progstatus.txt"), crlf_latin1(z));
}

TEST_F(Fenster, FailedAutomaticRunLeavesItsCodeAndClosesLater) {
  kleines_bild();
  model->injectFault({Fault::Type::CorruptByte, 0x11, 1, 3 + 0x20, 0x01});
  stm32.usermodus = 0;
  f = std::make_unique<TFormSTM32Prog>();
  f->exec();
  EXPECT_EQ(stm32.fehlercode, err_run_vergleich);
  const QStringList z = f->log_zeilen();
  ASSERT_GT(z.size(), 6);
  EXPECT_EQ(z[z.size() - 5], "Es ist ein Fehler beim Programmieren und Vergleichen aufgetreten.");
  EXPECT_EQ(f->TimerClose->interval(), 3000);
  EXPECT_EQ(z.back(), "CanClose wird aufgerufen.");
}

// Every way out passes the close query: it logs, saves the log, and is
// refused while a run is busy.
TEST_F(Fenster, EveryWayOutPassesTheCloseQuery) {
  struct Weg {
    const char* name;
    std::function<void(Fenster*)> schliessen;
  };
  const std::vector<Weg> wege = {
      {"close box", [](Fenster* t) { t->f->close(); }},
      {"Escape", [](Fenster* t) { QTest::keyClick(t->f.get(), Qt::Key_Escape); }},
      {"Escape in an entry field",
       [](Fenster* t) {
         QTest::keyClick(t->f->findChild<QWidget*>("EditStartadresse"), Qt::Key_Escape);
       }},
      {"Beenden", [](Fenster* t) { t->knopf("ButtonBeenden")->click(); }},
      {"self-close", [](Fenster* t) { t->f->TimerCloseTimer(); }},
  };
  for (const auto& w : wege) {
    SCOPED_TRACE(w.name);
    QFile::remove("progstatus.txt");
    zeigen(1);
    f->prog_aktiv = true;
    w.schliessen(this);
    QTest::qWait(10);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->log_zeilen().back(), "CanClose wird aufgerufen.");
    EXPECT_TRUE(datei_lesen("progstatus.txt").endsWith("CanClose wird aufgerufen.\r\n"));

    f->prog_aktiv = false;
    w.schliessen(this);
    QTest::qWait(10);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), QDialog::Rejected);
    EXPECT_EQ(datei_lesen("progstatus.txt"), crlf_latin1(f->log_zeilen()));
    EXPECT_EQ(f->log_zeilen().count("CanClose wird aufgerufen."), 2);
  }
}

TEST_F(Fenster, ProgstatusIsLatin1WithCrLfAndNoByteOrderMark) {
  zeigen(1);
  f->status_ausgeben("Blöcke übersprungen, Größe µ, Euro €");
  f->close();
  const QByteArray b = datei_lesen("progstatus.txt");
  ASSERT_FALSE(b.isEmpty());
  EXPECT_EQ(b.left(4), "****");
  EXPECT_TRUE(b.contains("***        ZIRPEX-STM32-PROGRAMMIERGER\xC4T         ***\r\n"));
  EXPECT_TRUE(
      b.contains("Bl\xF6"
                 "cke \xFC"
                 "bersprungen, Gr\xF6\xDF"
                 "e \xB5, Euro ?\r\n"));
  EXPECT_EQ(b.count("\r\n"), b.count('\n'));
  EXPECT_TRUE(b.endsWith("CanClose wird aufgerufen.\r\n"));
}

// The old log is replaced by a new file, never overwritten in place: a link
// to the old file still holds the old contents, and a failed save leaves the
// old file alone and says so in the log.
TEST_F(Fenster, ProgstatusIsReplacedAsAWholeOrNotAtAll) {
  {
    QFile alt("progstatus.txt");
    ASSERT_TRUE(alt.open(QIODevice::WriteOnly));
    alt.write("alter Stand\r\n");
  }
  std::filesystem::create_hard_link("progstatus.txt", "verweis.txt");
  ASSERT_TRUE(log_speichern({"neu"}, "progstatus.txt"));
  EXPECT_EQ(datei_lesen("progstatus.txt"), "neu\r\n");
  EXPECT_EQ(datei_lesen("verweis.txt"), "alter Stand\r\n");
  EXPECT_TRUE(QDir().entryList({"progstatus.txt*"}, QDir::Files | QDir::Hidden).size() == 1);

  // A directory of that name cannot be replaced: the close goes on anyway.
  QFile::remove("progstatus.txt");
  ASSERT_TRUE(QDir().mkdir("progstatus.txt"));
  zeigen(1);
  f->close();
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(f->log_zeilen().back().startsWith("Fehler: progstatus.txt konnte nicht"));
  EXPECT_TRUE(QFileInfo("progstatus.txt").isDir());
}

// --programmer: the window in expert mode on the port of the settings file;
// afterwards the line is back at 9600 8N1 and the port closed. A port that
// cannot be opened is reported and no window is shown.
TEST_F(Fenster, ProgrammerOptionOpensTheExpertWindow) {
  EXPECT_TRUE(programmer_angefordert({"QUVA_Razezuvora_V2", "--programmer"}));
  EXPECT_FALSE(programmer_angefordert({"--programmer"}));
  EXPECT_FALSE(programmer_angefordert({"QUVA_Razezuvora_V2"}));

  rs232_close();
  rs232_portnummer = 3;
  stm32.usermodus = 0;
  QStringList gesehen;
  QTimer::singleShot(100, [&] {
    auto* w = qobject_cast<TFormSTM32Prog*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->log_zeilen().size() >= 6; }, 5000));
    gesehen = w->log_zeilen();
    w->findChild<QPushButton*>("ButtonBeenden")->click();
  });
  EXPECT_EQ(programmer_experte_oeffnen(nullptr, [](const QString&) { FAIL(); }), 0);
  EXPECT_EQ(gesehen.value(4), "Modus  : Experte");
  EXPECT_EQ(stm32.usermodus, 1);
  EXPECT_EQ(stm32.WRP0, 0xFF);
  EXPECT_EQ(stm32.data0, 0x4B);
  EXPECT_FALSE(stm32.read_protection);
  EXPECT_EQ(port->portNumber(), 3);
  EXPECT_FALSE(port->isOpen());

  static QString meldung;
  port->failNextOpen(true);
  EXPECT_EQ(programmer_experte_oeffnen(nullptr, [](const QString& t) { meldung = t; }), 1);
  EXPECT_TRUE(meldung.startsWith(
      QString::fromUtf8("Die serielle Schnittstelle 3 kann nicht geöffnet werden.")));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Programmierzeit, HoursMinutesSecondsWithTheLocaleSeparators) {
  struct Fall {
    const char* locale;
    qint64 ms;
    const char* text;
  };
  const Fall faelle[] = {
      {"de_DE", 67'000, "00:01:07"},        {"de_DE", 67'999, "00:01:07"},
      {"en_US", 67'000, "00:01:07"},        {"en_US", 13 * 3600'000, "13:00:00"},
      {"fi_FI", 3'723'000, "01.02.03"},     {"C", 0, "00:00:00"},
      {"de_DE", 25 * 3600'000, "25:00:00"}, {"fr_CA", 67'000, "00 h 01 min 07"},
  };
  for (const auto& fall : faelle) {
    const QLocale l(QString::fromLatin1(fall.locale));
    SCOPED_TRACE(l.timeFormat(QLocale::LongFormat).toStdString());
    EXPECT_EQ(dauer_text(fall.ms, l), fall.text) << fall.locale;
  }
  // Long formats that carry a time-zone name or AM/PM lose them.
  for (const char* name : {"de_DE", "en_US", "en_GB", "ja_JP", "ar_EG", "ko_KR", "zh_CN"}) {
    const QString t = dauer_text(67'000, QLocale(QString::fromLatin1(name)));
    EXPECT_FALSE(t.contains(QRegularExpression("[A-Za-z]"))) << name << " " << t.toStdString();
    EXPECT_TRUE(t.startsWith("00")) << name;
  }
}

}  // namespace
}  // namespace quva::test
