#include "platform/serial/qt_serial_port.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <thread>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace quva {

namespace {

// Errors that mean the port is gone or unusable, as opposed to a refused
// setting or a time-out of one of Qt's own blocking waits.
bool isFatal(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
    case QSerialPort::NotOpenError:
      return false;
    default:
      return true;
  }
}

// The longest a wait sleeps outside the event loop for the rest of an
// answer: one 257-byte Read Memory answer at 115200 baud 8E1 (24.5 ms).
constexpr auto longest_sleep = std::chrono::milliseconds(25);
// The pending events run about this often while the device answers or works.
constexpr auto event_interval = std::chrono::milliseconds(20);
// The pending events run only where the answer cannot be complete for at
// least this long, so that they do not hold up the reply to it; when they
// have not run for `events_overdue`, they run anyway.
constexpr auto events_budget = std::chrono::milliseconds(2);
constexpr auto events_overdue = 4 * event_interval;
// A one-byte answer that comes later than this after its line time was
// delayed by work in the device, not by its turnaround.
constexpr auto longest_turnaround = std::chrono::milliseconds(1);
// How long past its earliest time an answer is waited for outside the event
// loop: covers programming a block and writing the option bytes. A longer
// wait (an erase, a silent device) goes on in the event loop.
constexpr auto patience = std::chrono::milliseconds(50);
// A sleep for the rest of an answer ends this many bytes before the answer
// is complete.
constexpr int64_t early_bytes = 1;
// The most a sleep is assumed to overshoot its wake-up time.
constexpr auto longest_oversleep = std::chrono::milliseconds(1);

}  // namespace

QtSerialPort::QtSerialPort() {
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                   [this](QSerialPort::SerialPortError error) { onError(error); });
}

QtSerialPort::~QtSerialPort() { close(); }

