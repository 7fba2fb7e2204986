// The production record on its own: the line format read back, the set of
// issued numbers, and the side index that must always agree with the record
// however the record was changed behind its back.

#include "teststation/produktionsliste.h"

#include <fstream>
#include <functional>

#include "platform/datei/datei.h"
#include "station_fixture.h"

namespace quva::test {
namespace {

ProduktionsEintrag vergeben(uint32_t n, std::string hexdatei = "QUVA-1V0.hex") {
  ProduktionsEintrag e;
  e.pruefplatz = static_cast<int32_t>(n & 0xF);
  e.seriennummer = n;
  e.ereignis = ereignis_vergeben;
  e.hexdatei = std::move(hexdatei);
  e.controller = "STM32F103x8";
  return e;
}

TEST(Produktionszeile, FieldsWithSeparatorsQuotesAndLineBreaksReadBackAsOneLine) {
  ProduktionsEintrag e = vergeben(0x80000013, "C:\\fw\\a;b \"neu\"\r\nx.hex");
  e.zeit = "2026-03-29T03:00:05+02:00";
  e.rechner = "PRUEF-3";
  e.ereignis = ereignis_ergebnis;
  e.fehlercode = -4;
  e.fehlertext = "Fehler: Kein ACK vom STM32.";
  e.sekunden = 11.84;
  const std::string z = produktionszeile(e);
  ASSERT_EQ(z.find('\n'), z.size() - 1) << z;
  const auto f = felder_lesen(std::string_view(z).substr(0, z.size() - 1));
  EXPECT_EQ(f, (std::vector<std::string>{"2026-03-29T03:00:05+02:00", "3", "PRUEF-3", "0x80000013",
                                         "ergebnis", "C:\\fw\\a;b \"neu\"  x.hex", "0x00000000",
                                         "0x00000000", "STM32F103x8", "-4",
                                         "Fehler: Kein ACK vom STM32.", "11.8"}));
  EXPECT_EQ(seriennummer_lesen("0x8000014F"), 0x8000014Fu);
  for (const char* kaputt : {"0x8000014", "0x8000014G", "80000143", "0x800001430"})
    EXPECT_FALSE(seriennummer_lesen(kaputt)) << kaputt;
}

TEST(Nummernmenge, RunsMergeStayPerStationAndNeverWrap) {
  Nummernmenge m;
  for (uint32_t n : {0x80000023u, 0x80000003u, 0x80000013u, 0x80000005u, 0x80000043u, 0xFFFFFFF3u,
                     0x00000003u, 0x80000033u})
    m.hinzufuegen(n);
  // Station 3: 0x03 .. 0x43 in one run, 0xFFFFFFF3 and 0x00000003 apart.
  EXPECT_EQ(m.laeufe()[3].size(), 3u);
  EXPECT_EQ(m.anzahl_laeufe(), 4u);
  for (uint32_t n : {0x80000003u, 0x80000033u, 0x80000043u, 0xFFFFFFF3u, 0x00000003u})
    EXPECT_TRUE(m.enthaelt(n)) << std::hex << n;
  for (uint32_t n : {0x80000053u, 0x80000015u, 0x00000013u, 0x7FFFFFF3u})
    EXPECT_FALSE(m.enthaelt(n)) << std::hex << n;
  EXPECT_EQ(m.hoechste(3), 0xFFFFFFF3u);
  EXPECT_EQ(m.hoechste(5), 0x80000005u);
  EXPECT_FALSE(m.hoechste(4));
  EXPECT_FALSE(m.hoechste(16));

  // Built at once from the same numbers, repeats and all: the same runs.
  Nummernmenge b;
  b.setzen({0x80000033u, 0x80000003u, 0x00000003u, 0x80000023u, 0x80000005u, 0x80000013u,
            0xFFFFFFF3u, 0x80000043u, 0x80000013u});
  for (std::size_t k = 0; k < 16; ++k) {
    ASSERT_EQ(b.laeufe()[k].size(), m.laeufe()[k].size()) << k;
    for (std::size_t i = 0; i < b.laeufe()[k].size(); ++i) {
      EXPECT_EQ(b.laeufe()[k][i].von, m.laeufe()[k][i].von);
      EXPECT_EQ(b.laeufe()[k][i].bis, m.laeufe()[k][i].bis);
    }
  }
}

using Liste = StationOrdner;

// However the record got to where it is, the numbers looked up are the
// record's; the index only decides how much of it has to be read.
TEST_F(Liste, TheIndexAlwaysAgreesWithTheRecord) {
  using Q = Produktionsliste::Quelle;
  auto anhaengen_von_hand = [&](const std::string& text) {
    std::ofstream(liste, std::ios::binary | std::ios::app) << text;
  };
  auto zeile = [](uint32_t n) {
    ProduktionsEintrag e = vergeben(n);
    e.zeit = "2026-01-01T00:00:00+01:00";
    return produktionszeile(e);
  };
  const struct {
    const char* name;
    std::function<void()> aendern;
    Q quelle;
    std::vector<uint32_t> drin, nicht_drin;
  } faelle[] = {
      {"unchanged", [] {}, Q::index, {0x80000013, 0x80000023}, {0x80000033}},
      {"lines appended by another writer",
       [&] { anhaengen_von_hand(zeile(0x80000033)); },
       Q::index_und_rest,
       {0x80000033},
       {0x80000043}},
      {"index lost", [&] { fs::remove(liste + ".index"); }, Q::ganze_liste, {0x80000033}, {}},
      {"index damaged",
       [&] {
         std::string i = datei_inhalt(liste + ".index");
         i[i.find("lauf ") + 12] ^= 1;
         datei_schreiben(liste + ".index", i);
       },
       Q::ganze_liste,
       {0x80000013, 0x80000033},
       {}},
      {"last line edited, same length",
       [&] {
         std::string t = datei_inhalt(liste);
         t.replace(t.rfind("0x80000033"), 10, "0x80000053");
         datei_schreiben(liste, t);
       },
       Q::ganze_liste,
       {0x80000053},
       {0x80000033}},
      {"end edited, then appended to",
       [&] {
         std::string t = datei_inhalt(liste);
         t.replace(t.rfind("0x80000053"), 10, "0x80000063");
         datei_schreiben(liste, t + zeile(0x80000073));
       },
       Q::ganze_liste,
       {0x80000063, 0x80000073},
       {0x80000053}},
      {"replaced by a shorter record",
       [&] { datei_schreiben(liste, produktionsliste_kopf() + zeile(0x80000005)); },
       Q::ganze_liste,
       {0x80000005},
       {0x80000013, 0x80000073}},
      {"a line cut short by a crash",
       [&] { anhaengen_von_hand(zeile(0x80000015).substr(0, 40)); },
       Q::index_und_rest,
       {0x80000005},
       {0x80000015, 0x80000001}},
      {"record removed", [&] { fs::remove(liste); }, Q::keine_liste, {}, {0x80000005}},
  };

  {
    Produktionsliste l(liste);
    l.laden();
    EXPECT_EQ(l.quelle(), Q::keine_liste);
    for (uint32_t n : {0x80000013u, 0x80000023u}) {
      ProduktionsEintrag e = vergeben(n);
      l.anhaengen(e);
    }
  }
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    f.aendern();
    Produktionsliste l(liste);
    l.laden();
    EXPECT_EQ(l.quelle(), f.quelle);
    for (uint32_t n : f.drin) EXPECT_TRUE(l.enthaelt(n)) << std::hex << n;
    for (uint32_t n : f.nicht_drin) EXPECT_FALSE(l.enthaelt(n)) << std::hex << n;
    // Loaded again at once, the index written just now is enough (a cut
    // last line is read again each time until a line end follows it).
    Produktionsliste wieder(liste);
    wieder.laden();
    EXPECT_NE(wieder.quelle(), Q::ganze_liste);
    for (uint32_t n : f.drin) EXPECT_TRUE(wieder.enthaelt(n)) << std::hex << n;
  }

