// quva-flash against the simulated bootloader on a pty, run as a script
// runs it: the log lines on standard output, the exit code, the device's
// flash afterwards; bad arguments, bad hex files and unusable ports; the
// progress bar only on a terminal.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/serial/pty_fixture.h"

namespace quva::test {
namespace {

const QString flasher = QStringLiteral(QUVA_FLASH_PROGRAM);

struct Result {
  int exit = -1;
  std::string out;
  std::string err;
};

// Intel-HEX text of `image` at 0x08000000; `kaputt` spoils the checksum of
// the second data line.
std::string hexText(const std::vector<uint8_t>& image, bool kaputt = false) {
  std::string text = ":020000040800F2\r\n";
  for (std::size_t i = 0; i < image.size(); i += 16) {
    const std::size_t n = std::min<std::size_t>(16, image.size() - i);
    uint8_t sum = static_cast<uint8_t>(n + (i >> 8) + i);
    char line[64];
    int len = std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n),
                            static_cast<unsigned>(i & 0xFFFF));
    for (std::size_t k = 0; k < n; ++k) {
      len += std::snprintf(line + len, sizeof line - len, "%02X", image[i + k]);
      sum = static_cast<uint8_t>(sum + image[i + k]);
    }
    if (kaputt && i == 16) ++sum;
    std::snprintf(line + len, sizeof line - len, "%02X\r\n", static_cast<uint8_t>(-sum));
    text += line;
  }
  return text + ":00000001FF\r\n";
}

class FlasherOnPty : public PtyFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    image.resize(20 * 1024 + 40);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 ^ i >> 7);
    writeFile("image.hex", hexText(image));
  }

  void writeFile(const char* name, const std::string& text) {
    std::ofstream(dir.filePath(QString::fromLatin1(name)).toStdString(), std::ios::binary) << text;
  }
  QString pty() const { return QString::fromStdString(server->slavePath()); }

  Result flash(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(flasher, args);
    Result r;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "quva-flash hung: " << args.join(' ').toStdString();
      return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  // The bootloader as after a power cycle (a new run starts with a sync).
  void powerCycle() {
    auto lock = server->lockModel();
    model->reset();
  }

  bool deviceHoldsImage() {
    auto lock = server->lockModel();
    return std::equal(image.begin(), image.end(), model->flash().begin()) &&
           std::all_of(model->flash().begin() + static_cast<long>(image.size()),
                       model->flash().end(), [](uint8_t b) { return b == 0xFF; });
  }

  static bool hasLine(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
  }

  QTemporaryDir dir;
  std::vector<uint8_t> image;
};

TEST_F(FlasherOnPty, ProgramVerifyReadOptionBytesAndEraseAsAScriptSeesThem) {
  serve(0);
  Result r = flash({"program", "--hex", "image.hex", "--port", pty()});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(deviceHoldsImage());
  EXPECT_EQ(r.out.rfind("Hexdatei image.hex gelesen, CRC32-Checksumme = 0x", 0), 0u) << r.out;
  EXPECT_TRUE(hasLine(r.out, "Schritt  1: Bootloader Initialisieren"));
  EXPECT_TRUE(hasLine(r.out, "            Es wurden 081 Blöcke programmiert."));
  EXPECT_TRUE(hasLine(r.out, "*** Das Programmieren wurde erfolgreich beendet. ***"));
  // Plain lines for logs: no progress bar and nothing on stderr off a terminal.
  EXPECT_EQ(r.out.find_first_of("\r\033"), std::string::npos);
  EXPECT_EQ(r.err, "");
  {
    auto lock = server->lockModel();
    EXPECT_TRUE(model->readoutProtected()) << "program sets the readout protection";
  }

  // A protected device: its option bytes cannot be read (NACK, code -4).
  powerCycle();
  r = flash({"read-optionbytes", "--port", pty()});
  EXPECT_EQ(r.exit, 4) << r.out;
  EXPECT_TRUE(hasLine(r.out, "            Fehler: Auslesen der Optionbytes war nicht möglich."));

  powerCycle();
  r = flash({"erase-all", "--port=" + pty()});
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_TRUE(hasLine(r.out, "*** Der STM32 wurde erfolgreich gelöscht.        ***"));

  // Verify against the erased device: a compare failure is code -5.
  powerCycle();
  r = flash({"verify", "--port", pty(), "--hex", "image.hex"});
  EXPECT_EQ(r.exit, 5) << r.out;
  EXPECT_TRUE(hasLine(r.out, "            Adresse = 0x00000000 Soll: 0x00 Ist: 0xff")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "            Fehler: Unerwartetes Byte vom STM32."));

  powerCycle();
  r = flash({"program", "--unprotected", "--hex", "image.hex", "--port", pty()});
  EXPECT_EQ(r.exit, 0) << r.out;
  powerCycle();
  r = flash({"verify", "--hex", "image.hex", "--port", pty()});
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_TRUE(hasLine(r.out, "*** Das Vergleichen wurde erfolgreich beendet.   ***"));
  powerCycle();
  r = flash({"read-optionbytes", "--port", pty()});
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_TRUE(hasLine(r.out, "            Read Protect = 0"));
  EXPECT_TRUE(hasLine(r.out, "            Data0        = 0x4b"));
}

