#pragma once
// The file services the test station needs from the operating system: where
// the running program's file lies, reading a whole file, replacing a file so
// that it is either the old or the new content (never a part), checking ahead
// that a file could be replaced, appending to a file that is never rewritten
// (the production record), an exclusive lock between programs, the
// computer's name and local time that the record's lines carry, and the
// folders an installed program keeps its files in.
//
// Paths are UTF-8 text on every system. Texts of failures are German and
// name the reason, for the memo and the error box.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quva::datei {

class DateiFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Full path of the running program's file. Throws DateiFehler.
std::string programmpfad();

// Reads the whole file into `inhalt`. False when the file does not exist;
// throws DateiFehler when it exists but cannot be read.
bool lesen(const std::string& pfad, std::string& inhalt);

// Empty when `pfad` can be replaced right now, else the reason. A file marked
// read-only counts as not replaceable on every system, whoever runs the
// program (Windows refuses to replace it; elsewhere the marking is honoured
// alike); the folder must exist and take a new file.
std::string ersetzbar(const std::string& pfad);

// Replaces (or creates) `pfad` with `inhalt`: the content goes into a
// temporary file in the same folder, is flushed to the disk, and the
// temporary file is then renamed over `pfad`. A failure at any point (a full
// disk, a crash) leaves the old file as it was. A file marked read-only is
// refused as ersetzbar() says. Throws DateiFehler.
void ersetzen(const std::string& pfad, std::string_view inhalt);

// ---- where the program keeps its files -------------------------------------
//
// Started from a build folder, the program keeps its settings file beside
// itself and works in the current directory. Installed, it cannot: the
// program's folder is not the user's to write, and a desktop launcher starts
// it in the home folder. It then works in a folder of the user's own.

// True when the program at `programmpfad` counts as installed: its folder
// does not take a new file for this user, or it is a system folder of
// programs (/usr/bin, /usr/local/bin, ...), where not even root should leave
// files the package manager does not know of.
bool installiert(const std::string& programmpfad);

// The user's working folder of an installed program: $XDG_DATA_HOME/quva,
// by default ~/.local/share/quva (Windows: %LOCALAPPDATA%\quva). The logo,
// the hex files, protokoll.log, progstatus.txt and the saved charts live
// there. Throws DateiFehler when neither the variable nor a home folder is
// known.
std::string arbeitsordner();

// The folder of the settings file of an installed program:
// $XDG_CONFIG_HOME/quva, by default ~/.config/quva (Windows:
// %APPDATA%\quva). Throws DateiFehler like arbeitsordner().
std::string einstellungsordner();

// The same two rules on given values of the variable and of the home folder
// (for tests). A variable that is empty or not an absolute path counts as
// unset, as the XDG base directories say.
std::string benutzerordner(std::string_view variable, std::string_view home,
                           std::string_view unter_home);

// Where an installed program finds the files a new working folder starts
// with: <prefix>/share/quva for a program in <prefix>/bin (Windows:
// share\quva in the program's folder).
std::string vorlagenordner(const std::string& programmpfad);

// Makes `pfad` and any missing parent folders; new folders are the user's
// alone (0700). Throws DateiFehler naming the folder that could not be made.
void ordner_anlegen(const std::string& pfad);

// Copies every file of `vorlagen` that `ordner` does not have yet into
// `ordner` and returns their names; a file the user already has is never
// touched. A missing `vorlagen` folder copies nothing. Throws DateiFehler.
std::vector<std::string> fehlende_kopieren(const std::string& vorlagen, const std::string& ordner);

// Appends `inhalt` at the end of `pfad` (made when missing) and returns only
// once it is on the disk (fsync), so a line written before a detector is
// flashed survives a crash or a power cut. A file marked read-only is refused
// as ersetzbar() says. Throws DateiFehler.
void anhaengen(const std::string& pfad, std::string_view inhalt);

// Empty when anhaengen() on `pfad` can work right now, else the reason: an
// existing file must not be marked read-only and must open for writing; a
// missing one needs a folder that takes a new file.
std::string anhaengbar(const std::string& pfad);

// Size and time of the last change of a file, to tell whether it changed.
struct Dateistand {
  bool vorhanden = false;
  uint64_t groesse = 0;
  int64_t geaendert_ns = 0;  // last modification, nanoseconds of the system's clock
};
// Throws DateiFehler when the file exists but cannot be looked at.
Dateistand stand(const std::string& pfad);

// Reads the file from byte `ab` to its end into `inhalt` (empty when the file
// is shorter). False when the file does not exist; throws DateiFehler.
bool lesen_ab(const std::string& pfad, uint64_t ab, std::string& inhalt);

// The computer's network name ("" when the system does not say).
std::string rechnername();

// The current local time in ISO 8601 with its offset from UTC, to the second:
// "2026-03-29T03:00:05+02:00".
std::string ortszeit_iso8601();

// An exclusive lock on "<pfad>.lock" (the lock file is made when missing and
// kept afterwards). It is held until freigeben() or the destructor; a second
// holder, whether in another program or in this one, is refused. The system
// drops the lock when the program ends, also when it crashes.
class Sperre {
 public:
  enum class Ergebnis { gesperrt, belegt, fehler };

  Sperre() = default;
  Sperre(const Sperre&) = delete;
  Sperre& operator=(const Sperre&) = delete;
  ~Sperre() { freigeben(); }

  // Takes the lock without waiting: gesperrt, belegt (someone else holds it)
  // or fehler (the lock file cannot be made or opened; see fehlertext()).
  Ergebnis sperren(const std::string& pfad);
  void freigeben();
  bool gehalten() const { return gehalten_; }
  const std::string& fehlertext() const { return fehlertext_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool gehalten_ = false;
  std::string fehlertext_;
};

}  // namespace quva::datei
