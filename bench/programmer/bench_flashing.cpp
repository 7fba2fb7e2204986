// Program-and-verify over a pseudo-terminal whose simulated bootloader writes
// its answers one byte per write at the line time of 115200 baud 8E1, as a
// native UART hands them to the driver. Three clients against the same line,
// in one run, each against the wire-time floor of its own bytes (plus the
// simulator's modelled device times):
//
//   - the programmer window TFormSTM32Prog in automatic mode (offscreen), as
//     the test station opens it: Qt serial port with its nested event loop,
//     serial layer, programming run, log and bars, in this process;
//   - the command-line flasher quva-flash (same engine, a subprocess);
//   - stm32flash writing and verifying the same image (a subprocess).
//
// For each: wall time against the floor, CPU time against wall time, and CPU
// microseconds per byte received from the device, with the ratio to
// stm32flash's on the same line.
//
//   bench_flashing            (both images: 64 KiB and 20 KiB on a 64 KiB F103;
//                              offscreen unless QT_QPA_PLATFORM says otherwise)
//   bench_flashing 20         (only the 20 KiB image)

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/qt_serial_port.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "sim/bootloader_pty/pty_server.h"
#include "ui/stm32prog/frm_stm32prog.h"

namespace {

using namespace quva;
using Seconds = std::chrono::duration<double>;

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double childCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// Voluntary context switches: how often the client went to sleep waiting.
long sleeps(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_nvcsw;
}

struct Run {
  bool measured = false;
  bool ok = false;
  double wall = 0;    // s
  double floor = 0;   // s: wire time + device time from the simulator's counters
  double wire = 0;    // s
  double device = 0;  // s
  double cpu = 0;     // s: the client (programmer thread or child process)
  double server = 0;  // s: the pty server thread (the simulated device side)
  double lateness = 0;
  long sleeps = 0;  // voluntary context switches of the client
  uint64_t bytesIn = 0, bytesOut = 0, writes = 0;
  double turns = 0;  // s: the client's side of all turns (answer end to next command)
  uint64_t turnCount = 0;
  uint64_t turnHist[sim::BootloaderPtyServer::turn_buckets] = {};

  double cpuPerByteUs() const { return bytesOut ? cpu * 1e6 / static_cast<double>(bytesOut) : 0; }
  double sleepsPerByte() const {
    return bytesOut ? static_cast<double>(sleeps) / static_cast<double>(bytesOut) : 0;
  }
};

// The simulated F103x8 on a pty, serving single bytes at line time.
struct Line {
  sim::BootloaderModel model{0};
  sim::BootloaderPtyServer server{model, [] {
                                    sim::BootloaderPtyServer::Options o;
                                    o.singleBytes = true;
                                    return o;
                                  }()};
  bool start() {
    if (server.start()) return true;
    std::fprintf(stderr, "pty: %s\n", server.errorText().c_str());
    return false;
  }
  QString path() const { return QString::fromStdString(server.slavePath()); }

  void take(Run& run) {
    auto lock = server.lockModel();
    run.wire = Seconds(model.wireTime()).count();
    run.device = Seconds(model.deviceTime()).count();
    run.floor = run.wire + run.device;
    run.bytesIn = model.bytesIn();
    run.bytesOut = model.bytesOut();
    run.writes = server.writes();
    run.lateness = Seconds(server.lateness()).count();
    run.turns = Seconds(server.clientTurns()).count();
    run.turnCount = server.clientTurnCount();
    for (int b = 0; b < sim::BootloaderPtyServer::turn_buckets; ++b)
      run.turnHist[b] = server.clientTurnsIn(b);
  }
  bool holds(const std::vector<uint8_t>& image) {
    auto lock = server.lockModel();
    return std::equal(image.begin(), image.end(), model.flash().begin());
  }
};

// The option-byte fields the test station sets before an automatic run.
void presetRecord(const std::vector<uint8_t>& image) {
  stm32_zuruecksetzen();
  stm32.controller = 0;
  stm32.flash.fill(0xFF);
  std::copy(image.begin(), image.end(), stm32.flash.begin());
  stm32.read_protection = true;
  stm32.WDG_SW = stm32.nRST_STOP = stm32.nRST_STDBY = true;
  stm32.data0 = 0x4B;
  stm32.data1 = 0x58;
  stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
}

// Notes when the window's self-close timer fires, before the window acts on
// it.
struct SelfClose : QObject {
  std::optional<std::chrono::steady_clock::time_point> fired;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && !fired) fired = std::chrono::steady_clock::now();
    return QObject::eventFilter(watched, event);
  }
};

