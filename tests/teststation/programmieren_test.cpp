// "Programmieren" against the simulated bootloader: the memo lines, the
// number in the image and on the device, the settings file afterwards, and
// every way the sequence stops without issuing a number twice.

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "common/konvert.h"
#include "platform/datei/datei.h"
#include "sim/bootloader/bootloader_model.h"
#include "sim/bootloader/sim_serial_port.h"
#include "station_fixture.h"

namespace quva::test {
namespace {

// One Intel-HEX record.
std::string hex_satz(uint8_t typ, uint16_t adresse, const std::vector<uint8_t>& daten,
                     uint8_t summen_fehler = 0) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(daten.size()), static_cast<uint8_t>(adresse >> 8),
                            static_cast<uint8_t>(adresse), typ};
  b.insert(b.end(), daten.begin(), daten.end());
  uint8_t summe = 0;
  for (auto x : b) summe += x;
  b.push_back(static_cast<uint8_t>(-summe + summen_fehler));
  std::string s = ":";
  for (auto x : b) s += ByteToHex(x);
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s + "\r\n";
}

// Firmware of 32 bytes at 0x08000000; with a bad checksum in its second line.
std::string firmware(bool kaputt = false) {
  std::vector<uint8_t> a(16), b(16);
  for (int i = 0; i < 16; ++i) {
    a[i] = static_cast<uint8_t>(i);
    b[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return hex_satz(4, 0, {0x08, 0x00}) + hex_satz(0, 0x0000, a) +
         hex_satz(0, 0x0010, b, kaputt ? 1 : 0) + hex_satz(1, 0, {});
}

struct Memo : ZeilenSink {
  std::vector<std::string> zeilen;
  void zeile_anhaengen(const std::string& z) override { zeilen.push_back(z); }
};

struct Fehlerbox : FehlerBericht {
  std::vector<std::string> texte;
  void fehler_melden(const std::string& t) override { texte.push_back(t); }
};

struct Protokoll : StatusSink {
  void status_ausgeben(const std::string&) override {}
};

// Plays the programmer window: what it saw when it was shown, and a run of
// the real programming sequence against the simulated device.
struct Fenster : ProgrammierFenster {
  int gezeigt = 0;
  std::string ini_beim_zeigen;
  ty_stm32 stm32_beim_zeigen;
  std::function<void()> waehrenddessen;
  std::string ini;
  void zeigen() override {
    ++gezeigt;
    ini_beim_zeigen = datei_inhalt(ini);
    stm32_beim_zeigen = stm32;
    if (waehrenddessen) waehrenddessen();
    rs232_mode_115200_8e1();
    Protokoll log;
    KeinFortschritt balken;
    stm32.fehlercode = stm32_programmieren(log, balken, balken);
  }
};

class Programmieren : public StationOrdner {
 protected:
  Programmieren() : port(model) {}
  void SetUp() override {
    StationOrdner::SetUp();
    model.setLineTimeEmulation(false);
    model.setDeviceTimeEmulation(false);
    rs232_set_port(&port);
    pruef_meldung_ziel(&memo);
    fenster.ini = ini;
    datei_schreiben("QUVA-1V0.hex", firmware());
  }
  void TearDown() override {
    rs232_close();
    rs232_set_port(nullptr);
    pruef_meldung_ziel(nullptr);
    StationOrdner::TearDown();
  }

  ProgrammierErgebnis starten() { return programmieren(ini, fenster, box); }

  // The record's lines after the header, split into their fields.
  std::vector<std::vector<std::string>> listenzeilen() const {
    std::vector<std::vector<std::string>> zeilen;
    std::istringstream in(datei_inhalt(liste));
    std::string z;
    std::getline(in, z);
    EXPECT_EQ(z + "\n", produktionsliste_kopf());
    while (std::getline(in, z)) zeilen.push_back(felder_lesen(z));
    return zeilen;
  }

  static std::vector<std::string> ladezeilen(const std::string& fehler = "Alles ist ok.") {
    return {"Lese die Hexdatei     : QUVA-1V0.hex", "Lesen der Hexdatei ist fertig.",
            "Fehlermeldung         = " + fehler, "Controller            = STM32F103x8",
            "CRC32-Checksumme      = " + LongToHex(stm32.checksumme)};
  }
  static std::vector<std::string> nummernzeilen(const char* nummer) {
    return {std::string("                Die Seriennummer 0x") + nummer + " wird",
            "                in den Programmcode eingefügt."};
  }
  static std::vector<std::string> plus(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static std::string station(int platz, const char* letzte, const char* rest = "") {
    return "[main]\nComport=1\nPr\xC3\xBC"
           "fplatz=" +
           std::to_string(platz) + "\n[counter]\nLetzteSeriennummer=" + letzte + "\n" + rest;
  }

  sim::BootloaderModel model{0};
  sim::SimSerialPort port;
  Memo memo;
  Fehlerbox box;
  Fenster fenster;
};

TEST_F(Programmieren, StationThreeStampsTheNextNumberFlashesItAndRecordsIt) {
  const std::string rest = "; Halle 2\n[andere]\nSchluessel=Wert\n";
  datei_schreiben(ini, station(3, "0x80000003", rest.c_str()));
  stm32.nBOOT1 = true;  // left as it is

  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);

  EXPECT_EQ(memo.zeilen, plus(plus(ladezeilen(), nummernzeilen("80000013")),
                              {"Fehlermeldung         = Alles ist ok."}));
  EXPECT_TRUE(box.texte.empty());
  ASSERT_EQ(fenster.gezeigt, 1);
  // The number is on record before the window is shown.
  EXPECT_EQ(fenster.ini_beim_zeigen, station(3, "0x80000013", rest.c_str()));
  // The programmer settings of the automatic run.
  const ty_stm32& s = fenster.stm32_beim_zeigen;
  EXPECT_EQ(s.controller, 0);
  EXPECT_TRUE(s.read_protection && s.WDG_SW && s.nRST_STOP && s.nRST_STDBY && s.nBOOT1);
  EXPECT_EQ(s.data0, 0x4B);
  EXPECT_EQ(s.data1, 0x58);
  EXPECT_EQ(s.WRP0 & s.WRP1 & s.WRP2 & s.WRP3, 0xFF);
  EXPECT_EQ(s.usermodus, 0);
  EXPECT_EQ(std::vector<uint8_t>(s.flash.begin() + 0xFFF0, s.flash.begin() + 0xFFF4),
            (std::vector<uint8_t>{0x13, 0x00, 0x00, 0x80}));
  // On the device, with the readout protection set.
  EXPECT_EQ(std::vector<uint8_t>(model.flash().begin() + 0xFFF0, model.flash().begin() + 0xFFF4),
            (std::vector<uint8_t>{0x13, 0x00, 0x00, 0x80}));
  EXPECT_EQ(model.flash()[0x0F], 0x0F);
  EXPECT_EQ(model.flash()[0x11], 0xA1);
  EXPECT_TRUE(model.readoutProtected());

  EXPECT_EQ(datei_inhalt(ini), station(3, "0x80000013", rest.c_str()));
  EXPECT_EQ(pruefstation.letzte_seriennummer, 0x80000013u);
  // The port stays open in its idle setting.
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.baud(), 9600);
  EXPECT_EQ(port.parity(), Parity::None);

  // The next detector gets the next number.
  memo.zeilen.clear();
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(datei_inhalt(ini), station(3, "0x80000023", rest.c_str()));
}

TEST_F(Programmieren, EndsAsTheFailureTableSays) {
  const std::string ok = "Alles ist ok.";
  const std::string erzeugen = "Es ist ein Fehler beim Erzeugen der Seriennummer aufgetreten.";
  // What to set when the station and the last number do not fit.
  auto passt_nicht = [&](const char* platz, const char* letzte, const char* vorschlag) {
    return std::string("Prüfplatz=") + platz + " passt nicht zu LetzteSeriennummer=0x" + letzte +
           " in " + ini +
           ": die letzte Hexziffer der Seriennummer muss die Nummer des Prüfplatzes sein. "
           "Bitte dort LetzteSeriennummer=0x" +
           vorschlag + " setzen oder Prüfplatz auf die Nummer dieses Prüfplatzes.";
  };
  auto ungueltig = [&](const char* platz) {
    return std::string("Prüfplatz=") + platz + " in " + ini +
           " ist ungültig: nur die Prüfplätze 0 bis 15 vergeben Seriennummern. Bitte dort "
           "Prüfplatz auf die Nummer dieses Prüfplatzes (0 bis 15) setzen.";
  };
  const struct {
    const char* name;
    std::string ini_vorher;  // empty: no file
    bool hex_kaputt;
    bool port_fehlt;
    ProgrammierErgebnis ergebnis;
    std::vector<std::string> nach_ladezeilen;
    std::string ini_nachher;
  } faelle[] = {
      {"no settings file",
       "",
       false,
       false,
       ProgrammierErgebnis::seriennummer_fehler,
       {erzeugen, passt_nicht("1", "80000000", "80000001")},
       neue_datei("[main]\nComport=1\nPr\xC3\xBC"
                  "fplatz=1\n\n[counter]\nLetzteSeriennummer=0x80000000\n")},
      {"wrap-around", station(3, "0xFFFFFFF3"), false, false, ProgrammierErgebnis::programmiert,
       plus(nummernzeilen("00000003"), {"Fehlermeldung         = " + ok}),
       station(3, "0x00000003")},
      {"$ form", station(1, "$80000001"), false, false, ProgrammierErgebnis::programmiert,
       plus(nummernzeilen("80000011"), {"Fehlermeldung         = " + ok}),
       station(1, "0x80000011")},
      {"station 16",
       station(16, "0x80000000"),
       false,
       false,
       ProgrammierErgebnis::seriennummer_fehler,
       {erzeugen, ungueltig("16")},
       station(16, "0x80000000")},
      {"negative station",
       station(-1, "0x8000000F"),
       false,
       false,
       ProgrammierErgebnis::seriennummer_fehler,
       {erzeugen, ungueltig("-1")},
       station(-1, "0x8000000f")},
      // The number went on record before the port was tried: it is spent.
      {"port does not open", station(3, "0x80000003"), false, true,
       ProgrammierErgebnis::port_fehler, nummernzeilen("80000013"), station(3, "0x80000013")},
      {"bad hex line",
       station(3, "0x80000003"),
       true,
       false,
       ProgrammierErgebnis::hexdatei_fehlerhaft,
       {},
       station(3, "0x80000003")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    memo.zeilen.clear();
    fenster.gezeigt = 0;
    stm32_zuruecksetzen();
    // A new detector on the line for every case.
    model.setReadoutProtection(false);
    model.reset();
    model.flash().assign(model.flash().size(), 0xFF);
    model.resetCounters();
    fs::remove(ini);
    fs::remove(liste);
    fs::remove(liste + ".index");
    if (!f.ini_vorher.empty()) datei_schreiben(ini, f.ini_vorher);
    datei_schreiben("QUVA-1V0.hex", firmware(f.hex_kaputt));
    port.failNextOpen(f.port_fehlt);

    EXPECT_EQ(starten(), f.ergebnis);
    EXPECT_EQ(memo.zeilen, plus(ladezeilen(f.hex_kaputt ? "Fehler: Hexdatei nicht ok." : ok),
                                f.nach_ladezeilen));
    EXPECT_EQ(datei_inhalt(ini), f.ini_nachher);
    EXPECT_EQ(fenster.gezeigt, f.ergebnis == ProgrammierErgebnis::programmiert ? 1 : 0);
    if (f.ergebnis != ProgrammierErgebnis::programmiert) {
      // Nothing reached the device.
      EXPECT_EQ(model.flash()[0], 0xFF);
      EXPECT_EQ(model.bytesIn(), 0u);
    }
    EXPECT_TRUE(box.texte.empty());
    rs232_close();
  }
}

TEST_F(Programmieren, AHexFileThatCannotBeReadEndsTheSequenceWithoutTouchingTheSettings) {
  fs::remove("QUVA-1V0.hex");
  EXPECT_EQ(starten(), ProgrammierErgebnis::hexdatei_abgebrochen);
  EXPECT_EQ(memo.zeilen, (std::vector<std::string>{"Lese die Hexdatei     : QUVA-1V0.hex"}));
  ASSERT_EQ(box.texte.size(), 1u);
  EXPECT_NE(box.texte[0].find("QUVA-1V0.hex"), std::string::npos) << box.texte[0];
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_EQ(port.openCount(), 0);
}

// The settings file cannot be replaced: the sequence stops before anything
// is loaded, stamped or sent, with a line in the memo and the error box.
TEST_F(Programmieren, StopsBeforeTheHexFileWhenTheSettingsCannotBeReplaced) {
  const std::string vorher = station(3, "0x80000003");
  const fs::path unterordner = dir_ / "ordner";
#ifdef _WIN32
  HANDLE offen = INVALID_HANDLE_VALUE;
#endif
  const struct {
    const char* name;
    std::function<std::string()> vorbereiten;  // gives the settings path
    const char* grund;
  } faelle[] = {
      {"read-only file",
       [&] {
         datei_schreiben(ini, vorher);
         fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read);
         return ini;
       },
       "die Datei ist schreibgeschützt"},
#ifdef _WIN32
      // Windows ignores the read-only mark of a folder; what stops a replace
      // there is another program holding the file open.
      {"file held open by another program",
       [&] {
         const fs::path pfad = dir_ / "offen.ini";
         datei_schreiben(pfad, vorher);
         offen = CreateFileW(pfad.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
         return pfad.string();
       },
       "von einem anderen Programm geöffnet"},
#else
      {"read-only folder",
       [&] {
         fs::create_directory(unterordner);
         datei_schreiben(unterordner / "quva.ini", vorher);
         datei_schreiben(unterordner / "quva.ini.lock", "");
         fs::permissions(unterordner, fs::perms::owner_read | fs::perms::owner_exec);
         return (unterordner / "quva.ini").string();
       },
       "ist schreibgeschützt"},
#endif
      {"folder that is a file",
       [&] {
         datei_schreiben(dir_ / "datei", "");
         return (dir_ / "datei" / "quva.ini").string();
       },
       "der Ordner"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    memo.zeilen.clear();
    box.texte.clear();
    const std::string pfad = f.vorbereiten();
    EXPECT_EQ(programmieren(pfad, fenster, box), ProgrammierErgebnis::nicht_schreibbar);
    ASSERT_EQ(memo.zeilen.size(), 1u);
    EXPECT_EQ(memo.zeilen[0].rfind(
                  "Die Einstellungsdatei " + pfad + " kann nicht geschrieben werden: ", 0),
              0u)
        << memo.zeilen[0];
    EXPECT_NE(memo.zeilen[0].find(f.grund), std::string::npos) << memo.zeilen[0];
    EXPECT_EQ(box.texte, memo.zeilen);
    EXPECT_EQ(port.openCount(), 0);
    EXPECT_EQ(fenster.gezeigt, 0);
    if (fs::exists(pfad)) {
      EXPECT_EQ(datei_inhalt(pfad), vorher);
    }
  }
#ifdef _WIN32
  CloseHandle(offen);
#else
  fs::permissions(unterordner, fs::perms::owner_all);
#endif
}

TEST_F(Programmieren, ASettingsFileRemovedDuringTheRunIsWrittenAgainWithTheIssuedNumber) {
  datei_schreiben(ini, station(3, "0x80000003"));
  fenster.waehrenddessen = [&] { fs::remove(ini); };
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(datei_inhalt(ini), neue_datei("[main]\nComport=1\nPr\xC3\xBC"
                                          "fplatz=3\n\n[counter]\nLetzteSeriennummer=0x80000013\n"));
}

TEST_F(Programmieren, AFailedFinalWriteStillLeavesTheIssuedNumberOnRecord) {
  datei_schreiben(ini, station(3, "0x80000003"));
#ifdef _WIN32
  // Another program opens the file, not letting it be replaced, while the
  // detector is being flashed.
  HANDLE offen = INVALID_HANDLE_VALUE;
  fenster.waehrenddessen = [&] {
    offen = CreateFileW(fs::path(ini).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  EXPECT_EQ(starten(), ProgrammierErgebnis::schreibfehler);
  EXPECT_EQ(box.texte.size(), 1u);
  ASSERT_NE(offen, INVALID_HANDLE_VALUE);
  CloseHandle(offen);
#else
  // The folder turns read-only while the detector is being flashed.
  fenster.waehrenddessen = [&] {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  };
  EXPECT_EQ(starten(), ProgrammierErgebnis::schreibfehler);
  EXPECT_EQ(box.texte.size(), 1u);
  fs::permissions(dir_, fs::perms::owner_all);
#endif
  EXPECT_EQ(datei_inhalt(ini), station(3, "0x80000013"));

  // The next run does not hand out 0x80000013 again.
  fenster.waehrenddessen = nullptr;
  memo.zeilen.clear();
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(memo.zeilen[5], nummernzeilen("80000023")[0]);
}

// Another program holding the settings file's lock until it is destroyed.
#ifdef _WIN32
// This test program started once more, running only the holder test below:
// it takes the lock, says so in "<ini>.bereit" and ends when "<ini>.ende"
// appears (or after a minute, should this program have died).
TEST(AndererHalterProzess, HaeltDieSperre) {
  const char* ini = std::getenv("QUVA_SPERRE_HALTEN");
  if (ini == nullptr || *ini == '\0') GTEST_SKIP() << "only as the other program of a lock test";
  datei::Sperre sperre;
  const bool ok = sperre.sperren(ini) == datei::Sperre::Ergebnis::gesperrt;
  // Written whole before it appears under the name the test waits for.
  datei_schreiben(std::string(ini) + ".bereit.neu", ok ? "j" : "n");
  fs::rename(std::string(ini) + ".bereit.neu", std::string(ini) + ".bereit");
  for (int i = 0; i < 3000 && !fs::exists(std::string(ini) + ".ende"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class AndererHalter {
 public:
  explicit AndererHalter(const std::string& ini) : ini_(ini) {
    const std::string programm = datei::programmpfad();
    _putenv_s("QUVA_SPERRE_HALTEN", ini.c_str());
    kind_ = _spawnl(_P_NOWAIT, programm.c_str(), programm.c_str(),
                    "--gtest_filter=AndererHalterProzess.*", nullptr);
    _putenv_s("QUVA_SPERRE_HALTEN", "");
    for (int i = 0; kind_ != -1 && i < 1500 && !fs::exists(ini + ".bereit"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~AndererHalter() {
    datei_schreiben(ini_ + ".ende", "");
    int status = 0;
    if (kind_ != -1) _cwait(&status, kind_, 0);
  }
  bool gesperrt() const { return datei_inhalt(ini_ + ".bereit") == "j"; }

 private:
  std::string ini_;
  intptr_t kind_ = -1;
};
#else
class AndererHalter {
 public:
  explicit AndererHalter(const std::string& ini) {
    if (::pipe(bereit_) != 0 || ::pipe(ende_) != 0) return;
    kind_ = ::fork();
    if (kind_ == 0) {
      datei::Sperre sperre;
      const char c = sperre.sperren(ini) == datei::Sperre::Ergebnis::gesperrt ? 'j' : 'n';
      (void)!::write(bereit_[1], &c, 1);
      char x;
      (void)!::read(ende_[0], &x, 1);
      ::_exit(0);
    }
    if (kind_ > 0 && ::read(bereit_[0], &antwort_, 1) != 1) antwort_ = 0;
  }
  ~AndererHalter() {
    if (kind_ <= 0) return;
    (void)!::write(ende_[1], "x", 1);
    int status = 0;
    ::waitpid(kind_, &status, 0);
  }
  bool gesperrt() const { return antwort_ == 'j'; }

 private:
  int bereit_[2] = {-1, -1}, ende_[2] = {-1, -1};
  pid_t kind_ = -1;
  char antwort_ = 0;
};
#endif

TEST_F(Programmieren, ASecondCopyOnTheSameSettingsFileIsTurnedAway) {
  datei_schreiben(ini, station(3, "0x80000003"));
  const std::string belegt =
      "Programmieren läuft gerade in einem anderen Programm mit der Einstellungsdatei " + ini + ".";

  // Another program holds the lock: a child process of this test.
  {
    AndererHalter anderer(ini);
    ASSERT_TRUE(anderer.gesperrt());
    EXPECT_EQ(starten(), ProgrammierErgebnis::belegt);
    EXPECT_EQ(memo.zeilen, std::vector<std::string>{belegt});
    EXPECT_EQ(box.texte, std::vector<std::string>{belegt});
    EXPECT_EQ(port.openCount(), 0);
    EXPECT_EQ(datei_inhalt(ini), station(3, "0x80000003"));
  }

  // A second "Programmieren" started while the first one's window is open.
  ProgrammierErgebnis zweites{};
  Memo zweites_memo;
  fenster.waehrenddessen = [&] {
    Fenster anderes;
    anderes.ini = ini;
    Fehlerbox andere_box;
    pruef_meldung_ziel(&zweites_memo);
    zweites = programmieren(ini, anderes, andere_box);
    pruef_meldung_ziel(&memo);
  };
  memo.zeilen.clear();
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(zweites, ProgrammierErgebnis::belegt);
  EXPECT_EQ(zweites_memo.zeilen, std::vector<std::string>{belegt});
  EXPECT_EQ(datei_inhalt(ini), station(3, "0x80000013"));
}

// Every issued number has its two lines: what was loaded and stamped, on
// which station and PC, when, and how the run ended.
TEST_F(Programmieren, TheRecordHoldsBothLinesOfEveryIssuedNumber) {
  datei_schreiben(ini, station(3, "0x80000003"));
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  const uint32_t geladen = stm32.checksumme;
  const uint32_t gestempelt = crc32_mpeg2(stm32.flash.data(), 0x10000);
  EXPECT_NE(geladen, gestempelt);

  // The next detector fails: it refuses Readout Unprotect.
  model.reset();
  sim::BootloaderFault nack;
  nack.type = sim::BootloaderFault::Type::Nack;
  nack.command = 0x92;
  model.injectFault(nack);
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(stm32.fehlercode, err_kein_ack);

  const auto z = listenzeilen();
  ASSERT_EQ(z.size(), 4u);
  const std::regex zeit(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  const struct {
    const char* nummer;
    const char* ereignis;
    const char* code;
    const char* text;
  } erwartet[] = {
      {"0x80000013", "vergeben", "", ""},
      {"0x80000013", "ergebnis", "0", "Alles ist ok."},
      {"0x80000023", "vergeben", "", ""},
      {"0x80000023", "ergebnis", "-4", "Fehler: Kein ACK vom STM32."},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(z[i].size(), produktionsliste_spalten.size());
    EXPECT_TRUE(std::regex_match(z[i][0], zeit)) << z[i][0];
    EXPECT_EQ(z[i][1], "3");
    EXPECT_EQ(z[i][2], datei::rechnername());
    EXPECT_EQ(z[i][3], erwartet[i].nummer);
    EXPECT_EQ(z[i][4], erwartet[i].ereignis);
    EXPECT_EQ(z[i][5], "QUVA-1V0.hex");
    EXPECT_EQ(z[i][6], "0x" + LongToHex(geladen));
    EXPECT_EQ(z[i][8], "STM32F103x8");
    EXPECT_EQ(z[i][9], erwartet[i].code);
    EXPECT_EQ(z[i][10], erwartet[i].text);
    // Seconds only on the result line, with a "." whatever the locale.
    EXPECT_EQ(std::regex_match(z[i][11], std::regex(R"(\d+\.\d)")), i % 2 == 1) << z[i][11];
  }
  EXPECT_EQ(z[0][7], "0x" + LongToHex(gestempelt));
  EXPECT_NE(z[2][7], z[0][7]);
}

// Runs that stop before anything is loaded leave the record as it was; a
// port that does not open gets its result line, with no programmer code.
TEST_F(Programmieren, RefusedRunsAndAClosedPortInTheRecord) {
  datei_schreiben(ini, station(3, "0x80000003"));
  port.failNextOpen(true);
  EXPECT_EQ(starten(), ProgrammierErgebnis::port_fehler);
  auto z = listenzeilen();
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[1][4], "ergebnis");
  EXPECT_EQ(z[1][9], "");
  EXPECT_EQ(z[1][10].rfind("Der Port 1 konnte nicht geöffnet werden", 0), 0u) << z[1][10];

  // A record marked read-only: nothing is loaded, the number stays.
  const std::string vorher = datei_inhalt(liste);
  fs::permissions(liste, fs::perms::owner_read | fs::perms::group_read);
  memo.zeilen.clear();
  stm32_zuruecksetzen();
  EXPECT_EQ(starten(), ProgrammierErgebnis::nicht_schreibbar);
  const std::string text = "Die Produktionsliste " + liste +
                           " kann nicht geschrieben werden: die Datei ist schreibgeschützt. Es "
                           "wird nichts programmiert.";
  EXPECT_EQ(memo.zeilen, std::vector<std::string>{text});
  EXPECT_EQ(box.texte, std::vector<std::string>{text});
  EXPECT_FALSE(stm32.hexdatei_eingelesen);
  EXPECT_EQ(datei_inhalt(ini), station(3, "0x80000013"));
  fs::permissions(liste, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(datei_inhalt(liste), vorher);
  EXPECT_EQ(fenster.gezeigt, 0);
}

// A settings file restored from a backup would issue numbers again: the
// record refuses them before anything is loaded, and says where it stands.
TEST_F(Programmieren, AnOlderSettingsFileCannotIssueANumberTwice) {
  const std::string alt = station(3, "0x80000003");
  datei_schreiben(ini, alt);
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  const std::string nach_zwei = datei_inhalt(liste);

  for (const bool ohne_index : {false, true}) {
    SCOPED_TRACE(ohne_index ? "index lost" : "with index");
    if (ohne_index) fs::remove(liste + ".index");
    datei_schreiben(ini, alt);
    memo.zeilen.clear();
    box.texte.clear();
    stm32_zuruecksetzen();
    model.resetCounters();
    EXPECT_EQ(starten(), ProgrammierErgebnis::nummer_in_liste);
    const std::string text = "Die Seriennummer 0x80000013 steht schon in der Produktionsliste " +
                             liste + "; deren höchste Nummer von Prüfplatz 3 ist 0x80000023. " +
                             "Die Einstellungsdatei " + ini +
                             " ist älter als die Liste (LetzteSeriennummer=0x80000003). Es wird "
                             "nichts programmiert.";
    EXPECT_EQ(memo.zeilen, std::vector<std::string>{text});
    EXPECT_EQ(box.texte, std::vector<std::string>{text});
    EXPECT_FALSE(stm32.hexdatei_eingelesen);
    EXPECT_EQ(model.bytesIn(), 0u);
    EXPECT_EQ(datei_inhalt(ini), alt);
    EXPECT_EQ(datei_inhalt(liste), nach_zwei);
  }

  // Settings lost altogether: the defaults do not fit, and the line says
  // what the record knows.
  fs::remove(ini);
  memo.zeilen.clear();
  EXPECT_EQ(starten(), ProgrammierErgebnis::seriennummer_fehler);
  ASSERT_EQ(memo.zeilen.size(), 7u);
  EXPECT_NE(
      memo.zeilen[6].find("Die Produktionsliste " + liste + " kennt Prüfplatz 3 (bis 0x80000023)."),
      std::string::npos)
      << memo.zeilen[6];
  // Set as the line says, the station goes on after its last number.
  datei_schreiben(ini, station(3, "0x80000023"));
  memo.zeilen.clear();
  EXPECT_EQ(starten(), ProgrammierErgebnis::programmiert);
  EXPECT_EQ(memo.zeilen[5], nummernzeilen("80000033")[0]);
}

}  // namespace
}  // namespace quva::test
