// Feeds arbitrary bytes as a HID report descriptor to the length parser and
// compares its result with a plain second reading written here: the lengths
// must agree (after the cut), never exceed the HID limit, and the cut flag
// must be set exactly when the descriptor claimed more.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_port.h"
#include "platform/hid/report_deskriptor.h"

namespace {

using namespace quva;

struct Referenz {
  // Bits per report ID for input, output, feature; -1: no report of the ID.
  std::array<std::array<long double, 256>, 3> bits;
  std::array<std::array<bool, 256>, 3> da{};
};

// Largest report of a kind in bytes plus the ID byte, 0 without any; as a
// long double, so that absurd claims do not wrap.
long double laenge(const Referenz& r, int art) {
  long double groesste = -1;
  for (int id = 0; id < 256; ++id) {
    if (r.da[art][id] && r.bits[art][id] > groesste) groesste = r.bits[art][id];
  }
  if (groesste < 0) return 0;
  if (groesste > 1e15L) return groesste;  // far beyond any limit
  const long double ganze = static_cast<long double>(static_cast<unsigned long long>(groesste / 8));
  return ganze + (groesste > ganze * 8 ? 1 : 0) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, std::size_t n) {
  const t_report_laengen l = report_laengen(d, n);

  Referenz ref{};
  long double size = 0, count = 0;
  int id = 0;
  std::vector<std::array<long double, 3>> stapel;
  std::size_t i = 0;
  while (i < n) {
    if (d[i] == 0xFE) {
      if (i + 1 >= n) break;
      i += 3 + d[i + 1];
      continue;
    }
    const std::size_t g = (d[i] & 3) == 3 ? 4 : (d[i] & 3);
    if (i + 1 + g > n) break;
    unsigned long wert = 0;
    for (std::size_t k = 0; k < g; ++k) wert |= static_cast<unsigned long>(d[i + 1 + k]) << (8 * k);
    const int typ = (d[i] >> 2) & 3, tag = d[i] >> 4;
    i += 1 + g;
    if (typ == 0 && (tag == 0x8 || tag == 0x9 || tag == 0xB)) {
      const int art = tag == 0x8 ? 0 : tag == 0x9 ? 1 : 2;
      if (!ref.da[art][id]) ref.bits[art][id] = 0;
      ref.da[art][id] = true;
      ref.bits[art][id] += size * count;
    } else if (typ == 1) {
      if (tag == 0x7) size = wert;
      if (tag == 0x8) id = static_cast<int>(wert & 0xFF);
      if (tag == 0x9) count = wert;
      if (tag == 0xA) stapel.push_back({size, count, static_cast<long double>(id)});
      if (tag == 0xB && !stapel.empty()) {
        size = stapel.back()[0];
        count = stapel.back()[1];
        id = static_cast<int>(stapel.back()[2]);
        stapel.pop_back();
      }
    }
  }
  const uint32_t ist[3] = {l.input, l.output, l.feature};
  bool zu_lang = false;
  for (int art = 0; art < 3; ++art) {
    const long double soll = laenge(ref, art);
    FUZZ_CHECK(ist[art] <= hid_max_report_laenge);
    if (soll > hid_max_report_laenge) {
      zu_lang = true;
      FUZZ_CHECK(ist[art] == hid_max_report_laenge);
    } else {
      FUZZ_CHECK(static_cast<long double>(ist[art]) == soll);
    }
  }
  FUZZ_CHECK(l.gekappt == zu_lang);
  return 0;
}
