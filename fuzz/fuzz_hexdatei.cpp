// Feeds arbitrary bytes as a hex file to the loader, in a directory of its
// own. Checks the loader's contract, not just that it survives: the result is
// 0 or -8 and left in fehlercode, or HexdateiFehler is thrown (no other
// exception); a failed load keeps the old checksum and reads as not loaded; a
// good load has a line starting with ':', only hex digits after each start
// code, and the CRC of the image it left.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_port.h"
#include "programmer/stm32prog.h"

namespace {

using namespace quva;

bool ist_hexziffer(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every line of a loaded file: start code, then hex digits only; at least
// one line with ':'.
bool sieht_aus_wie_intel_hex(const uint8_t* d, std::size_t n) {
  std::size_t i = (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) ? 3 : 0;
  bool doppelpunkt = false;
  while (i < n) {
    const std::size_t start = i;
    while (i < n && d[i] != '\r' && d[i] != '\n') ++i;
    if (i > start) {
      doppelpunkt |= d[start] == ':';
      for (std::size_t k = start + 1; k < i; ++k) {
        if (!ist_hexziffer(d[k])) return false;
      }
    }
    if (i < n && d[i] == '\r') ++i;
    if (i < n && d[i] == '\n') ++i;
  }
  return doppelpunkt;
}

}  // namespace

namespace {

char verzeichnis[] = "/tmp/quva_fuzz_hex_XXXXXX";

void aufraeumen() {
  std::remove("f.hex");
  std::remove("protokoll.log");
  if (::chdir("/") == 0) ::rmdir(verzeichnis);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(verzeichnis) == nullptr || ::chdir(verzeichnis) != 0) std::abort();
  std::atexit(aufraeumen);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (std::FILE* f = std::fopen("f.hex", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  stm32.controller = 0;
  stm32.checksumme = 0x5A5A5A5A;
  stm32.hexdatei_eingelesen = true;
  stm32.fehlercode = 1;
  int r = 1;
  bool geworfen = false;
  try {
    r = hexdatei_lesen("f.hex", stm32);
  } catch (const HexdateiFehler&) {
    geworfen = true;
  }
  if (geworfen || r != err_ok) {
    FUZZ_CHECK(geworfen || r == err_hexdatei);
    FUZZ_CHECK(stm32.fehlercode == err_hexdatei);
    FUZZ_CHECK(!stm32.hexdatei_eingelesen);
    FUZZ_CHECK(stm32.checksumme == 0x5A5A5A5A);
  } else {
    FUZZ_CHECK(stm32.fehlercode == err_ok);
    FUZZ_CHECK(stm32.hexdatei_eingelesen);
    FUZZ_CHECK(stm32.checksumme == crc32_mpeg2(stm32.flash.data(), stm32_flash_size(stm32)));
    FUZZ_CHECK(sieht_aus_wie_intel_hex(data, size));
  }
  return 0;
}
