// Memory of a diagram recording and the cost of saving it: an eight-hour
// recording at 100 ms (288,000 samples of six series), measured as the heap
// the samples take (glibc's allocation statistics before and after), for
// the diagram window as it records, for its sample store alone, and for the
// same samples kept as one point per series value (a list of x/y pairs per
// series, as a chart series holds them). Then the recording written as CSV,
// against writing a file of the same size without the number formatting.
//
// Run: QT_QPA_PLATFORM=offscreen bench_aufzeichnung [samples]

#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPointF>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>

#include "platform/datei/datei.h"
#include "ui/diagramm/aufzeichnung.h"
#include "ui/diagramm/frm_diagramm.h"

using namespace quva;

namespace {

// Bytes in use: small blocks from the heap and large ones mapped on their own.
std::size_t heap() {
  malloc_trim(0);
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double abweichung(int i, int phase) {
  const double fahrzeug = std::sin((i + phase) * 0.004) > 0.9 ? -600 : 0;
  return fahrzeug + 30 * std::sin(i * 0.37 + phase) + 10 * std::sin(i * 2.1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int proben = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 288'000;
  const int64_t start_ms = QDateTime::currentMSecsSinceEpoch();

  // The diagram window recording at 100 ms with the longest shown interval.
  auto form = std::make_unique<TFormDiagramm>();
  form->ComboBoxIntervall->setCurrentIndex(7);
  int64_t uhr = start_ms;
  form->uhr = [&] { return QDateTime::fromMSecsSinceEpoch(uhr); };
  const std::size_t vor_fenster = heap();
  for (int i = 0; i < proben; ++i) {
    uhr += 100;
    form->diagramm_messpunkt(abweichung(i, 0), abweichung(i, 900), 10000, 9800, 7200000, 7346938,
                             0x10, 0x20);
  }
  form->zeichnen();
  const double fenster = double(heap() - vor_fenster) / proben;

  // The store alone.
  std::size_t vor = heap();
  auto speicher = std::make_unique<t_aufzeichnung>();
  for (int i = 0; i < proben; ++i)
    speicher->anhaengen(2 * i, start_ms + 100 * i,
                        {abweichung(i, 0), -25.06, -18.79, abweichung(i, 900), -5.56, -4.17});
  const double store = double(heap() - vor) / proben;

  // The same values as x/y points, one list per series.
  vor = heap();
  auto punkte = std::make_unique<std::array<std::deque<QPointF>, 6>>();
  for (int i = 0; i < proben; ++i)
    for (int s = 0; s < 6; ++s) (*punkte)[s].emplace_back(i * 0.1, speicher->wert(i, s));
  const double als_punkte = double(heap() - vor) / proben;
  punkte.reset();

  std::printf("Recording of %d samples (six series each), heap bytes per sample\n", proben);
  std::printf(
      "  diagram window recording:        %7.1f  (%.1f MB in all; budget 20 MB for "
      "288,000: %.2f of it)\n",
      fenster, fenster * proben / 1e6, fenster * 288'000 / 20e6);
  std::printf("  sample store alone:              %7.1f\n", store);
  std::printf("  as x/y points, a list per series: %6.1f  (%.2f x the window's)\n", als_punkte,
              als_punkte / fenster);

  // Saving it as CSV, against writing the same number of bytes as they are.
  QTemporaryDir ordner;
  const QString pfad = ordner.filePath("aufnahme.csv");
  double anfang = cpu_ms();
  if (!form->aufzeichnung_speichern(pfad)) return 1;
  const double csv_ms = cpu_ms() - anfang;
  const auto groesse = static_cast<std::size_t>(QFileInfo(pfad).size());
  const std::string gleich_gross(groesse, 'x');
  anfang = cpu_ms();
  datei::ersetzen(ordner.filePath("roh.bin").toStdString(), gleich_gross);
  const double roh_ms = cpu_ms() - anfang;
  std::printf(
      "CSV file: %.1f bytes per sample (%.1f MB), written in %.0f ms CPU; the same bytes "
      "unformatted %.0f ms: %.1f x\n",
      double(groesse) / proben, groesse / 1e6, csv_ms, roh_ms, csv_ms / roh_ms);
  std::fflush(stdout);
  return 0;
}
