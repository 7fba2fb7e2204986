#pragma once
// quva-flash: the bootloader engine from the command line, for production
// lines that script their flashing. One operation per call on one port; the
// runs' log lines go to standard output, the exit code is 0 or the engine's
// error code made positive (1..8), so a script can tell the failure class.
// "station" runs the test station's "Programmieren" (same code as the test
// window), "record" looks units up in the production record. With --json the
// standard output carries one JSON object per line (progress, record lines,
// a final object) and the human lines go to standard error.

#include <optional>
#include <string>
#include <vector>

namespace quva::flasher {

enum class Operation { Programmieren, Vergleichen, Loeschen, OptionbytesLesen, Station, Liste };

struct Auftrag {
  Operation operation = Operation::Programmieren;
  int portnummer = 0;                    // 1-based; 0 when a device path is given (or none)
  std::string geraet;                    // device path (a pty, /dev/ttyUSB0, COM3)
  std::string hexdatei;                  // program, verify, station
  int controller = 0;                    // row of the controller table
  bool ausleseschutz = true;             // program: set the readout protection
  bool json = false;                     // JSON lines on standard output
  std::string ini;                       // station, record: the settings file ("" the program's)
  std::optional<uint32_t> seriennummer;  // record: only this unit
  std::optional<int> pruefplatz;         // record: only this station
  std::string seit;                      // record: only lines from this time on
};

// Exit codes besides 0 and the engine's 1..8 (sysexits where one fits).
constexpr int exit_aufruf = 64;             // bad arguments (EX_USAGE)
constexpr int exit_nummer_in_liste = 65;    // station: the number is in the record already
constexpr int exit_liste_fehlt = 66;        // record: no record, or it cannot be read
constexpr int exit_nicht_schreibbar = 73;   // station: settings file or record not writable
constexpr int exit_port = 74;               // the port cannot be opened (EX_IOERR)
constexpr int exit_belegt = 75;             // station: another program runs it on that file
constexpr int exit_platz_passt_nicht = 78;  // station: station does not fit the last number
constexpr int exit_keine_zeile = 1;         // record: no line matches

// The usage text.
std::string aufruf_text();

// Reads the arguments (without the program name). On a bad argument returns
// nothing and puts the reason into `fehler`; `--help` also returns nothing
// with `fehler` empty.
std::optional<Auftrag> auftrag_lesen(const std::vector<std::string>& argumente,
                                     std::string& fehler);

// The final JSON line of a call refused for its arguments (when they ask for
// --json).
void aufruffehler_json(const std::string& fehler);

// Carries the operation out; returns the exit code. Needs a Qt core
// application (the serial port waits in its event loop).
int ausfuehren(const Auftrag& auftrag);

}  // namespace quva::flasher
