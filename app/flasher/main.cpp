// quva-flash: program, verify, erase or read the option bytes of the
// detector's STM32 over its serial bootloader; see flasher.h and the README.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "app/flasher/flasher.h"

int main(int argc, char** argv) {
  std::vector<std::string> argumente(argv + 1, argv + argc);
  std::string fehler;
  const auto auftrag = quva::flasher::auftrag_lesen(argumente, fehler);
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
  QCoreApplication app(argc, argv);
  return quva::flasher::ausfuehren(*auftrag);
}
