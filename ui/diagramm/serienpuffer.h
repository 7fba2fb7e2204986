#pragma once
// Every sample of one chart series within the shown interval, and what a
// plot of a given pixel width can show of it: per pixel column the first,
// the lowest, the highest and the last point, in their original order. The
// drawn line then reaches every extreme and every column edge of the full
// data, so no one-sample spike and no step is lost, while the chart only
// strokes a few points per column.
//
// The columns lie on a fixed grid of the time axis (column k holds
// k * breite <= x < (k + 1) * breite), so a column's summary stays valid
// while the interval scrolls: a new sample updates the last column, trimming
// recomputes the first, and the reduction costs the number of columns, not
// the number of samples.
//
// The samples themselves stay in the recording (one store for the chart and
// the CSV file); the buffer only knows which of them the shown interval
// holds, and keeps its column summaries.

#include <QList>
#include <QPointF>
#include <cstdint>
#include <deque>
#include <vector>

#include "ui/diagramm/aufzeichnung.h"

namespace quva {

class t_serienpuffer {
 public:
  // The series `serie` of `quelle`, from its first sample on. The buffer
  // takes in new samples of the store with nachziehen().
  void verbinden(const t_aufzeichnung* quelle, int serie);

  // Column width in x units; 0 (or less) keeps every point in the reduction.
  // A new width rebuilds the summaries from the samples.
  void spaltenbreite_setzen(double breite);

  // Takes in the samples appended to the store since the last call; their x
  // never falls below the last one's.
  void nachziehen();
  // Leaves out the points with x below `x_min` at the front.
  void vorne_kuerzen(double x_min);
  // The store has been emptied: start again from its first sample.
  void leeren();

  // The points of the shown interval: the store's samples erster() ... ende() - 1.
  std::size_t erster() const { return erster_; }
  std::size_t ende() const { return ende_; }
  std::size_t anzahl() const { return ende_ - erster_; }
  std::vector<QPointF> punkte() const;

  // The reduction of all points into `aus` (cleared first), x shifted by
  // `x_versatz`: per column its first, lowest, highest and last point in
  // order, each once (every point while there are no more than four per
  // column on average), and inner points of horizontal runs left out (a line
  // through them is the same as the line from the run's first to its last
  // point, so a threshold that does not change costs two points).
  void reduktion(QList<QPointF>& aus, double x_versatz = 0) const;

 private:
  struct Spalte {
    int64_t k;
    QPointF erster, tief, hoch, letzter;
    // Sample numbers of the four points: their order within the column.
    uint64_t n_erster, n_tief, n_hoch, n_letzter;
  };
  int64_t spalte_von(double x) const;
  QPointF punkt(std::size_t n) const { return quelle_->punkt(serie_, n); }
  void einordnen(const QPointF& p, uint64_t n);
  void summen_neu();

  const t_aufzeichnung* quelle_ = nullptr;
  int serie_ = 0;
  // The shown interval's samples, by their numbers in the store.
  std::size_t erster_ = 0;
  std::size_t ende_ = 0;
  std::deque<Spalte> spalten_;
  double breite_ = 0;
};

}  // namespace quva