TEST_F(FlasherOnPty, FailuresExitWithTheEngineCode) {
  struct Fall {
    const char* name;
    sim::BootloaderFault::Type fault;
    int command;
    int answerIndex;
    QStringList args;
    int exit;
    const char* line;
  };
  using T = sim::BootloaderFault::Type;
  // clang-format off
  const Fall faelle[] = {
      {"NACK to Readout Unprotect", T::Nack, 0x92, 0, {"program", "--hex", "image.hex"}, 4,
       "            Fehler: Kein ACK vom STM32."},
      {"silent in the middle of a block", T::Silence, 0x11, 3, {"verify", "--hex", "image.hex"}, 1,
       "            Fehler: RS232 Timeout."},
      {"wrong controller kind", T::None, 0, 0, {"verify", "--controller", "3", "--hex", "image.hex"},
       3, "            Fehler: Die Bootloader-Version ist unbekannt. Bitte im Labor melden."},
  };
  // clang-format on
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    serve(0);
    if (f.fault != T::None) {
      auto lock = server->lockModel();
      sim::BootloaderFault fault;
      fault.type = f.fault;
      fault.command = f.command;
      fault.answer_index = f.answerIndex;
      model->injectFault(fault);
    }
    const Result r = flash(f.args + QStringList{"--port", pty()});
    EXPECT_EQ(r.exit, f.exit) << r.out << r.err;
    EXPECT_TRUE(hasLine(r.out, f.line)) << r.out;
    server->stop();
  }
}

TEST_F(FlasherOnPty, BadArgumentsHexFilesAndPortsAreReportedClearly) {
  writeFile("kaputt.hex", hexText(image, /*kaputt=*/true));
  struct Fall {
    QStringList args;
    int exit;
    const char* message;
  };
  const Fall faelle[] = {
      {{}, 64, "Kein Befehl angegeben."},
      {{"flash", "--port", "1"}, 64, "Unbekannter Befehl flash."},
      {{"program", "--port", "1"}, 64, "Die Option --hex fehlt."},
      {{"verify", "--hex", "image.hex"}, 64, "Die Option --port fehlt."},
      {{"erase-all", "--port", "1", "--hex", "image.hex"},
       64,
       "Die Option --hex gilt nur für program und verify."},
      {{"verify", "--unprotected", "--port", "1", "--hex", "image.hex"},
       64,
       "Die Option --unprotected gilt nur für program."},
      {{"erase-all", "--port", "0"}, 64, "Ungültige Portnummer 0 (1 bis 255)."},
      {{"erase-all", "--port", "1", "--controller", "4"}, 64, "Ungültiger Controller 4 (0 bis 3)."},
      {{"erase-all", "--port", "1", "--port", "2"}, 64, "Die Option --port ist doppelt angegeben."},
      {{"erase-all", "--port"}, 64, "Der Option --port fehlt ihr Wert."},
      {{"erase-all", "verify", "--port", "1"}, 64, "Nur ein Befehl ist erlaubt; zu viel: verify."},
      {{"erase-all", "-x"}, 64, "Unbekannte Option -x."},
      {{"erase-all", "--speed", "9600"}, 64, "Unbekannte Option --speed."},
      {{"program", "--port", "1", "--hex", "fehlt.hex"},
       8,
       "Die Hexdatei fehlt.hex konnte nicht geöffnet werden."},
      {{"program", "--port", "1", "--hex", "kaputt.hex"},
       8,
       "Checksummenfehler in der Hexdatei in Zeile: 0002"},
      {{"erase-all", "--port", "/dev/quva-gibt-es-nicht"},
       74,
       "/dev/quva-gibt-es-nicht kann nicht geöffnet werden: /dev/quva-gibt-es-nicht: "},
      {{"erase-all", "--port", "250"}, 74, "Port 250 (/dev/ttyS249) kann nicht geöffnet werden"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.args.join(' ').toStdString());
    const Result r = flash(f.args);
    EXPECT_EQ(r.exit, f.exit);
    EXPECT_NE(r.err.find(std::string("quva-flash: ") + f.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Aufruf: quva-flash") != std::string::npos, f.exit == 64) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const Result hilfe = flash({"--help"});
  EXPECT_EQ(hilfe.exit, 0);
  EXPECT_EQ(hilfe.out.rfind("Aufruf: quva-flash", 0), 0u);
}

TEST_F(FlasherOnPty, ProgressBarOnlyOnATerminal) {
  serve(0);
  // The flasher with standard output and error on a terminal of its own.
  int master = -1;
  const std::string hex = dir.filePath(QStringLiteral("image.hex")).toStdString();
  const std::string program = flasher.toStdString();
  const std::string port = server->slavePath();
  const std::string arbeitsordner = dir.path().toStdString();
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The load log goes into the test's folder, not wherever the test runs.
    if (chdir(arbeitsordner.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), "program", "--unprotected", "--hex", hex.c_str(),
          "--port", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the flasher has gone
    screen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("\rProgrammieren [####"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\rVergleichen   [########################################] 100 %"),
            std::string::npos)
      << screen;
  // The bar is taken away before a log line, so every line starts clean.
  EXPECT_NE(screen.find("\r\033[KSchritt 10: Der Flashspeicher wird jetzt zurückgelesen"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("*** Das Programmieren wurde erfolgreich beendet. ***"), std::string::npos);
}

}  // namespace
}  // namespace quva::test