QString QtSerialPort::devicePathForPort(int portNumber) {
  if (portNumber < 1) return {};
#ifdef Q_OS_WIN
  return QStringLiteral("COM%1").arg(portNumber);
#else
  const QString usb = QStringLiteral("/dev/ttyUSB%1").arg(portNumber - 1);
  if (QFileInfo::exists(usb)) return usb;
  return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

bool QtSerialPort::open(int portNumber, int /*rxQueueSize*/, int /*txQueueSize*/) {
  // Qt's receive and transmit buffers grow as needed, so the queue sizes
  // need no counterpart: nothing received is dropped.
  const QString path = devicePathForPort(portNumber);
  if (path.isEmpty()) {
    close();
    errorText_ = QStringLiteral("Ungültige Portnummer %1").arg(portNumber);
    return false;
  }
  return openDevice(path);
}

bool QtSerialPort::openDevice(const QString& path) {
  close();
  failed_ = false;
  errorText_.clear();
  port_.setPortName(path);
  if (!port_.open(QIODevice::ReadWrite)) {
    errorText_ = path + QStringLiteral(": ") + port_.errorString();
    return false;
  }
  port_.setFlowControl(QSerialPort::NoFlowControl);
  setLine(9600, Parity::None);
  port_.clear(QSerialPort::AllDirections);
  return true;
}

bool QtSerialPort::isOpen() const { return port_.isOpen(); }

void QtSerialPort::close() {
  if (!port_.isOpen()) return;
  drainOutput();
  restoreLowLatency();
  port_.close();
}

void QtSerialPort::drainOutput() {
  if (!port_.isOpen()) return;
  // Bytes still in Qt's buffer go to the driver before a line change or a
  // close, so none is dropped. (No tcdrain: a stuck adapter could block the
  // user interface in it without limit.)
  while (port_.bytesToWrite() > 0 && port_.isOpen()) {
    if (!port_.waitForBytesWritten(1000)) break;
  }
}

void QtSerialPort::setLine(int baud, Parity parity) {
  if (!port_.isOpen()) return;
  drainOutput();
  if (!port_.isOpen()) return;
  port_.setBaudRate(baud);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(parity == Parity::Even ? QSerialPort::EvenParity : QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  // Start, 8 data, parity, stop bits.
  const int bits = parity == Parity::Even ? 11 : 10;
  if (baud > 0) byteTime_ = std::chrono::nanoseconds(int64_t{1'000'000'000} * bits / baud);
}

void QtSerialPort::setLowLatency(bool on) {
#ifdef Q_OS_LINUX
  if (!port_.isOpen()) return;
  if (!on) {
    restoreLowLatency();
    return;
  }
  const int fd = static_cast<int>(port_.handle());
  serial_struct ss{};
  // A pty and some USB drivers refuse these requests; then the port keeps
  // its latency and nothing else changes.
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  if (!lowLatencySaved_) {
    savedSerialFlags_ = ss.flags;
    lowLatencySaved_ = true;
  }
  ss.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &ss);
#else
  (void)on;
#endif
}

void QtSerialPort::restoreLowLatency() {
#ifdef Q_OS_LINUX
  if (!lowLatencySaved_) return;
  lowLatencySaved_ = false;
  if (!port_.isOpen()) return;
  const int fd = static_cast<int>(port_.handle());
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  ss.flags = savedSerialFlags_;
  ioctl(fd, TIOCSSERIAL, &ss);
#endif
}

void QtSerialPort::putc(uint8_t byte) {
  if (!port_.isOpen()) return;
  lastReceived_ = {};
  due_ = 1;
  sentUntil_ = std::max(sentUntil_, Clock::now()) + byteTime_;
  const char c = static_cast<char>(byte);
  port_.write(&c, 1);
}

void QtSerialPort::write(const uint8_t* data, std::size_t count) {
  if (!port_.isOpen() || count == 0) return;
  lastReceived_ = {};
  due_ = 1;
  sentUntil_ = std::max(sentUntil_, Clock::now()) + static_cast<int64_t>(count) * byteTime_;
  port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(count));
}

int QtSerialPort::rxCount() { return pull(); }

int QtSerialPort::pull() {
  if (failed_ || !port_.isOpen()) return -1;
  qint64 n = port_.bytesAvailable();
#ifdef Q_OS_UNIX
  // Qt moves received bytes into its buffer only from the event loop. Bytes
  // the driver already holds count as waiting too, so that a flush before a
  // command also discards a stray byte that came in since the last wait.
  if (n == 0) {
    int pending = 0;
    if (ioctl(static_cast<int>(port_.handle()), FIONREAD, &pending) == 0 && pending > 0) {
      port_.waitForReadyRead(0);
      if (failed_ || !port_.isOpen()) return -1;
      n = port_.bytesAvailable();
    }
  }
#endif
  return static_cast<int>(std::min<qint64>(n, INT32_MAX));
}

void QtSerialPort::expect(std::size_t count) { due_ = std::max<std::size_t>(count, 1); }

void QtSerialPort::rxClear() {
  lastReceived_ = {};
  due_ = 1;
  if (port_.isOpen()) port_.clear(QSerialPort::Input);
}

uint8_t QtSerialPort::getc() {
  char c = 0;
  if (port_.isOpen() && port_.getChar(&c)) {
    if (due_ > 1) --due_;
    return static_cast<uint8_t>(c);
  }
  return 0;
}

int QtSerialPort::lineStatus(int /*mask*/) {
  // Qt reports no per-byte line errors; a failed port is the one condition
  // the caller must see.
  return failed_ || !port_.isOpen() ? -1 : 0;
}

void QtSerialPort::waitForData(Clock::time_point deadline) {
  if (failed_ || !port_.isOpen()) return;
  // Queued bytes go out before we sleep; the device answers nothing else.
  if (port_.bytesToWrite() > 0) port_.flush();
  if (port_.bytesAvailable() > 0) return;
#ifdef Q_OS_UNIX
  if (waitOnLine(deadline)) return;
  if (failed_ || !port_.isOpen() || Clock::now() >= deadline) return;
#endif
  waitInEventLoop(deadline);
}

bool QtSerialPort::waitOnLine(Clock::time_point deadline) {
  // The answer's bytes follow each other at line time, so when the bytes
  // still due can all be there is known: right after a command, once the
  // command has crossed the line, the device has turned round and the
  // answer has had its line time; in the middle of an answer, once the
  // rest has had its line time. The wait sleeps until shortly before that
  // and then polls, so that it wakes about once per answer and takes its
  // last byte as it comes. The pending events run in the sleep, where
  // they hold nothing up.
  const auto start = Clock::now();
  const bool afterSend = lastReceived_ == Clock::time_point{};
  const bool streaming = !afterSend && start - lastReceived_ <= 2 * byteTime_;
  const auto due = static_cast<int64_t>(due_);
  Clock::time_point complete = start;
  if (afterSend)
    complete = sentUntil_ + due * byteTime_ + turnaround_;
  else if (streaming)
    complete = lastReceived_ + due * byteTime_;
  if (due_ > 1 && complete - start > (early_bytes + 1) * byteTime_) {
    // Woken a few bytes early, the wait takes the last bytes from the poll
    // below, as they come, instead of from a sleep that may overshoot them.
    const auto wake = std::min(
        {complete - early_bytes * byteTime_ - oversleep_, deadline, start + longest_sleep});
    if (sleepAndTake(start, wake)) return received(afterSend);
  } else if (complete - turnaround_ - start > events_budget) {
    // The line time alone, without the usual turnaround, which may vary.
    processEventsIfDue(event_interval);
  }
  // Poll in slices, the events running between them, up to `patience`
  // past the answer's earliest time.
  const auto until = std::min(deadline, std::max(complete, Clock::now()) + patience);
  for (;;) {
    if (failed_ || !port_.isOpen()) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    const int ms = static_cast<int>(std::min<int64_t>(
        left.count(),
        std::chrono::duration_cast<std::chrono::milliseconds>(event_interval).count()));
    if (takeArrived(ms)) return received(afterSend);
    processEventsIfDue(event_interval);
  }
}

bool QtSerialPort::received(bool afterSend) {
  const auto now = Clock::now();
  // A one-byte answer right after its command, taken as it came: how much
  // later than its line time it came is the device's (and the driver's)
  // turnaround, by which the waits for longer answers set their wake-up.
  // Answers after work in the device (programming, erasing) tell nothing
  // about it.
  if (afterSend && due_ == 1 && port_.bytesAvailable() == 1) {
    const auto late = now - (sentUntil_ + byteTime_);
    if (late >= Clock::duration::zero() && late < longest_turnaround)
      turnaround_ += (late - turnaround_) / 8;
  }
  lastReceived_ = now;
  processEventsIfDue(events_overdue);
  return true;
}

bool QtSerialPort::takeArrived(int milliseconds) {
  // Qt's own wait reads everything the driver holds in one go, so no byte
  // is ever taken past Qt's buffer.
  port_.waitForReadyRead(milliseconds);
  return !failed_ && port_.isOpen() && port_.bytesAvailable() > 0;
}

bool QtSerialPort::sleepAndTake(Clock::time_point start, Clock::time_point until) {
  if (until - start > events_budget) processEventsIfDue(event_interval);
  const auto now = Clock::now();
  if (until > now) {
    std::this_thread::sleep_until(until);
    // How far sleeps overshoot here (timer slack, scheduling): later sleeps
    // end earlier by as much.
    const auto over = std::clamp<Clock::duration>(Clock::now() - until, Clock::duration::zero(),
                                                  longest_oversleep);
    oversleep_ += (over - oversleep_) / 8;
  }
  return takeArrived(0);
}

void QtSerialPort::processEventsIfDue(Clock::duration interval) {
  const auto now = Clock::now();
  if (now - lastEvents_ < interval) return;
  lastEvents_ = now;
  QCoreApplication::processEvents();
}

void QtSerialPort::waitInEventLoop(Clock::time_point deadline) {
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) return;

  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&port_, &QSerialPort::readyRead, &loop, &QEventLoop::quit);
  QObject::connect(&port_, &QSerialPort::errorOccurred, &loop, [this, &loop] {
    if (failed_) loop.quit();
  });
  timer.start(static_cast<int>(std::min<int64_t>(remaining.count(), INT32_MAX)));
  loop.exec();
  lastEvents_ = Clock::now();
  if (!failed_ && port_.isOpen() && port_.bytesAvailable() > 0) lastReceived_ = lastEvents_;
}

std::string QtSerialPort::errorText() const { return errorText_.toStdString(); }

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
  if (!isFatal(error) || !port_.isOpen()) return;
  failed_ = true;
  errorText_ = port_.portName() + QStringLiteral(": ") + port_.errorString();
  // Closing stops Qt's notifiers, which would otherwise keep reporting the
  // dead descriptor. The saved driver flags die with the device.
  lowLatencySaved_ = false;
  port_.close();
}

}  // namespace quva