// The programmer window in automatic mode, shown modally as the test station
// shows it: the run starts once the window is up and the window closes itself
// 1 s after success. That delay and the closing after it (the log saved to
// disk) are not the run's: its wall time ends when the self-close timer
// fires, less the timer's interval.
Run runWindow(const std::vector<uint8_t>& image) {
  Run run;
  Line line;
  if (!line.start()) return run;
  QtSerialPort port;
  if (!port.openDevice(line.path())) {
    std::fprintf(stderr, "port: %s\n", port.errorText().c_str());
    return run;
  }
  rs232_set_port(&port);
  presetRecord(image);
  stm32.usermodus = 0;
  {
    auto lock = line.server.lockModel();
    line.model.resetCounters();
  }
  TFormSTM32Prog window;
  // The self-close delay is taken off the wall time below: it must be kept
  // to the millisecond (a coarse timer may end it 5 % early or late).
  window.TimerClose->setTimerType(Qt::PreciseTimer);
  SelfClose selfClose;
  window.TimerClose->installEventFilter(&selfClose);
  const long sleeps0 = sleeps(RUSAGE_THREAD);
  const double cpuMain0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double cpuAll0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto t0 = std::chrono::steady_clock::now();
  window.exec();
  const double closeDelay = window.TimerClose->interval() / 1000.0;
  const auto end = selfClose.fired ? *selfClose.fired : std::chrono::steady_clock::now();
  run.wall = Seconds(end - t0).count() - closeDelay;
  run.cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuMain0;
  run.sleeps = sleeps(RUSAGE_THREAD) - sleeps0;
  run.server = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuAll0 - run.cpu;
  line.take(run);
  run.measured = true;
  run.ok = stm32.fehlercode == err_ok && line.holds(image);
  if (!run.ok) {
    std::fprintf(stderr, "programmer window run failed (%d):\n", stm32.fehlercode);
    for (const auto& l : window.log_zeilen()) std::fprintf(stderr, "%s\n", qPrintable(l));
  }
  rs232_set_port(nullptr);
  return run;
}

// A client program on the line, as a subprocess; `args` end with the pty.
Run runProgram(const QString& program, QStringList args, const QString& workDir,
               const std::vector<uint8_t>& image) {
  Run run;
  Line line;
  if (!line.start()) return run;
  args << line.path();
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setWorkingDirectory(workDir);
  const double cpuAll0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double child0 = childCpuSeconds();
  const long sleeps0 = sleeps(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  p.start(program, args);
  const bool finished = p.waitForFinished(300000);
  run.wall = Seconds(std::chrono::steady_clock::now() - t0).count();
  run.sleeps = sleeps(RUSAGE_CHILDREN) - sleeps0;
  run.cpu = childCpuSeconds() - child0;
  run.server = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuAll0;
  line.take(run);
  run.measured = true;
  run.ok =
      finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && line.holds(image);
  if (!run.ok) {
    std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(QFileInfo(program).fileName()),
                 p.readAll().constData());
  }
  return run;
}

