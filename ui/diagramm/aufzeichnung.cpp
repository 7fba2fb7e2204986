/*
 * Stores diagram samples in blocks of a fixed size, where each time is kept as an offset to its
 * block's first sample. It finds a sample again by its index and writes a range of samples as
 * delimited text. anhaengen opens a new block when the last one is full or when an offset would
 * overflow its 32-bit field. block_anfang_ records each block's first overall index, so finden can
 * map an index back: directly while every earlier block is full, and by binary search otherwise.
 * aufzeichnung_text reads back through takte, uhr_ms and wert, so the text holds the stored
 * single-precision values.
 */
#include "ui/diagramm/aufzeichnung.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

namespace quva {

// Sample j of a block sits at the same j in takte, uhr and every werte row, and only the first
// anzahl entries are set. The arrays take their full size as soon as the block is made.
struct t_aufzeichnung::Block {
  int64_t takte_basis = 0;
  int64_t uhr_basis = 0;
  std::size_t anzahl = 0;
  std::array<uint32_t, block_proben> takte;
  std::array<int32_t, block_proben> uhr;
  std::array<std::array<float, block_proben>, aufzeichnung_serien> werte;
};

t_aufzeichnung::t_aufzeichnung() = default;
t_aufzeichnung::~t_aufzeichnung() = default;

void t_aufzeichnung::anhaengen(int64_t takte, int64_t uhr_ms, const t_werte& werte) {
  Block* b = bloecke_.empty() ? nullptr : bloecke_.back().get();
  // True when the sample fits the last block: there is room left, the ticks are not earlier than
  // the block's base and at most 2^32−1 later, and the wall-clock offset fits int32 (about ±24.8
  // days in ms). A tick earlier than the base therefore opens a new block instead of being stored
  // as a negative offset.
  const auto passt = [&] {
    if (b == nullptr || b->anzahl == block_proben) return false;
    const int64_t dt = takte - b->takte_basis;
    const int64_t du = uhr_ms - b->uhr_basis;
    return dt >= 0 && dt <= std::numeric_limits<uint32_t>::max() &&
           du >= std::numeric_limits<int32_t>::min() && du <= std::numeric_limits<int32_t>::max();
  };
  if (!passt()) {
    // Closing a block that is not full breaks the fixed 4096 step, so from then until leeren()
    // finden has to search.
    if (b != nullptr && b->anzahl < block_proben) alle_voll_ = false;
    auto neu = std::make_unique<Block>();
    neu->takte_basis = takte;
    neu->uhr_basis = uhr_ms;
    b = neu.get();
    bloecke_.push_back(std::move(neu));
    // The new block's first overall index is the count before this sample, which then gets the
    // offsets 0 and 0.
    block_anfang_.push_back(anzahl_);
  }
  const std::size_t j = b->anzahl;
  b->takte[j] = static_cast<uint32_t>(takte - b->takte_basis);
  b->uhr[j] = static_cast<int32_t>(uhr_ms - b->uhr_basis);
  // Values are narrowed to float here, and wert() gives back this narrowed value.
  for (int s = 0; s < aufzeichnung_serien; ++s) b->werte[s][j] = static_cast<float>(werte[s]);
  ++b->anzahl;
  ++anzahl_;
}

void t_aufzeichnung::leeren() {
  bloecke_.clear();
  bloecke_.shrink_to_fit();
  block_anfang_.clear();
  block_anfang_.shrink_to_fit();
  alle_voll_ = true;
  anzahl_ = 0;
}

// There is no bounds check, so i must be below anzahl(). Example with block starts {0, 4096,
// 5000}: for i = 4500, upper_bound points at 5000, one back is block 1, and the position is 4500 −
// 4096 = 404.
std::pair<const t_aufzeichnung::Block*, std::size_t> t_aufzeichnung::finden(std::size_t i) const {
  // While all but the last block are full, block k starts at k·4096, so i = 9000 is block 2,
  // position 808.
  if (alle_voll_) return {bloecke_[i / block_proben].get(), i % block_proben};
  const auto it = std::upper_bound(block_anfang_.begin(), block_anfang_.end(), i) - 1;
  const auto k = static_cast<std::size_t>(it - block_anfang_.begin());
  return {bloecke_[k].get(), i - *it};
}

int64_t t_aufzeichnung::takte(std::size_t i) const {
  const auto [b, j] = finden(i);
  return b->takte_basis + b->takte[j];
}

int64_t t_aufzeichnung::uhr_ms(std::size_t i) const {
  const auto [b, j] = finden(i);
  return b->uhr_basis + b->uhr[j];
}

double t_aufzeichnung::wert(std::size_t i, int serie) const {
  const auto [b, j] = finden(i);
  return b->werte[serie][j];
}

// Each block counts at its full fixed size however few samples it holds, and the vectors count by
// capacity rather than size.
std::size_t t_aufzeichnung::speicher_bytes() const {
  return sizeof(*this) + bloecke_.capacity() * sizeof(bloecke_[0]) +
         block_anfang_.capacity() * sizeof(block_anfang_[0]) + bloecke_.size() * sizeof(Block);
}

namespace {

// Local wall-clock time of a moment as "2026-12-13T08:15:30.125". The
// offset to UTC is asked once a minute: zones change it on whole minutes.
class t_ortszeit {
 public:
  // Reuses the cached offset while uhr_ms stays in the same UTC minute. A new minute asks
  // QDateTime for the offset at that minute's start, which comes in seconds and is turned into ms.
  void schreiben(int64_t uhr_ms, std::string& aus) {
    const int64_t minute = abrunden(uhr_ms, 60'000);
    if (minute != minute_) {
      minute_ = minute;
      versatz_ms_ =
          int64_t{QDateTime::fromMSecsSinceEpoch(minute * 60'000, Qt::LocalTime).offsetFromUtc()} *
          1000;
    }
    const int64_t ort_ms = uhr_ms + versatz_ms_;
    // Floor division keeps times before 1970 right: ort_ms = −1 gives day −1 and im_tag
    // 86,399,999, that is 23:59:59.999 on 1969-12-31.
    const int64_t tag = abrunden(ort_ms, 86'400'000);
    const int64_t im_tag = ort_ms - tag * 86'400'000;
    const std::chrono::year_month_day datum{
        std::chrono::sys_days{std::chrono::days{static_cast<int>(tag)}}};
    char puffer[40];
    char* p = puffer;
    // Writes `wert` as exactly `stellen` digits, right to left with leading zeros, then moves p
    // past them.
    const auto zahl = [&](int64_t wert, int stellen) {
      for (int i = stellen - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + wert % 10);
        wert /= 10;
      }
      p += stellen;
    };
    const int jahr = static_cast<int>(datum.year());
    if (jahr < 0 || jahr > 9999) {  // outside ISO 8601's four digits: the plain count
      aus += std::to_string(uhr_ms);
      return;
    }
    zahl(jahr, 4);
    *p++ = '-';
    zahl(static_cast<unsigned>(datum.month()), 2);
    *p++ = '-';
    zahl(static_cast<unsigned>(datum.day()), 2);
    *p++ = 'T';
    zahl(im_tag / 3'600'000, 2);
    *p++ = ':';
    zahl(im_tag / 60'000 % 60, 2);
    *p++ = ':';
    zahl(im_tag / 1000 % 60, 2);
    *p++ = '.';
    zahl(im_tag % 1000, 3);
    aus.append(puffer, p);
  }

 private:
  // Floor division: abrunden(−1, 60,000) is −1, where a plain / would give 0.
  static int64_t abrunden(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
  // The lowest value, so that the first call always asks for the offset.
  int64_t minute_ = std::numeric_limits<int64_t>::min();
  int64_t versatz_ms_ = 0;
};

// A time in 50 ms ticks as seconds with two decimals, exact ("0.15", "15.00").
void sekunden_schreiben(int64_t takte, std::string& aus) {
  if (takte < 0) {
    aus += '-';
    takte = -takte;
  }
  // Whole seconds are ticks / 20, and each remaining tick is 5 hundredths. Example: 43 ticks give
  // 2 with a rest of 3·5 = 15, so "2.15"; −3 ticks give "-0.15".
  aus += std::to_string(takte / 20);
  const int rest = static_cast<int>(takte % 20) * 5;
  aus += '.';
  aus += static_cast<char>('0' + rest / 10);
  aus += static_cast<char>('0' + rest % 10);
}

// The shortest decimal that reads back as the same single-precision value,
// never in exponent form (spreadsheets take both, people read this one).
void wert_schreiben(double wert, std::string& aus) {
  char puffer[64];
  // std::to_chars on a float without a precision gives the shortest digits that read back the
  // same, and fixed rules out the exponent. If that result does not fit the buffer, the general
  // form is written instead.
  const auto r = std::to_chars(puffer, puffer + sizeof puffer, static_cast<float>(wert),
                               std::chars_format::fixed);
  if (r.ec == std::errc()) {
    aus.append(puffer, r.ptr);
  } else {
    const auto g = std::to_chars(puffer, puffer + sizeof puffer, static_cast<float>(wert));
    aus.append(puffer, g.ptr);
  }
}

void feld_schreiben(const QString& text, char trenner, std::string& aus) {
  const std::string t = text.toStdString();
  // A field is quoted only when it holds the separator, a quote, CR or LF, and each quote inside
  // is doubled, so Schwelle "A" becomes "Schwelle ""A""". The name goes out as UTF-8.
  if (t.find_first_of(std::string{trenner, '"', '\r', '\n'}) == std::string::npos) {
    aus += t;
    return;
  }
  aus += '"';
  for (char c : t) {
    if (c == '"') aus += '"';
    aus += c;
  }
  aus += '"';
}

}  // namespace

std::string aufzeichnung_text(const t_aufzeichnung& a, std::size_t von, std::size_t bis,
                              const std::array<QString, aufzeichnung_serien>& namen,
                              const t_textformat& format) {
  // With this clamping, an end past the recording or a start past the end gives just the header
  // line.
  bis = std::min(bis, a.anzahl());
  von = std::min(von, bis);
  std::string aus;
  // A line takes about a hundred bytes.
  aus.reserve(256 + (bis - von) * 112);
  if (format.bom) aus += "\xEF\xBB\xBF";
  // The two fixed header names are written without quotes.
  aus += "Zeit";
  aus += format.trenner;
  aus += "Sekunden";
  for (const QString& name : namen) {
    aus += format.trenner;
    feld_schreiben(name, format.trenner, aus);
  }
  aus += format.zeilenende;
  // One converter serves all lines, so the offset lookup runs once per minute of samples and not
  // once per line.
  t_ortszeit ortszeit;
  for (std::size_t i = von; i < bis; ++i) {
    ortszeit.schreiben(a.uhr_ms(i), aus);
    aus += format.trenner;
    sekunden_schreiben(a.takte(i), aus);
    for (int s = 0; s < aufzeichnung_serien; ++s) {
      aus += format.trenner;
      wert_schreiben(a.wert(i, s), aus);
    }
    aus += format.zeilenende;
  }
  return aus;
}

}  // namespace quva
