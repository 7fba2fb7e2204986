// The folders of an installed program: the decision whether it is installed,
// the user's working and settings folders, and the start of a new working
// folder from the files the package brings.

#include <filesystem>
#include <system_error>

#include "platform/datei/datei.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace quva::datei {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text; std::filesystem would read a narrow string in the
// ANSI code page on Windows.
fs::path als_pfad(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string als_text(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::string grund_von(const std::error_code& e) {
  switch (static_cast<std::errc>(e.value())) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "der Zugriff wurde verweigert";
    case std::errc::read_only_file_system:
      return "der Datenträger ist schreibgeschützt";
    case std::errc::no_space_on_device:
      return "der Datenträger ist voll";
    case std::errc::not_a_directory:
    case std::errc::file_exists:
      return "an seiner Stelle steht eine Datei";
    default:
      return e.message();
  }
}

#ifdef _WIN32
std::string umgebung(const wchar_t* name) {
  const wchar_t* w = _wgetenv(name);
  if (w == nullptr) return {};
  return als_text(fs::path(std::wstring(w)));
}
#else
std::string umgebung(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string home() {
  std::string h = umgebung("HOME");
  if (h.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
      h = pw->pw_dir;
  }
  return h;
}
#endif

}  // namespace

std::string benutzerordner(std::string_view variable, std::string_view home,
                           std::string_view unter_home) {
  if (!variable.empty() && als_pfad(variable).is_absolute())
    return als_text(als_pfad(variable) / "quva");
  if (!home.empty() && als_pfad(home).is_absolute())
    return als_text(als_pfad(home) / als_pfad(unter_home) / "quva");
  throw DateiFehler(
      "Der Ordner für die Dateien des Programms ist nicht zu ermitteln: es ist kein "
      "Benutzerordner bekannt.");
}

#ifdef _WIN32

bool installiert(const std::string& programmpfad) {
  // A trial file shows what the access rules of the folder allow.
  const fs::path ordner = als_pfad(programmpfad).parent_path();
  wchar_t puffer[MAX_PATH + 16];
  if (GetTempFileNameW(ordner.wstring().c_str(), L"qv", 0, puffer) == 0) return true;
  DeleteFileW(puffer);
  return false;
}

std::string arbeitsordner() { return benutzerordner(umgebung(L"LOCALAPPDATA"), {}, {}); }
std::string einstellungsordner() { return benutzerordner(umgebung(L"APPDATA"), {}, {}); }

std::string vorlagenordner(const std::string& programmpfad) {
  // Not the program's folder itself: its DLLs are no files of the user's.
  return als_text(als_pfad(programmpfad).parent_path() / "share" / "quva");
}

#else

bool installiert(const std::string& programmpfad) {
  const std::string ordner = als_text(als_pfad(programmpfad).parent_path());
  for (const char* system : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin",
                             "/sbin", "/usr/games"})
    if (ordner == system) return true;
  return ::access(ordner.empty() ? "." : ordner.c_str(), W_OK) != 0;
}

std::string arbeitsordner() {
  return benutzerordner(umgebung("XDG_DATA_HOME"), home(), ".local/share");
}
std::string einstellungsordner() {
  return benutzerordner(umgebung("XDG_CONFIG_HOME"), home(), ".config");
}

std::string vorlagenordner(const std::string& programmpfad) {
  return als_text(als_pfad(programmpfad).parent_path().parent_path() / "share" / "quva");
}

#endif

void ordner_anlegen(const std::string& pfad) {
  // The missing folders from the outermost in, so each new one can be made
  // the user's alone before anything goes into it.
  std::vector<fs::path> fehlend;
  std::error_code e;
  for (fs::path p = als_pfad(pfad); !p.empty() && !fs::exists(p, e); p = p.parent_path()) {
    fehlend.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = fehlend.rbegin(); it != fehlend.rend(); ++it) {
    if (!fs::create_directory(*it, e) && e)
      throw DateiFehler("Der Ordner " + als_text(*it) +
                        " kann nicht angelegt werden: " + grund_von(e) + ".");
#ifndef _WIN32
    ::chmod(it->c_str(), 0700);
#endif
  }
  if (!fs::is_directory(als_pfad(pfad), e))
    throw DateiFehler("Der Ordner " + pfad +
                      " kann nicht angelegt werden: an seiner Stelle steht eine Datei.");
}

std::vector<std::string> fehlende_kopieren(const std::string& vorlagen, const std::string& ordner) {
  std::vector<std::string> kopiert;
  std::error_code e;
  fs::directory_iterator it(als_pfad(vorlagen), e);
  if (e) return kopiert;
  for (const fs::directory_entry& eintrag : it) {
    if (!eintrag.is_regular_file(e)) continue;
    const fs::path ziel = als_pfad(ordner) / eintrag.path().filename();
    // A file of that name, even a broken link, is the user's and stays.
    if (fs::exists(fs::symlink_status(ziel, e))) continue;
    if (!fs::copy_file(eintrag.path(), ziel, fs::copy_options::skip_existing, e) && e)
      throw DateiFehler("Die Datei " + als_text(ziel) +
                        " kann nicht angelegt werden: " + grund_von(e) + ".");
    kopiert.push_back(als_text(eintrag.path().filename()));
  }
  return kopiert;
}

}  // namespace quva::datei
