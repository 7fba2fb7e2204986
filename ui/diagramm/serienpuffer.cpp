/*
 * Each buffer summarises one series of the recording by pixel column: nachziehen appends the
 * store's new samples to the last column, vorne_kuerzen drops leading samples and re-summarises
 * the first column, and spaltenbreite_setzen rebuilds every summary. Sample numbers are indices
 * into the store, with erster_ and ende_ bounding the shown interval. reduktion turns the
 * summaries into at most four ordered points per column, then merges flat runs.
 */
#include "ui/diagramm/serienpuffer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quva {

namespace {

// Drops the inner points of horizontal runs.
void waagrechte_zusammenfassen(QList<QPointF>& punkte) {
  // With fewer than three points there is no inner point to drop.
  if (punkte.size() < 3) return;
  qsizetype ziel = 1;
  for (qsizetype i = 1; i + 1 < punkte.size(); ++i) {
    // A point is dropped only when its y equals both the last kept point and the next one; for y
    // values 1,1,1,2 the middle 1 goes and 1,1,2 remain.
    if (punkte[i].y() == punkte[ziel - 1].y() && punkte[i].y() == punkte[i + 1].y()) continue;
    punkte[ziel++] = punkte[i];
  }
  // The last point is always kept, so the run ends where the data ends.
  punkte[ziel++] = punkte.back();
  punkte.resize(ziel);
}

}  // namespace

int64_t t_serienpuffer::spalte_von(double x) const {
  // The clamp keeps the cast to int64_t in range for very large quotients.
  return static_cast<int64_t>(std::clamp(std::floor(x / breite_), -9.0e18, 9.0e18));
}

void t_serienpuffer::spaltenbreite_setzen(double breite) {
  // Negative or NaN widths become 0, which disables the columns.
  if (!(breite > 0)) breite = 0;
  if (breite == breite_) return;
  breite_ = breite;
  summen_neu();
}

void t_serienpuffer::verbinden(const t_aufzeichnung* quelle, int serie) {
  quelle_ = quelle;
  serie_ = serie;
  leeren();
}

void t_serienpuffer::summen_neu() {
  spalten_.clear();
  if (breite_ <= 0) return;
  for (std::size_t n = erster_; n < ende_; ++n) einordnen(punkt(n), n);
}

void t_serienpuffer::einordnen(const QPointF& p, uint64_t n) {
  if (breite_ <= 0) return;
  const int64_t k = spalte_von(p.x());
  // Samples arrive with non-decreasing x, so a new column can only follow the last one; with width
  // 0.5, x = 1.2 falls in column 2.
  if (spalten_.empty() || spalten_.back().k != k) {
    spalten_.push_back({k, p, p, p, p, n, n, n, n});
    return;
  }
  Spalte& s = spalten_.back();
  s.letzter = p;
  s.n_letzter = n;
  // Strict comparisons keep the earliest of equal lows and highs.
  if (p.y() < s.tief.y()) s.tief = p, s.n_tief = n;
  if (p.y() > s.hoch.y()) s.hoch = p, s.n_hoch = n;
}

void t_serienpuffer::nachziehen() {
  if (quelle_ == nullptr) return;
  const std::size_t neu_ende = quelle_->anzahl();
  // The store shrank, so it was cleared; the loop then takes it in again from sample 0.
  if (neu_ende < ende_) {  // emptied behind the buffer's back
    leeren();
  }
  for (; ende_ < neu_ende; ++ende_) einordnen(punkt(ende_), ende_);
}

void t_serienpuffer::vorne_kuerzen(double x_min) {
  const std::size_t vorher = erster_;
  while (erster_ < ende_ && punkt(erster_).x() < x_min) ++erster_;
  if (erster_ == vorher || breite_ <= 0) return;
  if (erster_ == ende_) {
    spalten_.clear();
    return;
  }
  const QPointF p0 = punkt(erster_);
  const int64_t k0 = spalte_von(p0.x());
  while (!spalten_.empty() && spalten_.front().k < k0) spalten_.pop_front();
  const uint64_t n0 = erster_;
  // When the first column already begins at the first kept sample, its summary is still exact.
  if (spalten_.empty() || spalten_.front().k != k0 || spalten_.front().n_erster == n0) return;
  // The first column lost its first points: summarise what is left of it.
  Spalte neu{k0, p0, p0, p0, p0, n0, n0, n0, n0};
  for (std::size_t n = erster_ + 1; n < ende_; ++n) {
    const QPointF p = punkt(n);
    if (spalte_von(p.x()) != k0) break;
    neu.letzter = p, neu.n_letzter = n;
    if (p.y() < neu.tief.y()) neu.tief = p, neu.n_tief = n;
    if (p.y() > neu.hoch.y()) neu.hoch = p, neu.n_hoch = n;
  }
  spalten_.front() = neu;
}

void t_serienpuffer::leeren() {
  erster_ = ende_ = 0;
  spalten_.clear();
}

std::vector<QPointF> t_serienpuffer::punkte() const {
  std::vector<QPointF> aus;
  aus.reserve(anzahl());
  for (std::size_t n = erster_; n < ende_; ++n) aus.push_back(punkt(n));
  return aus;
}

void t_serienpuffer::reduktion(QList<QPointF>& aus, double x_versatz) const {
  aus.clear();
  const QPointF versatz(x_versatz, 0);
  // Up to four points a column cost no more than the reduction: keep them all.
  if (breite_ <= 0 || anzahl() <= 4 * spalten_.size()) {
    aus.reserve(static_cast<qsizetype>(anzahl()));
    for (std::size_t n = erster_; n < ende_; ++n) aus.append(punkt(n) - versatz);
  } else {
    aus.reserve(static_cast<qsizetype>(4 * spalten_.size()));
    for (const Spalte& s : spalten_) {
      std::array<std::pair<uint64_t, QPointF>, 4> vier{{{s.n_erster, s.erster},
                                                        {s.n_tief, s.tief},
                                                        {s.n_hoch, s.hoch},
                                                        {s.n_letzter, s.letzter}}};
      // Sorting by sample number restores the time order; a sample that is both first and lowest
      // is appended once.
      std::sort(vier.begin(), vier.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < vier.size(); ++i)
        if (i == 0 || vier[i].first != vier[i - 1].first) aus.append(vier[i].second - versatz);
    }
  }
  waagrechte_zusammenfassen(aus);
}

}  // namespace quva
