#pragma once
// quva-flash: the bootloader engine from the command line, for production
// lines that script their flashing. One operation per call on one port; the
// runs' log lines go to standard output, the exit code is 0 or the engine's
// error code made positive (1..8), so a script can tell the failure class.

#include <optional>
#include <string>
#include <vector>

namespace quva::flasher {

enum class Operation { Programmieren, Vergleichen, Loeschen, OptionbytesLesen };

struct Auftrag {
  Operation operation = Operation::Programmieren;
  int portnummer = 0;         // 1-based; 0 when a device path is given
  std::string geraet;         // device path (a pty, /dev/ttyUSB0, COM3)
  std::string hexdatei;       // program and verify
  int controller = 0;         // row of the controller table
  bool ausleseschutz = true;  // program: set the readout protection
};

// Exit codes besides 0 and the engine's 1..8.
constexpr int exit_aufruf = 64;  // bad arguments (sysexits EX_USAGE)
constexpr int exit_port = 74;    // the port cannot be opened (EX_IOERR)

// The usage text.
std::string aufruf_text();

// Reads the arguments (without the program name). On a bad argument returns
// nothing and puts the reason into `fehler`; `--help` also returns nothing
// with `fehler` empty.
std::optional<Auftrag> auftrag_lesen(const std::vector<std::string>& argumente,
                                     std::string& fehler);

// Carries the operation out; returns the exit code. Needs a Qt core
// application (the serial port waits in its event loop).
int ausfuehren(const Auftrag& auftrag);

}  // namespace quva::flasher
