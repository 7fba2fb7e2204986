// Serves a simulated STM32 bootloader on a pseudo-terminal and prints the
// slave's path, so that the programmer or stm32flash can be tried by hand:
//   quva_bootloader_pty [--controller 0..3] [--latency-us N] [--protected]
//                       [--link PATH] [--single-bytes] [--flash-out FILE] | --version
//   stm32flash -m 8n1 -b 115200 -w image.bin -v <printed path>
// --flash-out writes the simulated flash (then the 16 option bytes) to FILE
// when the server ends, so a client's run can be checked against it.
// --single-bytes writes every answer byte on its own when it is due, as a
// native UART delivers them (default: back-to-back bytes in small packets, as
// a USB adapter does). Runs until interrupted (Ctrl+C); then prints the simulator's counters.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/version/programmdatei.h"
#include "sim/bootloader_pty/pty_server.h"

namespace {

// The name it was installed under (quva-bootloader-sim) or built as.
std::string name() { return quva::programmname(quva::programmdatei()); }

int usage() {
  std::fprintf(stderr,
               "Aufruf: %s [--controller 0..3] [--latency-us N] "
               "[--protected] [--link PFAD] [--single-bytes] [--flash-out DATEI] | --version\n",
               name().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int controller = 0;
  long latencyUs = 0;
  bool protectedFlash = false;
  std::string link, flashOut;
  quva::sim::BootloaderPtyServer::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--version") {
      std::printf("%s %s\n", name().c_str(), QUVA_VERSION);
      return 0;
    } else if (arg == "--controller" && hasValue) {
      controller = std::atoi(argv[++i]);
      if (controller < 0 || controller > 3) return usage();
    } else if (arg == "--latency-us" && hasValue) {
      latencyUs = std::atol(argv[++i]);
      if (latencyUs < 0) return usage();
    } else if (arg == "--link" && hasValue) {
      link = argv[++i];
    } else if (arg == "--flash-out" && hasValue) {
      flashOut = argv[++i];
    } else if (arg == "--single-bytes") {
      options.singleBytes = true;
    } else if (arg == "--protected") {
      protectedFlash = true;
    } else {
      return usage();
    }
  }

  // The signals are taken with sigwait; the server thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  quva::sim::BootloaderTiming timing;
  timing.adapter_latency = std::chrono::microseconds(latencyUs);
  quva::sim::BootloaderModel model(controller, timing);
  model.setReadoutProtection(protectedFlash);
  quva::sim::BootloaderPtyServer server(model, options);
  if (!server.start()) {
    std::fprintf(stderr, "%s\n", server.errorText().c_str());
    return 1;
  }
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(server.slavePath().c_str(), link.c_str()) != 0) {
      std::fprintf(stderr, "%s: %s\n", link.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::printf("%s\n", server.slavePath().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  if (!link.empty()) ::unlink(link.c_str());
  if (!flashOut.empty()) {
    std::ofstream aus(flashOut, std::ios::binary | std::ios::trunc);
    aus.write(reinterpret_cast<const char*>(model.flash().data()),
              static_cast<std::streamsize>(model.flash().size()));
    aus.write(reinterpret_cast<const char*>(model.optionBytes().data()),
              static_cast<std::streamsize>(model.optionBytes().size()));
    if (!aus.flush()) {
      std::fprintf(stderr, "%s: %s\n", flashOut.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::fprintf(stderr,
               "Bytes empfangen: %llu, gesendet: %llu, Leitungszeit: %.3f s, Gerätezeit: %.3f s\n",
               static_cast<unsigned long long>(model.bytesIn()),
               static_cast<unsigned long long>(model.bytesOut()),
               std::chrono::duration<double>(model.wireTime()).count(),
               std::chrono::duration<double>(model.deviceTime()).count());
  return 0;
}
