#pragma once
// The test station: its settings file next to the program (serial port,
// station number, last serial number issued), the stamping of the next serial
// number into the firmware image, and the "Programmieren" sequence that loads
// "QUVA-1V0.hex", stamps the number and flashes it through the programmer
// window in automatic mode.
//
// No window system here: the memo, the programmer window and the error box
// come in through the small interfaces below. Texts are UTF-8.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "programmer/stm32prog.h"
#include "teststation/produktionsliste.h"

namespace quva {

// ---- state -----------------------------------------------------------------

// The station's values as last read from the settings file (the serial port
// number lives in the serial layer, rs232_portnummer).
struct ty_pruefstation {
  int32_t pruefplatz = 0;            // station number; only 0..15 can issue a number
  uint32_t letzte_seriennummer = 0;  // the last serial number issued
};
// The one program-wide instance (0 and 0 at program start).
extern ty_pruefstation pruefstation;
// Puts the instance back into its program-start state (used by tests).
void pruefstation_zuruecksetzen();

// Name of the firmware file that "Programmieren" loads (working directory).
inline constexpr const char* pruef_hexdatei = "QUVA-1V0.hex";
// Index in the image (device address 0x0800FFF0) of the serial number.
constexpr uint32_t seriennummer_index = 0xFFF0;

// ---- settings file ---------------------------------------------------------

// A settings file that exists but cannot be read, or cannot be written.
class IniFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file's full name: the program file's name with "ini" in place
// of its extension ".exe", or with ".ini" added where it has none (Linux).
// An installed program (datei::installiert) keeps that file name in the
// user's settings folder (datei::einstellungsordner, made when missing)
// instead of beside itself. The lock file and the production record lie
// beside whatever this returns. Throws IniFehler.
std::string ini_dateiname();
// The name beside a given program path.
std::string ini_dateiname_fuer(const std::string& programmpfad);

// Where the settings file is and why, for the debug window. Only the chosen
// file is ever read or written; a file in the other place is not.
struct IniOrt {
  std::string datei;         // what ini_dateiname() returns
  bool installiert = false;  // true: in the user's settings folder
  std::string andere;        // the other place's file when one lies there, else empty
};
IniOrt ini_ort();
// The same rule on given values; `existiert` tells whether a file is there.
IniOrt ini_ort_fuer(const std::string& programmpfad, bool installiert,
                    const std::string& einstellungsordner,
                    bool (*existiert)(const std::string& pfad));

// Reads "Comport" (into rs232_portnummer), "Prüfplatz" and
// "LetzteSeriennummer" (into pruefstation); a missing file or entry gives the
// defaults 1, 1 and 0x80000000. The file may be UTF-8 or Windows-1252.
// Throws IniFehler when the file exists but cannot be read.
void ini_lesen(const std::string& dateiname);
// Sets the three entries from the current values and replaces the file
// atomically, keeping every other line as it was and the file's encoding
// (a new file is UTF-8). Throws IniFehler.
void ini_schreiben(const std::string& dateiname);

// ---- memo ------------------------------------------------------------------

// Where pruef_meldung() puts its lines: the test window's memo.
class ZeilenSink {
 public:
  virtual ~ZeilenSink() = default;
  virtual void zeile_anhaengen(const std::string& zeile) = 0;
};
// Installs the memo (nullptr: lines go nowhere). The caller keeps ownership.
void pruef_meldung_ziel(ZeilenSink* ziel);
// Appends `text` as a new last line of the memo.
void pruef_meldung(const std::string& text);

// ---- "Programmieren" -------------------------------------------------------

// Shows the programmer window modally in automatic mode over the test window;
// returns when it has closed itself. The run's result is in stm32.fehlercode.
class ProgrammierFenster {
 public:
  virtual ~ProgrammierFenster() = default;
  virtual void zeigen() = 0;
};

// The error box of the window system, for failures that end the sequence.
class FehlerBericht {
 public:
  virtual ~FehlerBericht() = default;
  virtual void fehler_melden(const std::string& text) = 0;
};

// How a "Programmieren" ended.
enum class ProgrammierErgebnis {
  programmiert,          // the programmer window ran; the number is issued
  belegt,                // another program is running "Programmieren" on the same file
  nicht_schreibbar,      // the settings file cannot be replaced or the production
                         // record cannot be appended to or read: nothing done
  nummer_in_liste,       // the next number is in the production record already
  einstellungsfehler,    // the settings file cannot be read: nothing done
  hexdatei_abgebrochen,  // the hex load failed with a raised failure
  hexdatei_fehlerhaft,   // the hex file has a bad line: nothing programmed
  seriennummer_fehler,   // the number does not belong to this station
  port_fehler,           // the serial port did not open: no window
  schreibfehler,         // the run happened, but the final write failed
};

// What a "Programmieren" did, for callers that report it beyond the memo
// (the command-line station).
struct ProgrammierDaten {
  std::string hexdatei = pruef_hexdatei;  // in: the firmware file to load
  std::string liste;                      // the production record's path
  std::optional<uint32_t> seriennummer;   // the number issued, or refused as on record
  bool vergeben = false;                  // the number went on record
  std::optional<uint32_t> hoechste;       // the record's highest number of this station
  uint32_t checksumme_gestempelt = 0;     // CRC-32 of the image as flashed
  double sekunden = 0;                    // from "vergeben" to "ergebnis"
  // Called after each line appended to the record.
  std::function<void(const ProduktionsEintrag&)> eingetragen;
};

// The sequence behind "Programmieren" on the settings file `ini`; the memo
// through pruef_meldung(), the production record beside `ini`
// (produktionsliste_fuer). Never throws: failures go to `fehler`.
ProgrammierErgebnis programmieren(const std::string& ini, ProgrammierFenster& fenster,
                                  FehlerBericht& fehler, ProgrammierDaten* daten = nullptr);

// The programmer's automatic run without a window (the command-line
// station): the line to 115200 8E1, the program-and-verify sequence with its
// log and bars, its result line, the result in stm32.fehlercode.
class FensterloserLauf final : public ProgrammierFenster {
 public:
  FensterloserLauf(StatusSink& log, ProgressSink& programmieren, ProgressSink& vergleichen)
      : log_(log), programmieren_(programmieren), vergleichen_(vergleichen) {}
  void zeigen() override;

 private:
  StatusSink& log_;
  ProgressSink& programmieren_;
  ProgressSink& vergleichen_;
};
// The same on ini_dateiname().
ProgrammierErgebnis programmieren(ProgrammierFenster& fenster, FehlerBericht& fehler);

}  // namespace quva
