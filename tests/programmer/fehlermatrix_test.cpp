// The fault matrix of the programming, verify and erase-all runs: at the
// final answer of each step's command a NACK, silence, a stray byte before
// the answer, a corrupted answer byte, a line error and the port vanishing;
// a compare difference in the read-back, and line errors on payload bytes
// that keep their own code. Every case must end with its
// step's failure line, the closing text of a negative code and no banner,
// within the time of a run without fault plus one time-out.

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/konvert.h"
#include "prog_fixture.h"

namespace quva::test {
namespace {

using Fault = sim::BootloaderFault;
using std::chrono::milliseconds;

enum class Lauf { Programmieren, Verify, EraseAll };

// Where a step's command gives its last answer byte, and how the step fails.
struct Schritt {
  const char* ueberschrift;  // start of the step's heading
  int befehl;
  int vorkommen;
  int antwort;  // index of the answer byte that the fault hits
  const char* fehlerzeile;
};

struct Fall {
  Lauf lauf;
  Schritt schritt;
  Fault::Type fehler;
  uint8_t wert;              // the stray byte or the XOR of a corrupted one
  std::string letzte_zeile;  // the line before the closing text
  int code;
};

const char* name(Fault::Type t) {
  switch (t) {
    case Fault::Type::Nack:
      return "Nack";
    case Fault::Type::Silence:
      return "Stille";
    case Fault::Type::StrayByte:
      return "Fremdbyte";
    case Fault::Type::CorruptByte:
      return "Verfaelscht";
    case Fault::Type::LineError:
      return "Leitungsfehler";
    case Fault::Type::Vanish:
      return "PortWeg";
    case Fault::Type::None:
      break;
  }
  return "Keiner";
}

// Readable in the test list instead of the bytes of the case.
void PrintTo(const Fall& f, std::ostream* os) {
  *os << f.schritt.ueberschrift << ", " << name(f.fehler) << ", code " << f.code;
}

const char* const sync_fehler = "Fehler: Bootloader konnte nicht initialisiert werden.";
const Schritt sync1{"Schritt  1", 0x7F, 1, 0, sync_fehler};
const Schritt befehle{"Schritt  2", 0x00, 1, 14,
                      "Fehler: Get Commands konte nicht abgefragt werden."};
const Schritt id{"Schritt  3", 0x02, 1, 4, "Fehler: Die Product ID konte nicht abgefragt werden."};
const Schritt ausleseschutz{"Schritt  4", 0x92, 1, 1,
                            "Fehler: Readout Unprotect wurde nicht durchgeführt."};
const Schritt sync2{"Schritt  5", 0x7F, 2, 0, sync_fehler};
const Schritt schreibschutz{"Schritt  6", 0x73, 1, 1,
                            "Fehler: Write Unprotect wurde nicht durchgeführt."};
const Schritt sync3{"Schritt  7", 0x7F, 3, 0, sync_fehler};
const Schritt loeschen{"Schritt  8", 0x43, 1, 1, "Fehler: Erase Memory wurde nicht durchgeführt."};
const Schritt schreiben{"Schritt  9", 0x31, 1, 2, "Fehler: Write Memory wurde nicht durchgeführt."};
const Schritt lesen{"Schritt 10", 0x11, 1, 2,
                    "Fehler: Lesen des Flash Memory wurde nicht durchgeführt."};
const Schritt sync4{"Schritt 12", 0x7F, 4, 0, sync_fehler};
const Schritt id2{"Schritt 13", 0x02, 2, 4, "Fehler: Die Product ID konte nicht abgefragt werden."};
const Schritt verify_lesen{"Schritt  4", 0x11, 1, 2,
                           "Fehler: Lesen des Flash Memory wurde nicht durchgeführt."};

// Every fault at the step's last answer byte; each ends the step with -4,
// the code of an answer that is not the awaited ACK.
std::vector<Fall> matrix(Lauf lauf, const std::vector<Schritt>& schritte) {
  std::vector<Fall> faelle;
  for (const Schritt& s : schritte) {
    for (const auto [f, wert] :
         {std::pair{Fault::Type::Nack, uint8_t{0}}, std::pair{Fault::Type::Silence, uint8_t{0}},
          std::pair{Fault::Type::StrayByte, uint8_t{0x00}},
          std::pair{Fault::Type::CorruptByte, uint8_t{0x40}},
          std::pair{Fault::Type::LineError, uint8_t{0}},
          std::pair{Fault::Type::Vanish, uint8_t{0}}}) {
      faelle.push_back({lauf, s, f, wert, s.fehlerzeile, err_kein_ack});
    }
  }
  return faelle;
}

// The image: 4 KiB of data, the rest erased. Byte 0x123 is the one the
// compare cases change on the way back.
void bild() {
  stm32.flash.fill(0xFF);
  for (uint32_t i = 0; i < 4096; ++i) stm32.flash[i] = static_cast<uint8_t>(i * 7 + 3);
}

std::string vergleichszeile() {
  return "Adresse = 0x00000123 Soll: 0x" + ByteToHex(stm32.flash[0x123]) + " Ist: 0x" +
         ByteToHex(stm32.flash[0x123] ^ 0x10);
}

Fall vergleichsfall(Lauf lauf, const Schritt& s) {
  bild();
  // Answer bytes of the first Read Memory: three ACKs, then the data.
  return {lauf,
          {s.ueberschrift, 0x11, 2, 3 + 0x23, s.fehlerzeile},
          Fault::Type::CorruptByte,
          0x10,
          vergleichszeile(),
          err_run_vergleich};
}

const char* const banner_zeile = "****************************************************";

class Fehlermatrix : public ProgFixture, public ::testing::WithParamInterface<Fall> {
 protected:
  void vorbereiten(sim::BootloaderModel& m) {
    stm32_zuruecksetzen();
    stm32.read_protection = stm32.WDG_SW = stm32.nRST_STOP = stm32.nRST_STDBY = true;
    stm32.data0 = 0x4B;
    stm32.data1 = 0x58;
    stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
    bild();
    // The verify run compares against a device that holds the image.
    if (GetParam().lauf == Lauf::Verify) {
      std::copy(stm32.flash.begin(), stm32.flash.begin() + m.flashSize(), m.flash().begin());
    }
  }