// CPU time of the programmer thread while stm32_read_byte waits out its
// 1000 ms deadline on a silent line, three times.
void reportIdleWait() {
  Line line;
  QtSerialPort port;
  if (!line.start() || !port.openDevice(line.path())) return;
  rs232_set_port(&port);
  rs232_mode_115200_8e1();
  const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto t0 = std::chrono::steady_clock::now();
  int results = 0;
  for (int i = 0; i < 3; ++i) results += stm32_read_byte();
  const double wall = Seconds(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  rs232_set_port(nullptr);
  std::printf(
      "\nSilent line, three reads (results sum %d): %.3f s wall, %.3f ms CPU = %.4f %% of wall\n",
      results, wall, cpu * 1e3, 100.0 * cpu / wall);
}

void row(const char* name, const Run& r, const Run* peer) {
  if (!r.measured) {
    std::printf("  %-22s  not measured\n", name);
    return;
  }
  std::printf("  %-22s %8.3f %8.3f %7.4f %8.3f %6.2f %7.2f %7.3f", name, r.wall, r.floor,
              r.wall / r.floor, r.cpu, 100.0 * r.cpu / r.wall, r.cpuPerByteUs(), r.sleepsPerByte());
  if (peer != nullptr && peer->measured && peer->cpuPerByteUs() > 0)
    std::printf(" %7.3f", r.cpuPerByteUs() / peer->cpuPerByteUs());
  else
    std::printf("       -");
  std::printf("  %7llu %s\n", static_cast<unsigned long long>(r.bytesOut),
              r.ok ? "" : "RUN FAILED");
}

// Where the wall time above the floor went: the simulator handing answers
// over late, and the client's side of each turn, as a histogram.
void turnRow(const char* name, const Run& r) {
  if (!r.measured) return;
  using S = sim::BootloaderPtyServer;
  std::printf("  %-22s %6.3f s late, %6.3f s rest, %6.3f s in %5llu turns (%5.1f us each):", name,
              r.lateness, r.wall - r.floor - r.lateness - r.turns, r.turns,
              static_cast<unsigned long long>(r.turnCount),
              r.turnCount ? r.turns * 1e6 / static_cast<double>(r.turnCount) : 0.0);
  for (int b = 0; b < S::turn_buckets; ++b)
    std::printf(" %5llu", static_cast<unsigned long long>(r.turnHist[b]));
  std::printf("\n");
}

void report(const std::string& title, const Run& engine, const Run& cli, const Run& peer) {
  std::printf("\n%s\n", title.c_str());
  std::printf("  %-22s %8s %8s %7s %8s %6s %7s %7s %7s  %7s\n", "client", "wall s", "floor s",
              "x floor", "CPU s", "CPU %", "us/byte", "sl/byte", "x s32f", "rx bytes");
  row("programmer window", engine, &peer);
  row("quva-flash", cli, &peer);
  row("stm32flash -w -v", peer, nullptr);
  if (engine.measured) {
    std::printf(
        "  window run: wire %.3f s + device %.3f s; pty server thread %.3f s CPU, %llu writes, "
        "%.3f s late in handing over\n",
        engine.wire, engine.device, engine.server, static_cast<unsigned long long>(engine.writes),
        engine.lateness);
  }
  std::printf("  above the floor: simulator late / rest (start, end) / client turns; turns below");
  for (int b = 0; b < sim::BootloaderPtyServer::turn_buckets - 1; ++b)
    std::printf(" %lld", static_cast<long long>(sim::BootloaderPtyServer::turn_bounds_us[b]));
  std::printf(" us and above:\n");
  turnRow("programmer window", engine);
  turnRow("quva-flash", cli);
  turnRow("stm32flash -w -v", peer);
}

// The image as an Intel-HEX file for quva-flash: 16-byte data records from
// 0x08000000 on.
void writeHex(const QString& name, const std::vector<uint8_t>& image) {
  std::ofstream out(name.toStdString(), std::ios::binary);
  auto record = [&out](uint8_t type, uint16_t offset, const uint8_t* data, std::size_t n) {
    char text[64];
    uint8_t sum = static_cast<uint8_t>(n + (offset >> 8) + offset + type);
    int len =
        std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(n), offset, type);
    for (std::size_t i = 0; i < n; ++i) {
      len += std::snprintf(text + len, sizeof text - len, "%02X", data[i]);
      sum = static_cast<uint8_t>(sum + data[i]);
    }
    std::snprintf(text + len, sizeof text - len, "%02X\r\n", static_cast<uint8_t>(-sum));
    out << text;
  };
  const uint8_t high[] = {0x08, 0x00};
  record(4, 0, high, 2);
  for (std::size_t i = 0; i < image.size(); i += 16)
    record(0, static_cast<uint16_t>(i), image.data() + i,
           std::min<std::size_t>(16, image.size() - i));
  record(1, 0, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  // The window saves its log and the flasher its load log in the working
  // directory.
  QDir::setCurrent(dir.path());
  const QString stm32flash = QStandardPaths::findExecutable(QStringLiteral("stm32flash"));
  const QString flasher = QStringLiteral(QUVA_FLASH_PROGRAM);
  const bool haveFlasher = QFileInfo(flasher).isExecutable();
  const bool only20 = argc > 1 && std::strcmp(argv[1], "20") == 0;

  std::vector<uint8_t> full(0x10000);
  uint32_t x = 0x12345678;  // a fixed pseudo-random image: no blank blocks
  for (auto& b : full) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  const std::vector<uint8_t> part(full.begin(), full.begin() + 20 * 1024);

  std::printf(
      "Program and verify over a pty, STM32F103x8 (64 KiB), 115200 baud 8E1 line time and device "
      "times emulated;\nthe device writes its answers one byte per write as a native UART "
      "delivers them.\nfloor = wire time of the client's own bytes + device time; us/byte = CPU "
      "per byte received;\nsl/byte = times the client went to sleep (voluntary context "
      "switches) per byte received;\nx s32f = us/byte against stm32flash's in this run.\n");
  bool ok = true;
  const std::vector<uint8_t>* images[] = {&full, &part};
  for (const std::vector<uint8_t>* image : images) {
    if (only20 && image == &full) continue;
    const QString bin = dir.filePath(QStringLiteral("image%1.bin").arg(image->size()));
    const QString hex = dir.filePath(QStringLiteral("image%1.hex").arg(image->size()));
    {
      std::ofstream out(bin.toStdString(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(image->data()),
                static_cast<std::streamsize>(image->size()));
    }
    writeHex(hex, *image);
    const Run engine = runWindow(*image);
    Run cli;
    if (haveFlasher)
      cli = runProgram(flasher, {"program", "--hex", hex, "--port"}, dir.path(), *image);
    Run peer;
    if (!stm32flash.isEmpty())
      peer = runProgram(stm32flash, {"-m", "8n1", "-b", "115200", "-w", bin, "-v"}, dir.path(),
                        *image);
    report(std::to_string(image->size() / 1024) + " KiB image", engine, cli, peer);
    ok = ok && engine.ok && (!haveFlasher || cli.ok) && (stm32flash.isEmpty() || peer.ok);
  }
  if (stm32flash.isEmpty()) std::printf("\nstm32flash is not installed: not measured.\n");
  reportIdleWait();
  return ok ? 0 : 1;
}