  // After a cut line the next one starts on a line of its own, and the cut
  // one stays as it was; its number, cut as well, counts for nothing.
  const std::string abgeschnitten = zeile(0x80000005).substr(0, 35);
  datei_schreiben(liste, produktionsliste_kopf() + abgeschnitten);
  Produktionsliste l(liste);
  l.laden();
  ProduktionsEintrag e = vergeben(0x80000015);
  l.anhaengen(e);
  const std::string t = datei_inhalt(liste);
  EXPECT_EQ(t, produktionsliste_kopf() + abgeschnitten + "\n" + produktionszeile(e));
  Produktionsliste neu(liste);
  neu.laden();
  EXPECT_TRUE(neu.enthaelt(0x80000015));
  EXPECT_FALSE(neu.enthaelt(0x80000005));
}

TEST(Produktionsliste, NamedAfterTheSettingsFile) {
  EXPECT_EQ(produktionsliste_fuer("/opt/quva/QUVA_Razezuvora_V2.ini"),
            "/opt/quva/QUVA_Razezuvora_V2.produktion.csv");
  EXPECT_EQ(produktionsliste_fuer("C:\\QUVA\\QUVA_RAZEZUVORA_V2.INI"),
            "C:\\QUVA\\QUVA_RAZEZUVORA_V2.produktion.csv");
  EXPECT_EQ(produktionsliste_fuer("station.conf"), "station.conf.produktion.csv");
}

}  // namespace
}  // namespace quva::test
