// The check "is the next serial number in the production record already?"
// on a record of a million lines (500,000 detectors of four stations, two
// lines each), as "Programmieren" makes it before every detector:
//   - with the index up to date (the usual case),
//   - with lines appended since the index was written (another copy of the
//     record's writer, or an index that could not be saved),
//   - without an index (the first run, or an index lost), which reads the
//     whole record; against reading the file's bytes alone.
// Prints each time, its ratio to the 50 ms the check may take, and the
// ratios between the ways.
//
//   bench_produktionsliste [lines]   (default 1000000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/datei/datei.h"
#include "teststation/produktionsliste.h"

namespace fs = std::filesystem;
using namespace quva;
using Uhr = std::chrono::steady_clock;

namespace {

double ms_seit(Uhr::time_point t) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - t).count();
}

// The median of `runden` runs of `f`, in milliseconds.
template <class F>
double median_ms(int runden, F f) {
  std::vector<double> t;
  for (int i = 0; i < runden; ++i) {
    const auto start = Uhr::now();
    f();
    t.push_back(ms_seit(start));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

ProduktionsEintrag eintrag(uint32_t n, bool ergebnis) {
  ProduktionsEintrag e;
  e.zeit = "2026-03-29T03:00:05+02:00";
  e.rechner = "PRUEF-PC-LINIE2";
  e.pruefplatz = static_cast<int32_t>(n & 0xF);
  e.seriennummer = n;
  e.ereignis = ergebnis ? ereignis_ergebnis : ereignis_vergeben;
  e.hexdatei = "QUVA-1V0.hex";
  e.checksumme = 0x1a2b3c4d;
  e.checksumme_gestempelt = 0x5e6f7a8b ^ n;
  e.controller = "STM32F103x8";
  if (ergebnis) {
    e.fehlercode = 0;
    e.fehlertext = "Alles ist ok.";
    e.sekunden = 11.8;
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const long zeilen = argc > 1 ? std::max(2L, std::atol(argv[1])) : 1000000L;
  const fs::path ordner = fs::temp_directory_path() / "quva_bench_produktionsliste";
  fs::remove_all(ordner);
  fs::create_directories(ordner);
  const std::string pfad = (ordner / "QUVA_Razezuvora_V2.produktion.csv").string();

  // Four stations take turns, each issuing its numbers in order.
  const uint32_t plaetze[] = {1, 3, 5, 9};
  uint32_t letzte[4] = {0x80000001, 0x80000003, 0x80000005, 0x80000009};
  {
    std::ofstream aus(pfad, std::ios::binary);
    aus << produktionsliste_kopf();
    std::string block;
    for (long i = 0; i < zeilen / 2; ++i) {
      const int k = static_cast<int>(i % 4);
      letzte[k] += 16;
      block += produktionszeile(eintrag(letzte[k], false));
      block += produktionszeile(eintrag(letzte[k], true));
      if (block.size() > (1 << 20)) {
        aus << block;
        block.clear();
      }
    }
    aus << block;
  }
  const double mib = static_cast<double>(fs::file_size(pfad)) / (1024.0 * 1024.0);
  const uint32_t naechste = letzte[1] + 16;  // station 3's next number
  (void)plaetze;

  bool ok = true;
  auto pruefen = [&](Produktionsliste::Quelle erwartet) {
    Produktionsliste l(pfad);
    l.laden();
    if (l.quelle() != erwartet || l.enthaelt(naechste) || !l.enthaelt(letzte[1]) ||
        l.hoechste(3) != letzte[1])
      ok = false;
  };

  // Reading the bytes alone: what any check that reads the record costs.
  std::string roh;
  const double lesen_ms = median_ms(3, [&] { datei::lesen(pfad, roh); });
  roh.clear();
  roh.shrink_to_fit();

  const double ganz_ms = median_ms(3, [&] {
    fs::remove(pfad + ".index");
    pruefen(Produktionsliste::Quelle::ganze_liste);
  });
  const double index_ms = median_ms(21, [&] { pruefen(Produktionsliste::Quelle::index); });
  // A line appended behind the index's back: read from its offset on.
  const double rest_ms = median_ms(5, [&] {
    std::ofstream(pfad, std::ios::binary | std::ios::app)
        << produktionszeile(eintrag(letzte[0] += 16, false));
    pruefen(Produktionsliste::Quelle::index_und_rest);
  });

  constexpr double ziel_ms = 50.0;
  std::printf("production record: %ld lines, %.1f MiB, four stations\n", zeilen + 1, mib);
  std::printf("  check with the index up to date : %9.3f ms  (%.4f of the %.0f ms target)\n",
              index_ms, index_ms / ziel_ms, ziel_ms);
  std::printf("  check with a line appended since: %9.3f ms  (%.4f of the target)\n", rest_ms,
              rest_ms / ziel_ms);
  std::printf("  check reading the whole record  : %9.3f ms  (%.2f of the target)\n", ganz_ms,
              ganz_ms / ziel_ms);
  std::printf("  reading the record's bytes only : %9.3f ms\n", lesen_ms);
  std::printf("  whole-record check / indexed check: %.0f x\n", ganz_ms / index_ms);
  std::printf("  whole-record check / reading its bytes: %.2f\n", ganz_ms / lesen_ms);
  std::printf("  results agree with the record: %s\n", ok ? "yes" : "NO");
  fs::remove_all(ordner);
  return ok ? 0 : 1;
}
