// One bootloader command against a device whose answers come from the fuzz
// input (see fuzz_port.h). The first bytes choose the command and its
// arguments. Checks: the code is one the command layer can give; a time-out
// or line error on a byte that the command must read fails it (only Go may
// end well after a silent last byte); the first bytes sent are the command
// and its complement; a Write Memory with bad arguments sends nothing; a
// successful read hands over exactly the bytes that arrived.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_port.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"

namespace {

using namespace quva;
using fuzz::FuzzPort;

bool erlaubter_code(int r) {
  return r == err_ok || r == err_rs232_timeout || r == err_rs232_parity || r == err_kein_ack ||
         r == err_unerwartetes_byte || r == err_unerlaubte_adresse || r == err_unerlaubte_anzahl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, std::size_t n) {
  if (n < 7) return 0;
  const uint8_t befehl = d[0] % 12;
  const uint32_t adresse =
      (uint32_t{d[1]} << 24) | (uint32_t{d[2]} << 16) | (uint32_t{d[3]} << 8) | d[4];
  const uint8_t anzahl = d[5];
  const uint8_t kurz = d[6] % 8;  // page or sector count for the list forms
  FuzzPort port(d + 7, n - 7);
  rs232_set_port(&port);
  rs232_portnummer = 1;
  FUZZ_CHECK(rs232_open() == rs232_ok);
  port.gesendet.clear();

  std::array<uint8_t, 256> puffer{};
  std::array<uint8_t, 8> liste{};
  std::array<uint16_t, 8> liste16{};
  for (int i = 0; i < 8; ++i) liste[i] = liste16[i] = static_cast<uint8_t>(d[1 + i % 6] + i);
  static const uint8_t codes[12] = {0x7F, 0x00, 0x02, 0x11, 0x21, 0x31,
                                    0x43, 0x44, 0x63, 0x73, 0x82, 0x92};
  ty_stm32_commands antwort{};
  uint16_t id = 0;
  int r = 1;
  switch (befehl) {
    case 0:
      r = stm32_init();
      break;
    case 1:
      r = stm32_get_commands(antwort);
      break;
    case 2:
      r = stm32_get_id(id);
      break;
    case 3:
      r = stm32_read_memory(adresse, anzahl, puffer.data());
      break;
    case 4:
      r = stm32_go(adresse);
      break;
    case 5:
      r = stm32_write_memory(adresse, anzahl, puffer.data());
      break;
    case 6:
      r = stm32_erase_memory(anzahl & 1 ? 0xFF : kurz, liste.data());
      break;
    case 7:
      r = stm32_extended_erase_memory(anzahl & 1 ? 0xFFFF : kurz, liste16.data());
      break;
    case 8:
      r = stm32_write_protect(kurz, liste.data());
      break;
    case 9:
      r = stm32_write_unprotect();
      break;
    case 10:
      r = stm32_readout_protect();
      break;
    case 11:
      r = stm32_readout_unprotect();
      break;
  }
  rs232_set_port(nullptr);

  FUZZ_CHECK(erlaubter_code(r));
  const bool gestoert = port.zeitueberschreitungen > 0 || port.leitungsfehler_gemeldet > 0;
  // Every read is mandatory except the last one of Go.
  if (befehl != 4 && gestoert) FUZZ_CHECK(r < 0);
  const bool ungueltig = befehl == 5 && ((anzahl & 3) != 3 || (adresse & 3) != 0);
  if (ungueltig) {
    FUZZ_CHECK(r == ((anzahl & 3) != 3 ? err_unerlaubte_anzahl : err_unerlaubte_adresse));
    FUZZ_CHECK(port.gesendet.empty());
  } else if (befehl == 0) {
    FUZZ_CHECK(port.gesendet.size() == 1 && port.gesendet[0] == 0x7F);
  } else {
    FUZZ_CHECK(port.gesendet.size() >= 2 && port.gesendet[0] == codes[befehl] &&
               port.gesendet[1] == (codes[befehl] ^ 0xFF));
  }
  // Only answers that were taken can make a success: one ACK at least.
  if (r == err_ok && !ungueltig && befehl != 3)
    FUZZ_CHECK(!port.gelesen.empty() && port.gelesen.back() != 0x1F);
  if (r == err_ok && befehl == 3) {
    const auto& g = port.gelesen;
    FUZZ_CHECK(g.size() == 3u + anzahl + 1u);
    for (unsigned k = 0; k <= anzahl; ++k) FUZZ_CHECK(puffer[k] == g[3 + k]);
  }
  if (r == err_ok && befehl == 2) {
    const auto& g = port.gelesen;
    FUZZ_CHECK(g.size() == 5 && id == g[2] * 256 + g[3]);
  }
  if (r == err_ok && befehl == 1) FUZZ_CHECK(antwort.cmd_erase != antwort.cmd_extended_erase);
  return 0;
}
