// Whole programming, verify and erase-all runs against a device whose
// answers come from the fuzz input (see fuzz_port.h), on a virtual clock.
// The first byte chooses the run, the controller kind and the readout
// protection, the second how many 256-byte blocks of the image hold data.
// Checks: the result is 0 or a code of the table (0 .. -8); success ends with
// the run's banner and failure with the closing text of its code and never
// the banner; a successful programming or verify run read back exactly the
// image; a successful erase-all sent the erase of the controller's family;
// no wait for a byte took longer than its 1000 ms.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_port.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"

namespace {

using namespace quva;
using fuzz::FuzzPort;

struct Memo final : StatusSink {
  std::vector<std::string> zeilen;
  void status_ausgeben(const std::string& z) override { zeilen.push_back(z); }
};

bool enthaelt(const std::vector<uint8_t>& v, std::initializer_list<uint8_t> folge) {
  return std::search(v.begin(), v.end(), folge.begin(), folge.end()) != v.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, std::size_t n) {
  if (n < 2) return 0;
  const int lauf = (d[0] & 3) % 3;
  stm32_zuruecksetzen();
  stm32.controller = static_cast<uint8_t>((d[0] >> 2) & 3);
  stm32.read_protection = (d[0] & 0x10) != 0;
  stm32.WDG_SW = stm32.nRST_STOP = stm32.nRST_STDBY = true;
  stm32.data0 = 0x4B;
  stm32.data1 = 0x58;
  stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
  stm32.flash.fill(0xFF);
  const uint32_t bloecke = std::min<uint32_t>(d[1], stm32_flash_size(stm32) / 256);
  for (uint32_t i = 0; i < bloecke * 256; ++i) stm32.flash[i] = static_cast<uint8_t>(i * 7 + 3);

  FuzzPort port(d + 2, n - 2);
  rs232_set_port(&port);
  rs232_portnummer = 1;
  FUZZ_CHECK(rs232_open() == rs232_ok);
  rs232_mode_115200_8e1();
  Memo memo;
  KeinFortschritt prog, verify;
  int r = 1;
  const char* banner = nullptr;
  switch (lauf) {
    case 0:
      r = stm32_programmieren(memo, prog, verify);
      banner = "*** Das Programmieren wurde erfolgreich beendet. ***";
      break;
    case 1:
      r = stm32_verify(memo, verify);
      banner = "*** Das Vergleichen wurde erfolgreich beendet.   ***";
      break;
    case 2:
      r = stm32_erase_all(memo);
      banner = "*** Der STM32 wurde erfolgreich gelöscht.        ***";
      break;
  }
  rs232_set_port(nullptr);
  // To look at one input: QUVA_FUZZ_ZEIGEN=1 fuzz_ablauf <file>
  if (std::getenv("QUVA_FUZZ_ZEIGEN") != nullptr) {
    for (const auto& zeile : memo.zeilen) std::fprintf(stderr, "%s\n", zeile.c_str());
    std::fprintf(
        stderr, "-> %d after %lld ms\n", r,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(port.vergangen()).count()));
  }

  FUZZ_CHECK(r <= 0 && r >= -8);
  const auto& z = memo.zeilen;
  const bool mit_banner = std::find(z.begin(), z.end(), banner) != z.end();
  FUZZ_CHECK(z.size() >= 3 && z.back() == " ");
  if (r == err_ok) {
    FUZZ_CHECK(mit_banner);
    FUZZ_CHECK(z[z.size() - 4] == banner);
    if (lauf != 2) {
      const uint32_t groesse = stm32_flash_size(stm32);
      FUZZ_CHECK(
          std::equal(stm32.flash.begin(), stm32.flash.begin() + groesse, stm32.flash_read.begin()));
    } else if (stm32.controller == 3) {
      FUZZ_CHECK(enthaelt(port.gesendet, {0x44, 0xBB, 0xFF, 0xFF, 0x00}));
    } else {
      FUZZ_CHECK(enthaelt(port.gesendet, {0x43, 0xBC, 0xFF, 0x00}));
    }
  } else {
    FUZZ_CHECK(!mit_banner);
    FUZZ_CHECK(z[z.size() - 2] == std::string(12, ' ') + std::string(fehlertext(r)));
  }
  return 0;
}
