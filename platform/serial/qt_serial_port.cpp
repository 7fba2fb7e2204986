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
// The pending events run about this often while the device answers (at
// the latest after twice this time).
constexpr auto event_interval = std::chrono::milliseconds(10);
// A one-byte answer that comes later than this after its line time was
// delayed by work in the device, not by its turnaround.
constexpr auto longest_turnaround = std::chrono::milliseconds(1);
// How long a wait for the first byte of an answer blocks before it runs the
// event loop.
constexpr auto brief_wait = std::chrono::milliseconds(2);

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
  // Nothing received since the last send: the answer cannot come before
  // the bytes just sent have crossed the line, so the pending events run
  // now, in that time, rather than between the end of an answer and the
  // next command.
  const bool firstByte = lastReceived_ == Clock::time_point{};
  if (firstByte) processEventsIfDue(event_interval);
  if (waitWholeAnswer(deadline)) {
    lastReceived_ = Clock::now();
    processEventsIfDue(2 * event_interval);
    return;
  }
  const bool oneByte = due_ == 1;
  if (waitStreaming(deadline) || waitBriefly(deadline)) {
    lastReceived_ = Clock::now();
    // A one-byte answer woke the wait as it came: how much later than its
    // line time it came is the device's (and the driver's) turnaround, by
    // which the whole-answer waits set their wake-up. Answers after work
    // in the device (programming, erasing) tell nothing about it.
    if (firstByte && oneByte) {
      const auto late = lastReceived_ - (sentUntil_ + byteTime_);
      if (late >= Clock::duration::zero() && late < longest_turnaround)
        turnaround_ += (late - turnaround_) / 8;
    }
    processEventsIfDue(2 * event_interval);
    return;
  }
  waitInEventLoop(deadline);
}

bool QtSerialPort::takeArrived(int milliseconds) {
  // Qt's own wait reads everything the driver holds in one go, so no byte
  // is ever taken past Qt's buffer.
  port_.waitForReadyRead(milliseconds);
  return !failed_ && port_.isOpen() && port_.bytesAvailable() > 0;
}

bool QtSerialPort::waitWholeAnswer(Clock::time_point deadline) {
#ifdef Q_OS_UNIX
  // Right after a command whose answer has several bytes: the answer cannot
  // be complete before the command has crossed the line and the answer's
  // bytes have had their line time. The wait sleeps until then and takes
  // the whole answer with one wake-up; what a slower device sends later is
  // waited for as usual.
  if (lastReceived_ != Clock::time_point{} || due_ < 2) return false;
  const auto start = Clock::now();
  // Aimed at the last byte but one: the last is then taken by a wait that
  // wakes as it comes, not by a sleep that may overshoot it.
  const auto until =
      std::min({sentUntil_ + static_cast<int64_t>(due_ - 1) * byteTime_ + turnaround_, deadline,
                start + longest_sleep});
  if (until <= start) return false;
  return sleepAndTake(start, until);
#else
  (void)deadline;
  return false;
#endif
}

bool QtSerialPort::waitStreaming(Clock::time_point deadline) {
#ifdef Q_OS_UNIX
  // Only right after a wait that got bytes, with nothing sent since: then
  // the device is in the middle of an answer and its next bytes follow at
  // line time. The wait sleeps until the bytes still due should all be
  // there and takes them in one go; bytes that come later than their line
  // time are fetched by the next wait.
  const auto start = Clock::now();
  if (lastReceived_ == Clock::time_point{} || start - lastReceived_ > 2 * byteTime_) return false;
  // The last byte or two come within a byte time or two: a wait that wakes
  // as they come is as cheap as a sleep and never late.
  if (due_ <= 2) return false;
  const auto until = std::min({lastReceived_ + static_cast<int64_t>(due_) * byteTime_, deadline,
                               start + longest_sleep});
  return sleepAndTake(start, until);
#else
  (void)deadline;
  return false;
#endif
}

bool QtSerialPort::sleepAndTake(Clock::time_point start, Clock::time_point until) {
  // The pending events run while the rest of the answer is on the line,
  // where they cost no time of the run.
  if (until - start > 2 * brief_wait) processEventsIfDue(event_interval);
  if (until > Clock::now()) std::this_thread::sleep_until(until);
  return takeArrived(0);
}

bool QtSerialPort::waitBriefly(Clock::time_point deadline) {
#ifdef Q_OS_UNIX
  // Most answers begin within a few byte times of the command; waiting for
  // them outside the event loop spares a nested loop for each. A longer
  // wait (an erase, a silent device) goes on in the event loop.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const int ms = static_cast<int>(std::min<int64_t>(left.count(), brief_wait.count()));
  return ms > 0 && takeArrived(ms);
#else
  (void)deadline;
  return false;
#endif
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