  int laufen(Memo& memo) {
    Balken p, v;
    switch (GetParam().lauf) {
      case Lauf::Programmieren:
        return stm32_programmieren(memo, p, v);
      case Lauf::Verify:
        return stm32_verify(memo, v);
      case Lauf::EraseAll:
        return stm32_erase_all(memo);
    }
    return 1;
  }

  // Virtual time of the same run without a fault, on a device of its own.
  sim::Duration ohne_fehler() {
    static std::map<Lauf, sim::Duration> zeiten;
    const Lauf lauf = GetParam().lauf;
    if (!zeiten.count(lauf)) {
      sim::BootloaderModel m(0);
      sim::SimSerialPort p(m);
      rs232_set_port(&p);
      EXPECT_EQ(rs232_open(), 0);
      rs232_mode_115200_8e1();
      vorbereiten(m);
      Memo memo;
      EXPECT_EQ(laufen(memo), err_ok) << "the run without a fault must succeed";
      zeiten[lauf] = p.elapsed();
      rs232_set_port(&port);
    }
    return zeiten[lauf];
  }

  void pruefen() {
    const Fall& f = GetParam();
    const auto grenze = ohne_fehler() + milliseconds(rs232_timeout_ms + 100);
    vorbereiten(model);
    model.injectFault({f.fehler, f.schritt.befehl, f.schritt.vorkommen, f.schritt.antwort, f.wert});
    Memo memo;
    const auto start = port.elapsed();
    const int r = laufen(memo);
    EXPECT_EQ(r, f.code);
    const auto& z = memo.zeilen;
    ASSERT_GE(z.size(), 4u);
    // The failing step is the last one begun, and its failure line comes
    // right before the closing text.
    const auto ueberschrift = std::find_if(
        z.rbegin(), z.rend(), [](const std::string& l) { return l.rfind("Schritt ", 0) == 0; });
    ASSERT_NE(ueberschrift, z.rend());
    EXPECT_EQ(ueberschrift->substr(0, 10), f.schritt.ueberschrift);
    EXPECT_EQ(z[z.size() - 3], eingerueckt(f.letzte_zeile));
    EXPECT_EQ(z[z.size() - 2], eingerueckt(std::string(fehlertext(r))));
    EXPECT_EQ(z.back(), " ");
    EXPECT_EQ(std::count(z.begin(), z.end(), banner_zeile), 0);
    EXPECT_LT(port.elapsed() - start, grenze);
  }
};

std::string fallname(const ::testing::TestParamInfo<Fall>& info) {
  std::string n = info.param.schritt.ueberschrift;
  n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
  n += info.param.code == err_run_vergleich ? std::string("_Vergleich")
                                            : std::string("_") + name(info.param.fehler);
  if (info.param.code == err_rs232_parity) n += "_Nutzdaten";
  return n;
}

class FehlermatrixProgrammieren : public Fehlermatrix {};
TEST_P(FehlermatrixProgrammieren, EndsWithTheFailureOfItsStep) { pruefen(); }

std::vector<Fall> programmieren_faelle() {
  auto f = matrix(Lauf::Programmieren, {sync1, befehle, id, ausleseschutz, sync2, schreibschutz,
                                        sync3, loeschen, schreiben, lesen, sync4, id2});
  f.push_back(vergleichsfall(Lauf::Programmieren, lesen));
  // A line error on a payload byte keeps its own code.
  f.push_back({Lauf::Programmieren,
               {"Schritt  3", 0x02, 1, 2, id.fehlerzeile},
               Fault::Type::LineError,
               0,
               id.fehlerzeile,
               err_rs232_parity});
  f.push_back({Lauf::Programmieren,
               {"Schritt 10", 0x11, 1, 3 + 5, lesen.fehlerzeile},
               Fault::Type::LineError,
               0,
               lesen.fehlerzeile,
               err_rs232_parity});
  return f;
}
INSTANTIATE_TEST_SUITE_P(Schritte, FehlermatrixProgrammieren,
                         ::testing::ValuesIn(programmieren_faelle()), fallname);

class FehlermatrixVerify : public Fehlermatrix {};
TEST_P(FehlermatrixVerify, EndsWithTheFailureOfItsStep) { pruefen(); }

std::vector<Fall> verify_faelle() {
  auto f = matrix(Lauf::Verify, {sync1, befehle, id, verify_lesen});
  f.push_back(vergleichsfall(Lauf::Verify, verify_lesen));
  return f;
}
INSTANTIATE_TEST_SUITE_P(Schritte, FehlermatrixVerify, ::testing::ValuesIn(verify_faelle()),
                         fallname);

class FehlermatrixEraseAll : public Fehlermatrix {};
TEST_P(FehlermatrixEraseAll, EndsWithTheFailureOfItsStep) { pruefen(); }

INSTANTIATE_TEST_SUITE_P(Schritte, FehlermatrixEraseAll,
                         ::testing::ValuesIn(matrix(Lauf::EraseAll,
                                                    {sync1, befehle, id, ausleseschutz, sync2,
                                                     schreibschutz, sync3, loeschen})),
                         fallname);

}  // namespace
}  // namespace quva::test
