#include "platform/schriften/schriftdateien.h"

#include <filesystem>
#include <system_error>

namespace quva::schriften {

namespace {

// Wine's Tahoma (regular and bold) and MS Sans Serif. The other files of the
// folder are Wine's own system faces, which no window asks for.
constexpr const char* dateinamen[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};

}  // namespace

std::vector<std::string> fensterschrift_dateien(const std::vector<std::string>& ordner) {
  std::vector<std::string> gefunden;
  for (const char* name : dateinamen) {
    for (const std::string& o : ordner) {
      std::error_code fehler;
      const std::filesystem::path pfad = std::filesystem::path(o) / name;
      // The first folder that has the file wins: one copy of each face.
      if (std::filesystem::is_regular_file(pfad, fehler)) {
        gefunden.push_back(pfad.string());
        break;
      }
    }
  }
  return gefunden;
}

std::vector<std::string> fensterschrift_dateien() {
#ifdef _WIN32
  return {};
#else
  // Debian and its derivatives (fonts-wine), then a Wine built from source.
  return fensterschrift_dateien({"/usr/share/wine/fonts", "/usr/local/share/wine/fonts"});
#endif
}

}  // namespace quva::schriften
