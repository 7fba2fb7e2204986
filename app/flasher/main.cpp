// quva-flash: program, verify, erase or read the option bytes of the
// detector's STM32 over its serial bootloader; see flasher.h and the README.
//
// Installed (datei::installiert), quva-flash writes its load log
// protokoll.log into the user's working folder, as the windows program does,
// not into whatever directory a script started it in; the hex file and a
// relative device path are taken from the start directory all the same.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/flasher/flasher.h"
#include "platform/datei/datei.h"
#include "platform/version/programmdatei.h"

namespace {

namespace fs = std::filesystem;

std::string absolut(const std::string& pfad) {
  std::error_code fehler;
  const fs::path p = fs::absolute(fs::path(std::u8string(pfad.begin(), pfad.end())), fehler);
  if (fehler) return pfad;
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Into the working folder of an installed program; a message on standard
// error when that fails (the log then goes into the current directory).
void arbeitsordner_einrichten(quva::flasher::Auftrag& auftrag) {
  try {
    const std::string programm = quva::datei::programmpfad();
    if (!quva::datei::installiert(programm)) return;
    const std::string ordner = quva::datei::arbeitsordner();
    quva::datei::ordner_anlegen(ordner);
    if (!auftrag.hexdatei.empty()) auftrag.hexdatei = absolut(auftrag.hexdatei);
    // Qt reads a name without a folder as one in /dev; only a path that
    // starts with a folder of its own is relative to here.
    if (auftrag.geraet.starts_with("./") || auftrag.geraet.starts_with("../"))
      auftrag.geraet = absolut(auftrag.geraet);
    std::error_code fehler;
    fs::current_path(fs::path(std::u8string(ordner.begin(), ordner.end())), fehler);
    if (fehler)
      std::fprintf(stderr,
                   "quva-flash: In den Arbeitsordner %s kann nicht gewechselt werden: %s.\n",
                   ordner.c_str(), fehler.message().c_str());
  } catch (const quva::datei::DateiFehler& fehler) {
    std::fprintf(stderr, "quva-flash: %s\n", fehler.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> argumente(argv + 1, argv + argc);
  for (const std::string& arg : argumente) {
    if (arg == "--version") {
      try {
        std::printf("quva-flash %s\n", quva::versionsnummer_lesen().c_str());
        return 0;
      } catch (const std::exception& fehler) {
        std::fprintf(stderr, "quva-flash: %s\n", fehler.what());
        return 1;
      }
    }
  }
  std::string fehler;
  auto auftrag = quva::flasher::auftrag_lesen(argumente, fehler);
  if (!auftrag) {
    if (fehler.empty()) {
      std::fputs(quva::flasher::aufruf_text().c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "quva-flash: %s\n\n%s", fehler.c_str(),
                 quva::flasher::aufruf_text().c_str());
    // A script that asked for JSON gets its final line here as well.
    if (std::find(argumente.begin(), argumente.end(), "--json") != argumente.end())
      quva::flasher::aufruffehler_json(fehler);
    return quva::flasher::exit_aufruf;
  }
  arbeitsordner_einrichten(*auftrag);
  QCoreApplication app(argc, argv);
  return quva::flasher::ausfuehren(*auftrag);
}
