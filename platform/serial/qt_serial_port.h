#pragma once
// The programmer's serial port on Qt SerialPort. Port number n opens COM<n>
// on Windows; on Linux /dev/ttyUSB<n-1>, or /dev/ttyS<n-1> when no such USB
// adapter exists. openDevice() opens an explicit path (a pty slave in the
// tests and the demo).
//
// Sending is queued: putc() only appends to Qt's write buffer; the bytes
// leave when the event loop runs (at the latest in waitForData(), which also
// pushes them out first). Waiting runs a nested QEventLoop that wakes on
// received data, on a port failure or on a single-shot deadline timer, so
// the CPU stays idle and the user interface keeps being serviced.
//
// Receiving takes everything the driver holds in one read into Qt's buffer;
// the driver is asked again only when that buffer is empty. While an answer
// streams in (the last wait got bytes moments ago and nothing was sent
// since), a wait does not wake for every single byte, which a native UART
// hands over one at a time: it sleeps until the bytes the caller still
// expects (expect()) have had their line time, at most 25 ms, and then takes
// them all; the last one or two it waits for with a wait that wakes as they
// come. A wait right after a command for an answer of several bytes
// sleeps until the command and the whole answer have had their line time
// plus the device's turnaround (learnt from its one-byte answers);
// the first byte of any other answer wakes the wait at once. So an answer
// costs about one wake-up. A wait for a first byte blocks outside the event
// loop for at most 2 ms (then the nested loop takes over). The pending
// events run about every 10 ms (at the latest every 20 ms), preferably while
// the bytes of a command are still on the line.
//
// A port failure after opening (a USB adapter unplugged, a pty master
// closed) closes the Qt port; from then on rxCount() and lineStatus() are
// negative and isOpen() is false until the port is opened again.

#include <QSerialPort>
#include <QString>
#include <cstddef>

#include "programmer/serial_port.h"

namespace quva {

class QtSerialPort final : public SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;

  // The device a port number stands for on this system ("" for n < 1).
  static QString devicePathForPort(int portNumber);

  bool open(int portNumber, int rxQueueSize, int txQueueSize) override;
  // Opens `path` (a device node or a Windows port name) at 9600 8N1 with no
  // flow control. An open port is closed first.
  bool openDevice(const QString& path);
  bool isOpen() const override;
  void close() override;

  void setLine(int baud, Parity parity) override;
  void setLowLatency(bool on) override;

  void expect(std::size_t count) override;
  void putc(uint8_t byte) override;
  void write(const uint8_t* data, std::size_t count) override;
  int rxCount() override;
  void rxClear() override;
  uint8_t getc() override;
  int lineStatus(int mask) override;
  void waitForData(Clock::time_point deadline) override;

  std::string errorText() const override;

  // True once the open port has failed (cleared by the next open).
  bool failed() const { return failed_; }

 private:
  void onError(QSerialPort::SerialPortError error);
  void drainOutput();
  void restoreLowLatency();
  // Moves what the driver holds into Qt's buffer; returns the buffered count
  // (negative when the port has failed).
  int pull();
  // Waits for the bytes still due outside the event loop while they are
  // expected; false when none came (then the event loop waits on).
  bool waitOnLine(Clock::time_point deadline);
  // Books bytes taken by waitOnLine(); true.
  bool received(bool afterSend);
  // Sleeps from `start` until `until` and takes what has come (the pending
  // events run first where the sleep hides them).
  bool sleepAndTake(Clock::time_point start, Clock::time_point until);
  // Lets Qt read what the driver holds, waiting up to `milliseconds` for
  // the first byte; true when bytes are buffered.
  bool takeArrived(int milliseconds);
  void waitInEventLoop(Clock::time_point deadline);
  // Runs the pending events when they last ran `interval` ago or longer.
  void processEventsIfDue(Clock::duration interval);

  QSerialPort port_;
  bool failed_ = false;
  QString errorText_;
  // Serial driver flags found before low latency was switched on.
  bool lowLatencySaved_ = false;
  int savedSerialFlags_ = 0;
  // Line time of one character at the current setting.
  Clock::duration byteTime_ = std::chrono::microseconds(1042);
  // Bytes of the current answer not yet taken (expect(), getc()); 1 when
  // the caller said nothing.
  std::size_t due_ = 1;
  // When the bytes sent so far have crossed the line (at the line time).
  Clock::time_point sentUntil_{};
  // How long after its line time a one-byte answer comes, on average.
  Clock::duration turnaround_{};
  // How far a sleep overshoots its wake-up time, on average.
  Clock::duration oversleep_{};
  // When a wait last got received bytes; reset by sending and discarding.
  Clock::time_point lastReceived_{};
  // When the pending events last ran (in or outside a wait).
  Clock::time_point lastEvents_{};
};

}  // namespace quva
