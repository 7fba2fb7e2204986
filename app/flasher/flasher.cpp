/*
 * Runs the quva-flash command line. auftrag_lesen turns the arguments into an Auftrag, or a reason
 * for refusing them, and ausfuehren carries it out on one of three paths: the bootloader
 * operations on one port, the test station's sequence through programmieren, or a filtered listing
 * of the production record. The bootloader and station paths share the global stm32 record and the
 * serial layer's installed port. Each resets the record first, installs its port with
 * rs232_set_port, and removes it again before returning. Every run writes its human lines and,
 * with --json, its events through one Ausgaben, ending with an "end" object that carries the exit
 * code.
 */
#include "app/flasher/flasher.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/flasher/json.h"
#include "app/flasher/konsole.h"
#include "common/konvert.h"
#include "platform/datei/datei.h"
#include "platform/serial/qt_serial_port.h"
#include "platform/terminal/terminal.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "teststation/produktionsliste.h"
#include "teststation/pruefstation.h"

namespace quva::flasher {

namespace {

// An empty string gives false, so an empty option value is never read as a number. A sign, a space
// or any other character also gives false.
bool nur_ziffern(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Widens each byte of 0x80 and above into two UTF-8 bytes. For example, 0xE4 becomes
// 0xC0|(0xE4>>6) = 0xC3, followed by 0x80|(0xE4&0x3F) = 0xA4. Bytes below 0x80 are copied
// unchanged.
std::string latin1_nach_utf8(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// What the hex loader said about a file it refused: the lines it logged
// after the last file line of "protokoll.log".
std::vector<std::string> ladefehler_aus_protokoll() {
  // A missing file gives an empty stream, and the function then returns an empty list.
  std::ifstream in("protokoll.log", std::ios::binary);
  std::vector<std::string> meldungen;
  std::string zeile;
  while (std::getline(in, zeile)) {
    // Drops the carriage return of CRLF line ends, so the messages do not carry it.
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
    // Each line that starts with "> " clears what came before it. Only the non-empty lines after
    // the last such line are returned.
    if (zeile.rfind("> ", 0) == 0)
      meldungen.clear();
    else if (!zeile.empty())
      meldungen.push_back(latin1_nach_utf8(zeile));
  }
  return meldungen;
}

// The option-byte values of an automatic run at the test station.
void optionbytes_vorbelegen(ty_stm32& s, bool ausleseschutz) {
  // The flag comes from the command line and is false only with --unprotected. The other values
  // are the same on every run.
  s.read_protection = ausleseschutz;
  s.WDG_SW = s.nRST_STOP = s.nRST_STDBY = true;
  s.nBOOT1 = s.VDDA_MONITOR = s.RAM_PARITY_CHECK = true;
  s.data0 = 0x4B;
  s.data1 = 0x58;
  s.WRP0 = s.WRP1 = s.WRP2 = s.WRP3 = 0xFF;
}

// Synchronise, check the product identifier, read and show the option bytes.
int optionbytes_lesen(Konsole& memo) {
  // Twelve spaces are the width of the prefix "Schritt  1: ", so the detail lines line up under
  // each step's text.
  const std::string einzug(12, ' ');
  auto zeile = [&](const std::string& text) { memo.status_ausgeben(einzug + text); };
  // Prints the error text for a negative code, then a blank line, and hands the code back
  // unchanged. This lets every exit path read "return ende(r)".
  auto ende = [&](int ergebnis) {
    if (ergebnis < 0) zeile(std::string(fehlertext(ergebnis)));
    memo.status_ausgeben(" ");
    return ergebnis;
  };

  memo.status_ausgeben("Schritt  1: Bootloader Initialisieren");
  // The steps depend on each other: the ID query and the option-byte read only make sense after
  // the bootloader has answered the initialisation.
  int r = stm32_init();
  if (r < 0) {
    zeile("Fehler: Bootloader konnte nicht initialisiert werden.");
    return ende(r);
  }
  zeile("Der Bootloader wurde initialisiert.");

  memo.status_ausgeben("Schritt  2: Product ID abfragen.");
  uint16_t id = 0;
  r = stm32_get_id(id);
  if (r < 0) {
    zeile("Fehler: Die Product ID konte nicht abgefragt werden.");
    return ende(r);
  }
  zeile("ID  = 0x" + WordToHex(id));
  // The frame length depends on the family; a wrong kind would misread it.
  if (id != stm32_expected_pid(stm32)) {
    zeile("Fehler: Die Device-ID stimmt nicht. Bitte im Labor melden.");
    return ende(err_run_falsche_id);
  }

  memo.status_ausgeben("Schritt  3: Optionbytes auslesen.");
  zeile("Auslesen der Optionsbytes...");
  r = stm32_read_optionbytes(stm32);
  if (r < 0) {
    zeile("Fehler: Auslesen der Optionbytes war nicht möglich.");
    return ende(r);
  }
  zeile("Die Optionbytes wurden ausgelesen.");
  stm32_optionbytes_ausgeben(stm32, memo);
  // The redundancy warning is only shown. The function still returns err_ok once the option bytes
  // could be read.
  if (stm32.optionbytefehler) {
    zeile("Warnung: Beim Lesen der Optionbytes wurde ein Redundanzfehler entdeckt.");
    zeile("Mindestens ein Optionbyte war nicht exakt invers zu seinem Komplement.");
  }
  return ende(err_ok);
}

}  // namespace

namespace {

using Uhr = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock during a run does not distort the reported
// durations.
double sekunden_seit(Uhr::time_point start) {
  return std::chrono::duration<double>(Uhr::now() - start).count();
}

// Returns the same words that auftrag_lesen accepts as commands. The empty string is reached only
// for a value outside the enumeration.
const char* operation_name(Operation op) {
  switch (op) {
    case Operation::Programmieren:
      return "program";
    case Operation::Vergleichen:
      return "verify";
    case Operation::Loeschen:
      return "erase-all";
    case Operation::OptionbytesLesen:
      return "read-optionbytes";
    case Operation::Station:
      return "station";
    case Operation::Liste:
      return "record";
  }
  return "";
}

std::string hex32(uint32_t v) { return "0x" + LongToHex(v); }

// "0x" and one to eight hex digits, or decimal digits.
std::optional<uint32_t> nummer_lesen(const std::string& text) {
  // Takes the hex path only when at least one digit follows "0x". A bare "0x" falls through to the
  // decimal check, where the 'x' makes it fail.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Allows at most eight hex digits, so the shifts below never push bits out of 32. For example,
    // "0x80000143" is 10 characters and is accepted, while "0x123456789" is 11 and is refused.
    if (text.size() > 10) return std::nullopt;
    uint32_t n = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      if (c >= '0' && c <= '9')
        n = (n << 4) | static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        n = (n << 4) | static_cast<uint32_t>(c - 'a' + 10);
      else
        return std::nullopt;
    }
    return n;
  }
  // Limiting to ten digits before std::stoull keeps the call from failing with out_of_range. A
  // ten-digit value such as 4294967296 passes this check and is then refused by the bound below.
  if (!nur_ziffern(text) || text.size() > 10) return std::nullopt;
  const unsigned long long n = std::stoull(text);
  if (n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// YYYY-MM-DD, optionally followed by THH:MM or THH:MM:SS.
bool zeitpunkt_gueltig(const std::string& t) {
  // Checks only the shape: 'd' positions must be digits, every other position must match exactly.
  // A month of 13 therefore passes.
  static const std::string muster = "dddd-dd-ddTdd:dd:dd";
  // The three lengths allowed are date only, date with hours and minutes, and date with seconds.
  // They are all prefixes of the pattern, so the pattern is never indexed past its end.
  if (t.size() != 10 && t.size() != 16 && t.size() != 19) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (muster[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != muster[i]) return false;
  }
  return true;
}

// The settings file of the test window when none is given: the program's,
// in the folder where this program looks for its own settings file (the
// flasher is installed beside the program). Installed, the test station
// program goes by another name than in the build folder, and the station
// must count on with the same file as that program.
std::string station_ini_vorgabe() {
  const std::string eigene = ini_dateiname();
  const auto pos = eigene.find_last_of("/\\");
  // Keeps the trailing separator in the folder. With no separator at all the folder is empty, and
  // the result is a bare file name relative to the current directory.
  const std::string ordner = pos == std::string::npos ? std::string() : eigene.substr(0, pos + 1);
  bool installiert = false;
  try {
    // When the check fails with DateiFehler, the program is treated as not installed and the
    // build-folder name is used.
    installiert = datei::installiert(datei::programmpfad());
  } catch (const datei::DateiFehler&) {
  }
  return ordner + ini_dateiname_fuer(installiert ? QUVA_PRUEFPLATZ_INSTALLIERT : QUVA_PROGRAMMDATEI);
}

// A serial port that opens a given device or port number whatever number
// the serial layer asks for: the station's port named on the command line,
// opened only when the sequence opens its port.
class FesterPort final : public SerialPort {
 public:
  // Keeps references only. The QtSerialPort and the Auftrag must outlive this object, and in
  // station_ausfuehren both do, because all three live until the run has ended.
  FesterPort(QtSerialPort& port, const Auftrag& a) : port_(port), auftrag_(a) {}
  // The port number passed in by the serial layer is ignored. A device path from the command line
  // wins over a port number, and rx and tx are passed through only on the number path.
  bool open(int, int rx, int tx) override {
    if (!auftrag_.geraet.empty()) return port_.openDevice(QString::fromStdString(auftrag_.geraet));
    return port_.open(auftrag_.portnummer, rx, tx);
  }
  bool isOpen() const override { return port_.isOpen(); }
  void close() override { port_.close(); }
  void setLine(int baud, Parity parity) override { port_.setLine(baud, parity); }
  void setLowLatency(bool on) override { port_.setLowLatency(on); }
  void putc(uint8_t byte) override { port_.putc(byte); }
  void write(const uint8_t* data, std::size_t count) override { port_.write(data, count); }
  int rxCount() override { return port_.rxCount(); }
  void rxClear() override { port_.rxClear(); }
  uint8_t getc() override { return port_.getc(); }
  int lineStatus(int mask) override { return port_.lineStatus(mask); }
  void waitForData(Clock::time_point deadline) override { port_.waitForData(deadline); }
  Clock::time_point now() const override { return port_.now(); }
  std::string errorText() const override { return port_.errorText(); }

 private:
  QtSerialPort& port_;
  const Auftrag& auftrag_;
};

// The human lines: on standard output, or on standard error when standard
// output carries JSON. Progress goes out as JSON events when asked for.
struct Ausgaben {
  // The constructor's initialisers depend on the declaration order of the fields below: konsole is
  // built from balken, so balken must stay declared before konsole.
  explicit Ausgaben(const Auftrag& a)
      : json(a.json),
        balken(ist_terminal(Ausgabe::Stderr)),
        konsole(a.json ? stderr : stdout, stderr, balken,
                balken && (a.json || ist_terminal(Ausgabe::Stdout))) {
    // The progress callback captures this, so it writes through this object's json setting. Each
    // run creates its Ausgaben locally and keeps it in place for the whole run.
    if (json) {
      konsole.fortschritt_melden([this](const char* phase, int prozent) {
        json_zeile(stdout, JsonObjekt()
                               .text("event", "progress")
                               .text("phase", phase)
                               .zahl("percent", static_cast<int64_t>(prozent)));
      });
    }
  }
  bool json;
  bool balken;
  Konsole konsole;
  // The final "end" object quotes this text when a run fails without its own message.
  std::string letzter_fehler;  // the last message of the flasher itself

  // Records the text before printing it, so a later fehler call replaces it. ausfuehren relies on
  // this when it keeps the hex loader's reason separately.
  void fehler(const std::string& text) {
    letzter_fehler = text;
    konsole.fehler(text);
  }
  // The progress bar is ended first, so the JSON line is not written into an unfinished bar line.
  void ende(JsonObjekt objekt) {
    konsole.balken_beenden();
    if (json) json_zeile(stdout, objekt);
  }
};

// The final object's common fields.
JsonObjekt ende_objekt(const Auftrag& a, int exit_code, const std::string& text) {
  // Callers chain their own fields onto the returned object before passing it to Ausgaben::ende.
  JsonObjekt o;
  o.text("event", "end").text("operation", operation_name(a.operation));
  o.zahl("exit_code", static_cast<int64_t>(exit_code)).text("text", text);
  return o;
}

int liste_ausfuehren(const Auftrag& a) {
  Ausgaben aus(a);
  // Without --ini, the production record belongs to the settings file that station_ini_vorgabe
  // picks.
  const std::string ini = a.ini.empty() ? station_ini_vorgabe() : a.ini;
  const std::string pfad = produktionsliste_fuer(ini);
  std::string text;
  auto beenden = [&](int code, const std::string& meldung, int64_t treffer) {
    aus.ende(ende_objekt(a, code, meldung).text("record", pfad).zahl("matches", treffer));
    return code;
  };
  // A file that is missing and a file that cannot be read both end with exit_liste_fehlt (66), and
  // the path is still reported in the final object.
  try {
    if (!datei::lesen(pfad, text)) {
      aus.fehler("Die Produktionsliste " + pfad + " gibt es nicht.");
      return beenden(exit_liste_fehlt, aus.letzter_fehler, 0);
    }
  } catch (const std::exception& e) {
    aus.fehler(e.what());
    return beenden(exit_liste_fehlt, aus.letzter_fehler, 0);
  }
  int64_t treffer = 0;
  std::size_t pos = 0;
  bool kopf = true;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string zeile = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
    // The first line is taken as the header. It is printed only in human mode, because the JSON
    // entries name each column themselves.
    if (kopf) {
      kopf = false;
      if (!a.json) std::printf("%s\n", zeile.c_str());
      continue;
    }
    const auto felder = felder_lesen(zeile);
    // Lines with fewer fields than the column list are skipped silently. So is any line whose
    // serial number cannot be parsed.
    if (felder.size() < produktionsliste_spalten.size()) continue;
    const auto n = seriennummer_lesen(felder[spalte_seriennummer]);
    if (!n) continue;
    if (a.seriennummer && *n != *a.seriennummer) continue;
    // Compares column 1 as decimal text, so a stored value written with a leading zero would not
    // match.
    if (a.pruefplatz && felder[1] != std::to_string(*a.pruefplatz)) continue;
    // Compares as many leading characters of the time column as --since has. With a date-only
    // value, every line of that day or later passes, because the shape checked by
    // zeitpunkt_gueltig sorts as text in time order.
    if (!a.seit.empty() && felder[0].substr(0, a.seit.size()) < a.seit) continue;
    ++treffer;
    if (a.json) {
      JsonObjekt o;
      o.text("event", "entry");
      for (std::size_t i = 0; i < produktionsliste_spalten.size(); ++i)
        o.text(produktionsliste_spalten[i], felder[i]);
      json_zeile(stdout, o);
    } else {
      std::printf("%s\n", zeile.c_str());
    }
  }
  // Flushes the listing before the final messages, so the entries come out before the error and
  // the end event.
  std::fflush(stdout);
  // No match gives exit code 1 (exit_keine_zeile). The message goes to konsole.fehler directly and
  // is passed to beenden as text, so letzter_fehler stays unset.
  if (treffer == 0) {
    const std::string t = "Keine Zeile der Produktionsliste " + pfad + " passt.";
    aus.konsole.fehler(t);
    return beenden(exit_keine_zeile, t, 0);
  }
  return beenden(0, std::to_string(treffer) + " Zeile(n) gefunden.", treffer);
}

int station_ausfuehren(const Auftrag& a) {
  const auto start = Uhr::now();
  Ausgaben aus(a);
  // Both resets clear state left over from an earlier run in the same process, before the settings
  // and ports are touched.
  stm32_zuruecksetzen();
  pruefstation_zuruecksetzen();

  std::string ini = a.ini;
  if (ini.empty()) {
    try {
      // The file-name lookup may throw; that case is reported as exit_nicht_schreibbar before any
      // port is opened.
      ini = station_ini_vorgabe();
    } catch (const std::exception& e) {
      aus.fehler(e.what());
      aus.ende(ende_objekt(a, exit_nicht_schreibbar, e.what()));
      return exit_nicht_schreibbar;
    }
  }

  // The memo's lines as the human lines; the error box as a message of the
  // flasher (once, when the memo has just said the same).
  struct Memo final : ZeilenSink {
    Ausgaben& aus;
    std::string letzte;
    explicit Memo(Ausgaben& a) : aus(a) {}
    // Remembers the last memo line. Box uses it to avoid repeating a message, and the final text
    // may use it as well.
    void zeile_anhaengen(const std::string& zeile) override {
      letzte = zeile;
      aus.konsole.status_ausgeben(zeile);
    }
  } memo(aus);
  struct Box final : FehlerBericht {
    Memo& memo;
    explicit Box(Memo& m) : memo(m) {}
    // Every error is kept as the last error, but it is printed only when it differs from the
    // memo's last line. This way a message that the memo has already shown does not appear twice.
    void fehler_melden(const std::string& text) override {
      memo.aus.letzter_fehler = text;
      if (text != memo.letzte) memo.aus.konsole.fehler(text);
    }
  } box(memo);
  // Points the station's messages at this local memo. The target is reset to nullptr after the
  // run, because memo goes out of scope when this function returns.
  pruef_meldung_ziel(&memo);

  QtSerialPort qt_port;
  FesterPort fester(qt_port, a);
  // With --port, FesterPort opens the named port whatever number the sequence asks for. Without
  // it, qt_port opens the number that comes from the settings.
  const bool port_vorgegeben = a.portnummer > 0 || !a.geraet.empty();
  if (port_vorgegeben)
    rs232_set_port(&fester);
  else
    rs232_set_port(&qt_port);

  FensterloserLauf lauf(aus.konsole, aus.konsole.programmieren(), aus.konsole.vergleichen());
  ProgrammierDaten daten;
  if (!a.hexdatei.empty()) daten.hexdatei = a.hexdatei;
  // Runs for each line added to the production record, but emits a "record" event only in JSON
  // mode. "result" is null when the entry carries no error code.
  daten.eingetragen = [&](const ProduktionsEintrag& e) {
    if (!aus.json) return;
    JsonObjekt o;
    o.text("event", "record")
        .text("record_event", e.ereignis)
        .text("serial", hex32(e.seriennummer))
        .zahl("station", static_cast<int64_t>(e.pruefplatz))
        .text("time", e.zeit)
        .zahl_oder_null("result",
                        e.fehlercode ? std::optional<int64_t>(*e.fehlercode) : std::nullopt)
        .text("text", e.fehlertext);
    json_zeile(stdout, o);
  };
  // The sequence may fail after the port is open, so the steps below close it and remove both
  // installed pointers on every outcome.
  const ProgrammierErgebnis ergebnis = programmieren(ini, lauf, box, &daten);
  aus.konsole.balken_beenden();
  rs232_close();
  rs232_set_port(nullptr);
  pruef_meldung_ziel(nullptr);

  // Turns the engine's negative code into a positive exit code. For example, -4 gives 4, and any
  // code of zero or above gives 0.
  const int lauf_code = stm32.fehlercode < 0 ? -stm32.fehlercode : 0;
  int code = 0;
  switch (ergebnis) {
    case ProgrammierErgebnis::programmiert:
      code = lauf_code;
      break;
    case ProgrammierErgebnis::schreibfehler:
      // A write failure reports the engine's own code when it has one, and falls back to
      // exit_nicht_schreibbar (73) otherwise.
      code = lauf_code != 0 ? lauf_code : exit_nicht_schreibbar;
      break;
    case ProgrammierErgebnis::belegt:
      code = exit_belegt;
      break;
    case ProgrammierErgebnis::nicht_schreibbar:
    case ProgrammierErgebnis::einstellungsfehler:
      code = exit_nicht_schreibbar;
      break;
    case ProgrammierErgebnis::nummer_in_liste:
      code = exit_nummer_in_liste;
      break;
    case ProgrammierErgebnis::hexdatei_abgebrochen:
    case ProgrammierErgebnis::hexdatei_fehlerhaft:
      code = -err_hexdatei;
      break;
    case ProgrammierErgebnis::seriennummer_fehler:
      code = exit_platz_passt_nicht;
      break;
    case ProgrammierErgebnis::port_fehler:
      code = exit_port;
      break;
  }
  // Picks the final text by outcome. A completed run reports the engine's text. Serial-number and
  // port failures report the memo's last line. Every other outcome reports the last error, or the
  // memo line when no error was recorded.
  std::string text;
  if (ergebnis == ProgrammierErgebnis::programmiert)
    text = std::string(fehlertext(stm32.fehlercode));
  else if (ergebnis == ProgrammierErgebnis::seriennummer_fehler ||
           ergebnis == ProgrammierErgebnis::port_fehler)
    text = memo.letzte;
  else
    text = !aus.letzter_fehler.empty() ? aus.letzter_fehler : memo.letzte;
  // For a refused hex file, the general hex-file text replaces whatever the last line happened to
  // be.
  if (ergebnis == ProgrammierErgebnis::hexdatei_fehlerhaft)
    text = std::string(fehlertext(err_hexdatei));
  // Without a device path or --port, the port number comes from rs232_portnummer, the number the
  // serial layer was given during the run. The message is also printed here, because the run
  // itself did not print it.
  if (ergebnis == ProgrammierErgebnis::port_fehler) {
    text = "Der Port " +
           (a.geraet.empty() ? QtSerialPort::devicePathForPort(a.portnummer > 0 ? a.portnummer
                                                                                : rs232_portnummer)
                                   .toStdString()
                             : a.geraet) +
           " kann nicht geöffnet werden: " + qt_port.errorText();
    aus.konsole.fehler(text);
  }

  // The port name is worked out the same way as in the port error above, so the final object names
  // the port that was tried.
  const std::string port_name =
      !a.geraet.empty()
          ? a.geraet
          : QtSerialPort::devicePathForPort(a.portnummer > 0 ? a.portnummer : rs232_portnummer)
                .toStdString();
  // "result" and "run_s" depend on daten.vergeben, so they stay null or zero unless the sequence
  // got as far as handing out a serial number.
  JsonObjekt o = ende_objekt(a, code, text);
  o.text("port", port_name)
      .text("controller", stm32_controller_names[stm32.controller])
      .text_oder_null("serial", daten.seriennummer
                                    ? std::optional<std::string>(hex32(*daten.seriennummer))
                                    : std::nullopt)
      .wahr("issued", daten.vergeben)
      .zahl("station", static_cast<int64_t>(pruefstation.pruefplatz))
      .text_oder_null("highest_in_record", daten.hoechste
                                               ? std::optional<std::string>(hex32(*daten.hoechste))
                                               : std::nullopt)
      .text("ini", ini)
      .text("record", daten.liste)
      .text("hex", stm32.hexdatei)
      .text_oder_null("crc", stm32.hexdatei_eingelesen
                                 ? std::optional<std::string>(hex32(stm32.checksumme))
                                 : std::nullopt)
      .text_oder_null("crc_stamped", daten.vergeben ? std::optional<std::string>(
                                                          hex32(daten.checksumme_gestempelt))
                                                    : std::nullopt)
      .zahl_oder_null("result", daten.vergeben && ergebnis != ProgrammierErgebnis::port_fehler
                                    ? std::optional<int64_t>(stm32.fehlercode)
                                    : std::nullopt)
      .objekt("durations", JsonObjekt()
                               .bruch("run_s", daten.vergeben ? daten.sekunden : 0.0)
                               .bruch("total_s", sekunden_seit(start)));
  aus.ende(o);
  return code;
}

}  // namespace

// The exit codes listed at the end are the exit_ constants and the engine's 1..8, and they have to
// be kept in step with them.
std::string aufruf_text() {
  return "Aufruf: quva-flash BEFEHL --port PORT [--hex DATEI] [--controller K] [--unprotected]\n"
         "       quva-flash station [--ini DATEI] [--hex DATEI] [--port PORT]\n"
         "       quva-flash record [--ini DATEI] [--serial NUMMER] [--station N] [--since DATUM]\n"
         "       (jeweils mit --json: JSON-Zeilen auf der Standardausgabe)\n"
         "\n"
         "Befehle:\n"
         "  program           Hexdatei programmieren, zurücklesen und vergleichen,\n"
         "                    Optionbytes schreiben (mit Ausleseschutz)\n"
         "  verify            Flash des Controllers mit der Hexdatei vergleichen\n"
         "  erase-all         Auslese- und Schreibschutz aufheben, Flash komplett löschen\n"
         "  read-optionbytes  Optionbytes lesen und anzeigen\n"
         "  station           \"Programmieren\" des Prüfplatzes: nächste Seriennummer aus der\n"
         "                    Einstellungsdatei, QUVA-1V0.hex, Produktionsliste\n"
         "  record            Zeilen der Produktionsliste zeigen\n"
         "\n"
         "Optionen:\n"
         "  --port PORT       Portnummer n (COMn; unter Linux /dev/ttyUSB<n-1>, sonst\n"
         "                    /dev/ttyS<n-1>) oder Gerätepfad (z. B. /dev/ttyUSB0, /dev/pts/3);\n"
         "                    station: statt \"Comport\" der Einstellungsdatei\n"
         "  --hex DATEI       Intel-HEX-Datei (program, verify; station: statt QUVA-1V0.hex)\n"
         "  --controller K    0 STM32F103x8 (Vorgabe), 1 STM32F103xB, 2 STM32F103xC,\n"
         "                    3 STM32F051x8\n"
         "  --unprotected     program: den Ausleseschutz nicht setzen\n"
         "  --ini DATEI       station, record: Einstellungsdatei des Prüfplatzes (Vorgabe:\n"
         "                    die des Programms); die Produktionsliste liegt daneben\n"
         "  --serial NUMMER   record: nur diese Seriennummer (0x80000143)\n"
         "  --station N       record: nur dieser Prüfplatz\n"
         "  --since DATUM     record: nur Zeilen ab JJJJ-MM-TT[THH:MM[:SS]] (Ortszeit)\n"
         "  --json            eine JSON-Zeile je Ereignis auf der Standardausgabe, die\n"
         "                    Zeilen für Menschen auf der Standardfehlerausgabe\n"
         "  -h, --help        diese Hilfe\n"
         "  --version         Programmversion ausgeben\n"
         "\n"
         "Die Zeilen des Ablaufs gehen auf die Standardausgabe; auf einem Terminal zeigt die\n"
         "Standardfehlerausgabe einen Fortschrittsbalken. Das Laden der Hexdatei schreibt\n"
         "protokoll.log in das aktuelle Verzeichnis, installiert in den Arbeitsordner\n"
         "($XDG_DATA_HOME/quva, sonst ~/.local/share/quva).\n"
         "\n"
         "Rückgabewert: 0 alles ok; 1..8 Fehlercode des Ablaufs (1 RS232 Timeout,\n"
         "2 RS232 Parity, 3 falscher Controller, 4 kein ACK, 5 unerwartetes Byte,\n"
         "6 unerlaubte Adresse, 7 unerlaubte Anzahl, 8 Hexdatei nicht ok);\n"
         "64 falscher Aufruf; 74 Port nicht zu öffnen;\n"
         "station: 65 Seriennummer steht schon in der Produktionsliste, 73 Einstellungsdatei\n"
         "oder Produktionsliste nicht zu lesen oder zu schreiben, 75 Programmieren läuft\n"
         "schon in einem anderen Programm, 78 Prüfplatz passt nicht zur letzten Seriennummer;\n"
         "record: 1 keine passende Zeile, 66 keine Produktionsliste.\n";
}

std::optional<Auftrag> auftrag_lesen(const std::vector<std::string>& argumente,
                                     std::string& fehler) {
  // Cleared first, so a return at --help leaves fehler empty. The caller uses that to tell a help
  // request from a refusal.
  fehler.clear();
  Auftrag a;
  bool befehl = false;
  std::vector<std::string> gesehen;
  auto hat = [&](const char* o) {
    return std::find(gesehen.begin(), gesehen.end(), o) != gesehen.end();
  };
  static const std::vector<std::string> schalter = {"--unprotected", "--json"};
  static const std::vector<std::string> mit_wert = {
      "--port", "--hex", "--controller", "--ini", "--serial", "--station", "--since"};
  for (std::size_t i = 0; i < argumente.size(); ++i) {
    std::string arg = argumente[i];
    // Help is returned as soon as it is reached. Refusals met earlier in the list have already
    // returned, so they take precedence over a later --help.
    if (arg == "-h" || arg == "--help") return std::nullopt;
    // A lone "-" is not an option; it goes on to the command check and is refused there as an
    // unknown command.
    if (arg.size() > 1 && arg[0] == '-') {
      std::string wert;
      bool hat_wert = false;
      // Splits "--opt=value" at the first '='. The rest may contain further '=' signs, and an
      // empty rest is refused below.
      if (const auto gleich = arg.find('='); gleich != std::string::npos) {
        wert = arg.substr(gleich + 1);
        arg.resize(gleich);
        hat_wert = true;
      }
      const bool ist_schalter = std::find(schalter.begin(), schalter.end(), arg) != schalter.end();
      if (!ist_schalter && std::find(mit_wert.begin(), mit_wert.end(), arg) == mit_wert.end()) {
        fehler = "Unbekannte Option " + arg + ".";
        return std::nullopt;
      }
      // The duplicate check runs on the name without its value, so "--port=3" together with
      // "--port 4" is refused.
      if (hat(arg.c_str())) {
        fehler = "Die Option " + arg + " ist doppelt angegeben.";
        return std::nullopt;
      }
      gesehen.push_back(arg);
      if (ist_schalter) {
        if (hat_wert) {
          fehler = "Die Option " + arg + " hat keinen Wert.";
          return std::nullopt;
        }
        if (arg == "--unprotected") a.ausleseschutz = false;
        if (arg == "--json") a.json = true;
        continue;
      }
      // Without '=', the following argument is taken as the value even when it starts with '-'.
      // For example, "--hex --json" makes "--json" the hex file.
      if (!hat_wert) {
        if (i + 1 >= argumente.size()) {
          fehler = "Der Option " + arg + " fehlt ihr Wert.";
          return std::nullopt;
        }
        wert = argumente[++i];
      }
      if (wert.empty()) {
        fehler = "Der Option " + arg + " fehlt ihr Wert.";
        return std::nullopt;
      }
      if (arg == "--port") {
        if (nur_ziffern(wert)) {
          // Values longer than three digits are forced to 0 and refused, so std::stoi never sees a
          // long string. For example, "007" gives port 7, "1000" is refused, and "COM3" is kept as
          // a device path.
          const int n = wert.size() <= 3 ? std::stoi(wert) : 0;
          if (n < 1 || n > 255) {
            fehler = "Ungültige Portnummer " + wert + " (1 bis 255).";
            return std::nullopt;
          }
          a.portnummer = n;
        } else {
          a.geraet = wert;
        }
      } else if (arg == "--hex") {
        a.hexdatei = wert;
      } else if (arg == "--ini") {
        a.ini = wert;
      } else if (arg == "--serial") {
        a.seriennummer = nummer_lesen(wert);
        if (!a.seriennummer) {
          fehler = "Ungültige Seriennummer " + wert + " (z. B. 0x80000143).";
          return std::nullopt;
        }
      } else if (arg == "--station") {
        // Short-circuits so that std::stoi runs only on one or two digits. Accepted values are 0
        // to 15, and "00" counts as 0.
        if (!nur_ziffern(wert) || wert.size() > 2 || std::stoi(wert) > 15) {
          fehler = "Ungültiger Prüfplatz " + wert + " (0 bis 15).";
          return std::nullopt;
        }
        a.pruefplatz = std::stoi(wert);
      } else if (arg == "--since") {
        if (!zeitpunkt_gueltig(wert)) {
          fehler = "Ungültiger Zeitpunkt " + wert + " (JJJJ-MM-TT oder JJJJ-MM-TTTHH:MM:SS).";
          return std::nullopt;
        }
        a.seit = wert;
      } else {
        // Only the controller option is left in this branch. Its value must be a single digit
        // below stm32_anzahl_controller, the number of rows in the controller table.
        if (wert.size() != 1 || wert[0] < '0' || wert[0] >= '0' + stm32_anzahl_controller) {
          fehler = "Ungültiger Controller " + wert + " (0 bis 3).";
          return std::nullopt;
        }
        a.controller = wert[0] - '0';
      }
      continue;
    }
    if (befehl) {
      fehler = "Nur ein Befehl ist erlaubt; zu viel: " + arg + ".";
      return std::nullopt;
    }
    befehl = true;
    if (arg == "program")
      a.operation = Operation::Programmieren;
    else if (arg == "verify")
      a.operation = Operation::Vergleichen;
    else if (arg == "erase-all")
      a.operation = Operation::Loeschen;
    else if (arg == "read-optionbytes")
      a.operation = Operation::OptionbytesLesen;
    else if (arg == "station")
      a.operation = Operation::Station;
    else if (arg == "record")
      a.operation = Operation::Liste;
    else {
      fehler = "Unbekannter Befehl " + arg + ".";
      return std::nullopt;
    }
  }
  // The command may appear before, between or after the options, so these checks can only run once
  // the whole list has been read.
  const Operation op = a.operation;
  const bool mit_hex = op == Operation::Programmieren || op == Operation::Vergleichen;
  const bool station = op == Operation::Station, liste = op == Operation::Liste;
  // Which command each option belongs to.
  struct Nur {
    const char* option;
    bool erlaubt;
    const char* fuer;
  };
  const Nur regeln[] = {
      {"--port", !liste, "program, verify, erase-all, read-optionbytes und station"},
      {"--hex", mit_hex || station, "program, verify und station"},
      {"--controller", !station && !liste, "program, verify, erase-all und read-optionbytes"},
      {"--unprotected", op == Operation::Programmieren, "program"},
      {"--ini", station || liste, "station und record"},
      {"--serial", liste, "record"},
      {"--station", liste, "record"},
      {"--since", liste, "record"},
  };
  // Reports only the first problem found, in this order: missing command, missing --port, missing
  // --hex, then the first option that does not belong to the command.
  if (!befehl) {
    fehler = "Kein Befehl angegeben.";
  } else if (!station && !liste && !hat("--port")) {
    fehler = "Die Option --port fehlt.";
  } else if (mit_hex && !hat("--hex")) {
    fehler = "Die Option --hex fehlt.";
  } else {
    for (const Nur& r : regeln)
      if (hat(r.option) && !r.erlaubt) {
        fehler = std::string("Die Option ") + r.option + " gilt nur für " + r.fuer + ".";
        break;
      }
  }
  if (!fehler.empty()) return std::nullopt;
  return a;
}

// "operation" is null because the arguments that would name it were refused; the exit code is
// exit_aufruf (64).
void aufruffehler_json(const std::string& fehler) {
  json_zeile(stdout, JsonObjekt()
                         .text("event", "end")
                         .null("operation")
                         .zahl("exit_code", static_cast<int64_t>(exit_aufruf))
                         .text("text", fehler));
}

// Station and record runs take their own paths. Only program, verify, erase-all and
// read-optionbytes go through the steps below.
int ausfuehren(const Auftrag& auftrag) {
  if (auftrag.operation == Operation::Station) return station_ausfuehren(auftrag);
  if (auftrag.operation == Operation::Liste) return liste_ausfuehren(auftrag);

  const auto start = Uhr::now();
  Ausgaben aus(auftrag);
  Konsole& konsole = aus.konsole;
  double laden_s = 0, lauf_s = 0;
  // Worked out before anything runs, so the final object names the port even when the hex file or
  // the port fails.
  std::string port_name = !auftrag.geraet.empty()
                              ? auftrag.geraet
                              : QtSerialPort::devicePathForPort(auftrag.portnummer).toStdString();
  // The final object: what ran, on which port, and how it ended.
  auto beenden = [&](int code, std::optional<int> ergebnis, const std::string& text) {
    JsonObjekt o = ende_objekt(auftrag, code, text);
    o.text("port", port_name)
        .text("controller", stm32_controller_names[stm32.controller])
        .text_oder_null("hex", auftrag.hexdatei.empty()
                                   ? std::nullopt
                                   : std::optional<std::string>(auftrag.hexdatei))
        .text_oder_null("crc", stm32.hexdatei_eingelesen
                                   ? std::optional<std::string>(hex32(stm32.checksumme))
                                   : std::nullopt)
        .zahl_oder_null("result", ergebnis ? std::optional<int64_t>(*ergebnis) : std::nullopt)
        .objekt("durations", JsonObjekt()
                                 .bruch("load_s", laden_s)
                                 .bruch("run_s", lauf_s)
                                 .bruch("total_s", sekunden_seit(start)));
    aus.ende(o);
    return code;
  };

  // The reset comes before the controller and hex file are set, so nothing from an earlier run
  // remains in the shared stm32 record.
  stm32_zuruecksetzen();
  stm32.controller = static_cast<uint8_t>(auftrag.controller);
  if (!auftrag.hexdatei.empty()) {
    const auto laden = Uhr::now();
    stm32.hexdatei = auftrag.hexdatei;
    try {
      const int geladen = hexdatei_lesen(auftrag.hexdatei, stm32);
      laden_s = sekunden_seit(laden);
      if (geladen != err_ok) {
        // Shows the loader's own messages from protocol.log first, then the general hex-file text,
        // which becomes the final text.
        for (const auto& meldung : ladefehler_aus_protokoll()) aus.fehler(meldung);
        aus.fehler(std::string(fehlertext(err_hexdatei)));
        return beenden(-err_hexdatei, err_hexdatei, aus.letzter_fehler);
      }
    } catch (const HexdateiFehler& e) {
      laden_s = sekunden_seit(laden);
      aus.fehler(e.what());
      // Kept before the next fehler call overwrites letzter_fehler, so the final object reports
      // the loader's reason and not the general text.
      const std::string grund = e.what();
      aus.fehler(std::string(fehlertext(err_hexdatei)));
      return beenden(-err_hexdatei, err_hexdatei, grund);
    }
    konsole.status_ausgeben("Hexdatei " + auftrag.hexdatei + " gelesen, CRC32-Checksumme = 0x" +
                            LongToHex(stm32.checksumme) + ".");
  }
  // The option-byte values are set before the port opens; only the program operation writes them.
  optionbytes_vorbelegen(stm32, auftrag.ausleseschutz);

  QtSerialPort port;
  bool offen = false;
  std::string name;
  // A port number is opened through the serial layer. A device path is opened directly first, and
  // rs232_open runs only if that open succeeded.
  if (auftrag.portnummer > 0) {
    name = "Port " + std::to_string(auftrag.portnummer) + " (" + port_name + ")";
    rs232_set_port(&port);
    rs232_portnummer = auftrag.portnummer;
    offen = rs232_open() == rs232_ok;
  } else {
    name = auftrag.geraet;
    offen = port.openDevice(QString::fromStdString(auftrag.geraet));
    // Installed open, the serial layer keeps it and sets the idle line.
    rs232_set_port(&port);
    if (offen) offen = rs232_open() == rs232_ok;
  }
  // On failure the installed port is removed before returning, and "result" stays null because
  // nothing was run.
  if (!offen) {
    aus.fehler(name + " kann nicht geöffnet werden: " + port.errorText());
    rs232_set_port(nullptr);
    return beenden(exit_port, std::nullopt, aus.letzter_fehler);
  }
  // The operations run at 115200 baud with even parity. After the run, the line is put back to
  // 9600 8N1 before the port is closed.
  rs232_mode_115200_8e1();

  const auto lauf = Uhr::now();
  int ergebnis = err_ok;
  switch (auftrag.operation) {
    case Operation::Programmieren:
      ergebnis = stm32_programmieren(konsole, konsole.programmieren(), konsole.vergleichen());
      break;
    case Operation::Vergleichen:
      ergebnis = stm32_verify(konsole, konsole.vergleichen());
      break;
    case Operation::Loeschen:
      ergebnis = stm32_erase_all(konsole);
      break;
    case Operation::OptionbytesLesen:
      ergebnis = optionbytes_lesen(konsole);
      break;
    // Both returned near the top of this function; they are listed so the switch covers every
    // enumerator.
    case Operation::Station:
    case Operation::Liste:
      break;
  }
  // The run time covers only the operation, not loading the hex file or opening the port.
  lauf_s = sekunden_seit(lauf);
  konsole.balken_beenden();
  rs232_mode_9600_8n1();
  rs232_close();
  rs232_set_port(nullptr);
  // The engine's codes are 0 and -1 .. -8.
  return beenden(ergebnis < 0 ? -ergebnis : 0, ergebnis, std::string(fehlertext(ergebnis)));
}

}  // namespace quva::flasher
