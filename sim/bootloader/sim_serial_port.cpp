/*
 * Sends each byte the host writes to the BootloaderModel, stamped with the port's virtual time.
 * The model's answers, each with a line-error flag, move into the receive queue whenever a count,
 * clear or wait pulls them. waitForData moves the virtual clock forward instead of sleeping; once
 * the model's port has vanished and its time is reached, failed() makes the queries report
 * failure.
 */
#include "sim/bootloader/sim_serial_port.h"

#include <algorithm>

namespace quva::sim {

bool SimSerialPort::open(int portNumber, int /*rxQueueSize*/, int /*txQueueSize*/) {
  // A requested failure is used up by one open; a vanished model fails every open.
  if (fail_open_ || model_.vanished()) {
    fail_open_ = false;
    error_ = "Port " + std::to_string(portNumber) + " kann nicht geöffnet werden.";
    return false;
  }
  open_ = true;
  ++open_count_;
  port_number_ = portNumber;
  rx_.clear();
  rx_line_error_.clear();
  error_.clear();
  return true;
}

void SimSerialPort::setLine(int baud, Parity parity) {
  baud_ = baud;
  parity_ = parity;
  model_.setLine(baud, parity == Parity::Even);
}

void SimSerialPort::putc(uint8_t byte) {
  sent_.push_back(byte);
  // The byte is recorded before this check, so sent() also lists bytes written to a closed or
  // failed port, which the model never gets.
  if (!open_ || failed()) return;
  model_.receive(byte, elapsed_);
}

void SimSerialPort::pull() {
  scratch_.clear();
  scratch_line_error_.clear();
  model_.takeOutput(elapsed_, scratch_, scratch_line_error_);
  // Output the model gives while the port is closed is dropped, not kept for the next open.
  if (open_) {
    rx_.insert(rx_.end(), scratch_.begin(), scratch_.end());
    rx_line_error_.insert(rx_line_error_.end(), scratch_line_error_.begin(),
                          scratch_line_error_.end());
  }
}

int SimSerialPort::rxCount() {
  if (failed()) return -1;
  pull();
  return static_cast<int>(rx_.size());
}

void SimSerialPort::rxClear() {
  ++clear_count_;
  pull();
  rx_.clear();
  rx_line_error_.clear();
}

uint8_t SimSerialPort::getc() {
  if (rx_.empty()) return 0;
  const uint8_t b = rx_.front();
  rx_.pop_front();
  // rx_line_error_ keeps one flag per byte of rx_, so both queues lose their front together.
  rx_line_error_.pop_front();
  return b;
}

// A byte that arrived with a line error makes the status query fail, which
// the serial layer reports as a line error; the byte stays queued until the
// next flush.
int SimSerialPort::lineStatus(int /*mask*/) {
  if (failed()) return -1;
  return !rx_line_error_.empty() && rx_line_error_.front() ? -1 : 0;
}

void SimSerialPort::waitForData(Clock::time_point deadline) {
  if (failed()) return;
  pull();
  if (!rx_.empty()) return;
  const auto until = std::chrono::duration_cast<Duration>(deadline.time_since_epoch());
  Duration next = until;
  if (model_.hasOutput()) next = std::min(next, model_.nextOutputTime());
  if (model_.vanished()) next = std::min(next, model_.vanishTime());
  // Jumps to the earliest of deadline, next answer and vanish time; max keeps the clock from going
  // back when that time has already passed.
  elapsed_ = std::max(elapsed_, next);
}

}  // namespace quva::sim
