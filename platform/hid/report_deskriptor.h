#pragma once
// Report lengths from a HID report descriptor, computed as Windows reports
// them (HIDP_CAPS): for each kind the largest report over all report IDs, in
// bytes, plus one byte for the report ID. The ID byte is counted even when the
// device uses no report IDs; a kind without any report has length 0.
//
// No length exceeds hid_max_report_laenge: a descriptor may claim reports of
// gigabytes (a 12-byte descriptor can), and the read thread allocates a
// buffer of the input length.
//
// Qt-free and OS-free, so that it can be fuzzed and tested on its own.

#include <cstddef>
#include <cstdint>

namespace quva {

// The longest report, report-ID byte included, that the program accepts:
// the kernel's HID buffer (HID_MAX_BUFFER_SIZE, 16 KiB), which no report can
// exceed on Linux. The 64 bytes of a full-speed interrupt packet would be too
// few: high-speed devices send up to 1024 bytes per packet, and a report may
// span several packets.
constexpr uint32_t hid_max_report_laenge = 16384;

struct t_report_laengen {
  uint32_t input = 0;
  uint32_t output = 0;
  uint32_t feature = 0;
  // True when the device claimed a longer report than hid_max_report_laenge
  // for any kind and that length was cut to it.
  bool gekappt = false;
  friend bool operator==(const t_report_laengen&, const t_report_laengen&) = default;
};

// Reads the descriptor item by item; a truncated last item ends the reading.
t_report_laengen report_laengen(const uint8_t* deskriptor, std::size_t laenge);

// Cuts each length to hid_max_report_laenge (and sets gekappt when it did);
// for lengths that come from elsewhere, such as the system's own figures.
void report_laengen_begrenzen(t_report_laengen& l);

}  // namespace quva
