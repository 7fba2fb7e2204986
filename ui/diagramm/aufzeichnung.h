#pragma once
// Every sample of a diagram recording, from the first "Run" after "Clear" on:
// the chart draws its shown interval from it, and the CSV file and the
// clipboard text are written from it, so a number in the file is the very
// value the chart drew.
//
// Kept compactly in blocks of a fixed number of samples: per sample its time
// on the chart's axis (in 50 ms ticks, as an offset to its block's first),
// the wall-clock time it came in (milliseconds, as an offset to its block's
// first) and the six series' values in single precision. That is 32 bytes a
// sample, so an eight-hour recording at 100 ms (288,000 samples) takes about
// 9 MiB. Single precision keeps about seven significant digits: a deviation
// of a few thousand hertz to the millihertz, far below what the detector
// resolves.

#include <QPointF>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quva {

inline constexpr int aufzeichnung_serien = 6;

// Seconds on the chart's time axis for a time counted in 50 ms ticks. One
// expression for the chart and the store, so their times compare equal.
inline double takte_in_sekunden(int64_t takte) { return static_cast<double>(takte) * 0.05; }

class t_aufzeichnung {
 public:
  using t_werte = std::array<double, aufzeichnung_serien>;

  t_aufzeichnung();
  ~t_aufzeichnung();
  t_aufzeichnung(const t_aufzeichnung&) = delete;
  t_aufzeichnung& operator=(const t_aufzeichnung&) = delete;

  // Appends one sample: `takte` is its time on the chart (not below the
  // last sample's), `uhr_ms` the wall-clock time in milliseconds since
  // 1970-01-01 UTC, `werte` the six series in their chart order.
  void anhaengen(int64_t takte, int64_t uhr_ms, const t_werte& werte);
  // Drops every sample and gives their memory back.
  void leeren();

  std::size_t anzahl() const { return anzahl_; }
  bool leer() const { return anzahl_ == 0; }

  int64_t takte(std::size_t i) const;
  double sekunden(std::size_t i) const { return takte_in_sekunden(takte(i)); }
  int64_t uhr_ms(std::size_t i) const;
  // A value as stored (single precision, widened).
  double wert(std::size_t i, int serie) const;
  // The chart's point of sample i in one series: x in seconds, y in hertz.
  QPointF punkt(int serie, std::size_t i) const { return {sekunden(i), wert(i, serie)}; }

  // Bytes of memory the samples take, bookkeeping included.
  std::size_t speicher_bytes() const;

  static constexpr std::size_t block_proben = 4096;

 private:
  struct Block;
  // Block and position of sample i.
  std::pair<const Block*, std::size_t> finden(std::size_t i) const;

  std::vector<std::unique_ptr<Block>> bloecke_;
  // Index of each block's first sample. A block is closed before it is full
  // only when an offset would not fit (a recording resumed weeks later).
  std::vector<std::size_t> block_anfang_;
  bool alle_voll_ = true;  // every block but the last is full: i / block_proben finds it
  std::size_t anzahl_ = 0;
};

// Text of samples [von, bis) of a recording: a header line with "Zeit"
// (local time, ISO 8601 with milliseconds), "Sekunden" (time on the chart)
// and the series' names, then one line per sample; values in hertz with "."
// as decimal point, as few digits as give back the stored value exactly.
// Fields that hold the separator, a quote or a line break are quoted.
struct t_textformat {
  char trenner;
  std::string_view zeilenende;
  bool bom;  // starts with the UTF-8 byte order mark
};
inline constexpr t_textformat csv_format{',', "\r\n", true};
inline constexpr t_textformat tabulator_format{'\t', "\n", false};

std::string aufzeichnung_text(const t_aufzeichnung& a, std::size_t von, std::size_t bis,
                              const std::array<QString, aufzeichnung_serien>& namen,
                              const t_textformat& format);

}  // namespace quva
