#pragma once
// A SerialPort with the simulated bootloader behind it, in real time: the
// answers arrive when the line time at the set baud rate and the device's
// processing times have passed on the steady clock. Waiting runs a nested
// event loop until the next answer byte is due or the deadline passes, so the
// window that runs the programmer keeps painting and its bars move as they
// would on a real line. Every port number opens the same simulated device.
//
// The demo has one port but flashes two kinds of controller: the test station
// programs an STM32F103x8, "Lese Hexdatei" of the programmer window sets up an
// STM32F051x8. Given a function that names the kind the programmer expects,
// the port puts a fresh device of that kind on the line whenever a
// synchronisation byte reaches a device of another kind that is not yet
// synchronised, as if the operator had plugged in the right board.
//
// A real board is reset by hand before each run; here a synchronisation byte
// that reaches a synchronised device after the line has been quiet for a
// while (and no answer is pending) resets it first, so one run may follow
// another.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "programmer/serial_port.h"
#include "sim/bootloader/bootloader_model.h"

namespace quva::sim {

class EchtzeitPort final : public SerialPort {
 public:
  // controller: kind 0..3 of the programmer's controller table; `art`, when
  // given, names the kind the programmer expects at each synchronisation.
  explicit EchtzeitPort(int controller = 0, std::function<int()> art = nullptr);

  bool open(int portNumber, int rxQueueSize, int txQueueSize) override;
  bool isOpen() const override { return open_; }
  void close() override { open_ = false; }
  void setLine(int baud, Parity parity) override;
  void setLowLatency(bool) override {}
  void putc(uint8_t byte) override;
  int rxCount() override;
  void rxClear() override;
  uint8_t getc() override;
  int lineStatus(int) override { return 0; }
  void waitForData(Clock::time_point deadline) override;
  std::string errorText() const override { return {}; }

  BootloaderModel& model() { return *model_; }

 private:
  Duration seit_start() const;
  void abholen();

  std::unique_ptr<BootloaderModel> model_;
  std::function<int()> art_;
  Duration letztes_byte_{0};
  int baud_ = 9600;
  bool parity_ = false;
  Clock::time_point start_;
  bool open_ = false;
  std::deque<uint8_t> rx_;
  std::vector<uint8_t> scratch_;
};

}  // namespace quva::sim
