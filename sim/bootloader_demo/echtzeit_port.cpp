/*
 * Runs a BootloaderModel against the steady clock. putc gives each byte to the model stamped with
 * the time since construction, and abholen moves the answers that are due into rx_ on every count,
 * clear or wait. A 0x7F byte may first reset the model or replace it with a new one of the kind
 * art_ names. waitForData sleeps in a nested Qt event loop until the next answer or the deadline.
 */
#include "sim/bootloader_demo/echtzeit_port.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace quva::sim {

namespace {
// Quiet time on the line after which a synchronisation byte stands for a new
// run on a freshly reset board.
constexpr Duration ruhe_vor_reset = std::chrono::milliseconds(100);
}  // namespace

EchtzeitPort::EchtzeitPort(int controller, std::function<int()> art)
    : model_(std::make_unique<BootloaderModel>(controller)),
      art_(std::move(art)),
      start_(Clock::now()) {}

Duration EchtzeitPort::seit_start() const {
  return std::chrono::duration_cast<Duration>(Clock::now() - start_);
}

bool EchtzeitPort::open(int, int, int) {
  open_ = true;
  rx_.clear();
  return true;
}

void EchtzeitPort::setLine(int baud, Parity parity) {
  baud_ = baud;
  parity_ = parity == Parity::Even;
  model_->setLine(baud_, parity_);
}

void EchtzeitPort::putc(uint8_t byte) {
  if (!open_) return;
  const Duration jetzt = seit_start();
  // Example: last byte at 2.00 s and 0x7F at 2.15 s gives 150 ms of quiet, at least 100 ms, so a
  // synchronised model with no pending answer resets before it takes the byte.
  if (byte == 0x7F && model_->synchronised() && !model_->hasOutput() &&
      jetzt - letztes_byte_ >= ruhe_vor_reset) {
    model_->reset();
  }
  letztes_byte_ = jetzt;
  if (byte == 0x7F && art_ && !model_->synchronised()) {
    const int art = art_();
    // Kinds outside 0..3, or equal to the current one, keep the model; a replacement gets the
    // stored line settings, and bytes queued from the old device are dropped.
    if (art >= 0 && art <= 3 && art != model_->controller()) {
      model_ = std::make_unique<BootloaderModel>(art);
      model_->setLine(baud_, parity_);
      rx_.clear();
    }
  }
  model_->receive(byte, jetzt);
}

void EchtzeitPort::abholen() {
  scratch_.clear();
  model_->takeOutput(seit_start(), scratch_);
  if (open_) rx_.insert(rx_.end(), scratch_.begin(), scratch_.end());
}

int EchtzeitPort::rxCount() {
  abholen();
  return static_cast<int>(rx_.size());
}

void EchtzeitPort::rxClear() {
  abholen();
  rx_.clear();
}

uint8_t EchtzeitPort::getc() {
  if (rx_.empty()) return 0;
  const uint8_t b = rx_.front();
  rx_.pop_front();
  return b;
}

void EchtzeitPort::waitForData(Clock::time_point deadline) {
  abholen();
  if (!rx_.empty()) return;
  Clock::time_point wecken = deadline;
  if (model_->hasOutput()) {
    wecken = std::min(
        wecken, start_ + std::chrono::duration_cast<Clock::duration>(model_->nextOutputTime()));
  }
  // Rounded up to whole milliseconds so the timer does not fire before the answer is due; zero or
  // less returns without starting a loop.
  const auto warten = std::chrono::ceil<std::chrono::milliseconds>(wecken - Clock::now());
  if (warten.count() <= 0) return;
  QEventLoop schleife;
  QTimer::singleShot(warten, Qt::PreciseTimer, &schleife, &QEventLoop::quit);
  schleife.exec();
}

}  // namespace quva::sim
