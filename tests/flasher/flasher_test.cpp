// quva-flash against the simulated bootloader on a pty, run as a script
// runs it: the log lines on standard output, the exit code, the device's
// flash afterwards; bad arguments, bad hex files and unusable ports; the
// progress bar only on a terminal.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/datei/datei.h"
#include "tests/serial/pty_fixture.h"

namespace quva::test {
namespace {

// Path of the quva-flash program that every test starts, taken from the QUVA_FLASH_PROGRAM macro.
const QString flasher = QStringLiteral(QUVA_FLASH_PROGRAM);

// What one run of quva-flash left behind. exit stays -1 when the process hung or did not exit
// normally, so it never equals an expected code; out and err stay empty after a hang.
struct Result {
  int exit = -1;
  std::string out;
  std::string err;
};

// Intel-HEX text of `image` at 0x08000000; `kaputt` spoils the checksum of
// the second data line.
std::string hexText(const std::vector<uint8_t>& image, bool kaputt = false) {
  // Extended linear address record with upper half 0x0800, so each data line's 16-bit offset i
  // lands at 0x08000000 + i. Its checksum: 02+00+00+04+08+00 = 0x0E, and -0x0E is 0xF2.
  std::string text = ":020000040800F2\r\n";
  for (std::size_t i = 0; i < image.size(); i += 16) {
    // Full lines of 16 bytes except the last; the 20520-byte fixture image gives 1282 full lines
    // and one of 8 bytes.
    const std::size_t n = std::min<std::size_t>(16, image.size() - i);
    // The sum starts with the header bytes: the count, the address high byte (i >> 8) and low byte
    // (the cast keeps i's low 8 bits). Record type 00 adds nothing.
    uint8_t sum = static_cast<uint8_t>(n + (i >> 8) + i);
    // Longest line is ':' + 8 header digits + 32 data digits + 2 checksum digits + CRLF + NUL = 46
    // chars, so 64 is enough.
    char line[64];
    int len = std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n),
                            static_cast<unsigned>(i & 0xFFFF));
    for (std::size_t k = 0; k < n; ++k) {
      len += std::snprintf(line + len, sizeof line - len, "%02X", image[i + k]);
      sum = static_cast<uint8_t>(sum + image[i + k]);
    }
    // i == 16 is the second data line; its checksum comes out one too small, which the flasher
    // must reject.
    if (kaputt && i == 16) ++sum;
    // Two's complement of the sum, so all bytes of the record add up to zero mod 256.
    std::snprintf(line + len, sizeof line - len, "%02X\r\n", static_cast<uint8_t>(-sum));
    text += line;
  }
  // End-of-file record.
  return text + ":00000001FF\r\n";
}

// Fixture: a temporary folder holding image.hex, plus the simulated bootloader that PtyFixture
// serves on a pty.
class FlasherOnPty : public PtyFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // 20 KiB + 40 bytes = 20520 bytes. Written 256 bytes at a time, that is 80 full blocks and one
    // partial, the 081 blocks the first test expects.
    image.resize(20 * 1024 + 40);
    // Precedence makes this (i*13) ^ (i >> 7), cut to a byte, so neighbouring bytes differ. Byte 0
    // is 0x00, which the verify against an erased device reports.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 ^ i >> 7);
    writeFile("image.hex", hexText(image));
  }

  // Binary mode keeps the CRLF endings exactly as written. The temporary stream closes, and so
  // flushes, at the end of the statement.
  void writeFile(const char* name, const std::string& text) {
    std::ofstream(dir.filePath(QString::fromLatin1(name)).toStdString(), std::ios::binary) << text;
  }
  // The slave side of the pty, passed to quva-flash as --port.
  QString pty() const { return QString::fromStdString(server->slavePath()); }

  // Runs in the temporary folder so relative names like image.hex and st.ini resolve there. A run
  // still going after 120 s is killed, reported as hung, and returns exit -1.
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
    // A crash or kill maps to -1 rather than to whatever exitCode() would give.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  // The bootloader as after a power cycle (a new run starts with a sync).
  void powerCycle() {
    // The model is only touched while holding the server's lock.
    auto lock = server->lockModel();
    model->reset();
  }

  bool deviceHoldsImage() {
    auto lock = server->lockModel();
    // Holds the image only if its bytes come first and every byte after it is erased (0xFF).
    return std::equal(image.begin(), image.end(), model->flash().begin()) &&
           std::all_of(model->flash().begin() + static_cast<long>(image.size()),
                       model->flash().end(), [](uint8_t b) { return b == 0xFF; });
  }

  static bool hasLine(const std::string& out, const std::string& line) {
    // The leading "\n" lets the first line match too. Both newlines demand a whole line, so a
    // longer line that merely starts with the text does not count.
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
  }

  QTemporaryDir dir;
  std::vector<uint8_t> image;
};

// Each step power-cycles first, since a new run starts with a sync.
TEST_F(FlasherOnPty, ProgramVerifyReadOptionBytesAndEraseAsAScriptSeesThem) {
  serve(0);
  Result r = flash({"program", "--hex", "image.hex", "--port", pty()});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(deviceHoldsImage());
  // rfind at position 0 returning 0 means out begins with this prefix.
  EXPECT_EQ(r.out.rfind("Hexdatei image.hex gelesen, CRC32-Checksumme = 0x", 0), 0u) << r.out;
  EXPECT_TRUE(hasLine(r.out, "Schritt  1: Bootloader Initialisieren"));
  EXPECT_TRUE(hasLine(r.out, "            Es wurden 081 Blöcke programmiert."));
  EXPECT_TRUE(hasLine(r.out, "*** Das Programmieren wurde erfolgreich beendet. ***"));
  // Plain lines for logs: no progress bar and nothing on stderr off a terminal.
  EXPECT_EQ(r.out.find_first_of("\r\033"), std::string::npos);
  EXPECT_EQ(r.err, "");
  {
    auto lock = server->lockModel();
    // program without --unprotected leaves the device protected, which the following
    // read-optionbytes relies on.
    EXPECT_TRUE(model->readoutProtected()) << "program sets the readout protection";
  }

  // A protected device: its option bytes cannot be read (NACK, code -4).
  powerCycle();
  r = flash({"read-optionbytes", "--port", pty()});
  EXPECT_EQ(r.exit, 4) << r.out;
  EXPECT_TRUE(hasLine(r.out, "            Fehler: Auslesen der Optionbytes war nicht möglich."));

  powerCycle();
  // The --port=value form is accepted as well as the separate value.
  r = flash({"erase-all", "--port=" + pty()});
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_TRUE(hasLine(r.out, "*** Der STM32 wurde erfolgreich gelöscht.        ***"));

  // Verify against the erased device: a compare failure is code -5.
  powerCycle();
  r = flash({"verify", "--port", pty(), "--hex", "image.hex"});
  EXPECT_EQ(r.exit, 5) << r.out;
  // Address 0 holds 0x00 in the fixture image, but the erased device reads 0xff there.
  EXPECT_TRUE(hasLine(r.out, "            Adresse = 0x00000000 Soll: 0x00 Ist: 0xff")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "            Fehler: Unerwartetes Byte vom STM32."));

  powerCycle();
  // --unprotected keeps the option bytes readable for the read-optionbytes at the end.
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

// Each case serves a fresh bootloader, injects at most one fault, runs, and stops the server
// again.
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
    // T::None injects nothing; that case fails on --controller 3 alone.
    if (f.fault != T::None) {
      auto lock = server->lockModel();
      sim::BootloaderFault fault;
      fault.type = f.fault;
      fault.command = f.command;
      fault.answer_index = f.answerIndex;
      model->injectFault(fault);
    }
    // The pty port is appended after the case's own arguments.
    const Result r = flash(f.args + QStringList{"--port", pty()});
    EXPECT_EQ(r.exit, f.exit) << r.out << r.err;
    EXPECT_TRUE(hasLine(r.out, f.line)) << r.out;
    // Stopping here lets the next case's serve start from a clean model.
    server->stop();
  }
}

TEST_F(FlasherOnPty, BadArgumentsHexFilesAndPortsAreReportedClearly) {
  // Same image, but with the second data line's checksum spoiled.
  writeFile("kaputt.hex", hexText(image, /*kaputt=*/true));
  struct Fall {
    QStringList args;
    int exit;
    const char* message;
  };
  // Exit 64 covers argument errors, 8 hex-file errors and 74 ports that cannot be opened.
  const Fall faelle[] = {
      {{}, 64, "Kein Befehl angegeben."},
      {{"flash", "--port", "1"}, 64, "Unbekannter Befehl flash."},
      {{"program", "--port", "1"}, 64, "Die Option --hex fehlt."},
      {{"verify", "--hex", "image.hex"}, 64, "Die Option --port fehlt."},
      {{"erase-all", "--port", "1", "--hex", "image.hex"},
       64,
       "Die Option --hex gilt nur für program, verify und station."},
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
    // Every message goes to standard error with the program name in front.
    EXPECT_NE(r.err.find(std::string("quva-flash: ") + f.message), std::string::npos) << r.err;
    // The usage text follows exactly for the argument errors (exit 64) and never otherwise.
    EXPECT_EQ(r.err.find("Aufruf: quva-flash") != std::string::npos, f.exit == 64) << r.err;
    // No refusal writes anything to standard output.
    EXPECT_EQ(r.out, "");
  }
  const Result hilfe = flash({"--help"});
  EXPECT_EQ(hilfe.exit, 0);
  // --help exits 0 and prints the usage on standard output, starting at its first character.
  EXPECT_EQ(hilfe.out.rfind("Aufruf: quva-flash", 0), 0u);
}

TEST_F(FlasherOnPty, ProgressBarOnlyOnATerminal) {
  serve(0);
  // The flasher with standard output and error on a terminal of its own.
  int master = -1;
  // All strings are made before the fork, so the child needs only chdir, execl and _exit.
  const std::string hex = dir.filePath(QStringLiteral("image.hex")).toStdString();
  const std::string program = flasher.toStdString();
  const std::string port = server->slavePath();
  const std::string arbeitsordner = dir.path().toStdString();
  // forkpty makes a new pty the child's terminal, with its standard streams on the slave side. The
  // parent reads everything the child writes from master.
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
  // The pty is drained before waitpid; otherwise the child could block on a full pty buffer and
  // never exit.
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
  // The bar is redrawn in place by a carriage return before each update.
  EXPECT_NE(screen.find("\rProgrammieren [####"), std::string::npos) << screen;
  // At 100 % the bar is 40 '#' wide.
  EXPECT_NE(screen.find("\rVergleichen   [########################################] 100 %"),
            std::string::npos)
      << screen;
  // The bar is taken away before a log line, so every line starts clean.
  EXPECT_NE(screen.find("\r\033[KSchritt 10: Der Flashspeicher wird jetzt zurückgelesen"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("*** Das Programmieren wurde erfolgreich beendet. ***"), std::string::npos);
}

// ---- JSON, the test station and its record ---------------------------------

// Every line of a --json standard output as a JSON object, read by Qt's
// JSON parser.
std::vector<QJsonObject> jsonLines(const std::string& out) {
  // Every line must end in '\n'; a trailing fragment fails the test. A line that is not a JSON
  // object fails the test and is left out, so later objects move up an index.
  std::vector<QJsonObject> objekte;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) {
      ADD_FAILURE() << "last line without its end: " << out.substr(pos);
      break;
    }
    const QByteArray zeile = QByteArray::fromStdString(out.substr(pos, nl - pos));
    pos = nl + 1;
    QJsonParseError fehler{};
    const QJsonDocument doc = QJsonDocument::fromJson(zeile, &fehler);
    if (fehler.error != QJsonParseError::NoError || !doc.isObject()) {
      ADD_FAILURE() << "not a JSON object: " << zeile.toStdString();
      continue;
    }
    objekte.push_back(doc.object());
  }
  return objekte;
}

// A value that is not a string comes back as an empty string.
std::string str(const QJsonValue& v) { return v.toString().toStdString(); }

// Adds QUVA-1V0.hex to the folder, the hex file that the station's record lines name.
class StationOnPty : public FlasherOnPty {
 protected:
  void SetUp() override {
    FlasherOnPty::SetUp();
    // Same image as image.hex.
    writeFile("QUVA-1V0.hex", hexText(image));
  }
  std::string path(const char* name) const {
    return dir.filePath(QString::fromLatin1(name)).toStdString();
  }
  // Writes st.ini with Comport=1, the station number and the last issued serial. The key
  // "Prüfplatz" is spelled in UTF-8 bytes.
  void settings(int platz, const char* letzte) {
    writeFile("st.ini", std::string("[main]\nComport=1\nPr\xC3\xBC") +
                            "fplatz=" + std::to_string(platz) +
                            "\n[counter]\nLetzteSeriennummer=" + letzte + "\n");
  }
  // The production record. A missing file reads as an empty string, since the failed ifstream
  // yields nothing.
  std::string record() const { return readAll("st.produktion.csv"); }
  std::string readAll(const char* name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  Result station(QStringList extra = {}) {
    return flash(QStringList{"station", "--ini", "st.ini", "--json"} + extra);
  }
  // The four serial-number bytes at flash offset 0xFFF0, low byte first: 0x80000013 shows as 13 00
  // 00 80.
  std::vector<uint8_t> stamped() {
    auto lock = server->lockModel();
    return {model->flash().begin() + 0xFFF0, model->flash().begin() + 0xFFF4};
  }
};

TEST_F(StationOnPty, AScriptDrivesTheStationAndLooksTheUnitUp) {
  serve(0);
  // With station 3 and last number 0x80000003, the run issues 0x80000013, 0x10 higher.
  settings(3, "0x80000003");
  const Result r = station({"--port", pty()});
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto j = jsonLines(r.out);
  ASSERT_GE(j.size(), 4u);
  EXPECT_EQ(str(j.front()["event"]), "record");
  EXPECT_EQ(str(j.front()["record_event"]), "vergeben");
  EXPECT_EQ(str(j.front()["serial"]), "0x80000013");
  // The bool index puts "verify" progress in slot 1 and every other phase in slot 0; each slot
  // keeps the last percent seen.
  int fortschritt[2] = {-1, -1};
  for (const auto& o : j)
    if (str(o["event"]) == "progress")
      fortschritt[str(o["phase"]) == "verify"] = o["percent"].toInt();
  EXPECT_EQ(fortschritt[0], 100);
  EXPECT_EQ(fortschritt[1], 100);
  // The "ergebnis" record comes second to last, right before the end object.
  EXPECT_EQ(str(j[j.size() - 2]["record_event"]), "ergebnis");
  const QJsonObject& e = j.back();
  EXPECT_EQ(str(e["event"]), "end");
  EXPECT_EQ(str(e["operation"]), "station");
  EXPECT_EQ(e["exit_code"].toInt(-1), 0);
  EXPECT_EQ(e["result"].toInt(-1), 0);
  EXPECT_EQ(str(e["text"]), "Alles ist ok.");
  EXPECT_EQ(str(e["serial"]), "0x80000013");
  EXPECT_EQ(e["station"].toInt(), 3);
  EXPECT_TRUE(e["issued"].toBool());
  EXPECT_EQ(str(e["port"]), server->slavePath());
  EXPECT_EQ(str(e["controller"]), "STM32F103x8");
  // "0x" and eight hex digits.
  EXPECT_EQ(str(e["crc"]).size(), 10u);
  // The stamped serial changes the flash contents, so its CRC differs from the hex file's.
  EXPECT_NE(str(e["crc_stamped"]), str(e["crc"]));
  EXPECT_GT(e["durations"]["run_s"].toDouble(), 0.0);
  EXPECT_GE(e["durations"]["total_s"].toDouble(), e["durations"]["run_s"].toDouble());
  // The memo's lines for people, on standard error.
  EXPECT_TRUE(hasLine(r.err, "                Die Seriennummer 0x80000013 wird")) << r.err;
  EXPECT_TRUE(hasLine(r.err, "Fehlermeldung         = Alles ist ok."));
  EXPECT_EQ(stamped(), (std::vector<uint8_t>{0x13, 0x00, 0x00, 0x80}));
  // The ini now names the number just issued as the last one.
  EXPECT_NE(readAll("st.ini").find("LetzteSeriennummer=0x80000013\n"), std::string::npos);

  // Looked up months later.
  Result l = flash({"record", "--ini", "st.ini", "--serial", "0x80000013", "--json"});
  EXPECT_EQ(l.exit, 0) << l.err;
  auto lj = jsonLines(l.out);
  // The two record lines for the number, then a summary object counting them.
  ASSERT_EQ(lj.size(), 3u);
  EXPECT_EQ(str(lj[0]["ereignis"]), "vergeben");
  EXPECT_EQ(str(lj[1]["ereignis"]), "ergebnis");
  EXPECT_EQ(str(lj[1]["checksumme_gestempelt"]), str(e["crc_stamped"]));
  EXPECT_EQ(str(lj[1]["fehlercode"]), "0");
  EXPECT_EQ(lj[2]["matches"].toInt(), 2);
  // Each filter's exit code and line count; 3 lines are the header and both record lines, 1 is the
  // header alone.
  const struct {
    QStringList filter;
    int exit;
    std::size_t zeilen;  // lines on standard output, header included
  } suchen[] = {
      {{"--station", "3"}, 0, 3},
      {{"--since", "2000-01-01"}, 0, 3},
      {{"--since", "2999-01-01T00:00"}, 1, 1},
      {{"--serial", "0x80000023"}, 1, 1},
      {{"--station", "4"}, 1, 1},
  };
  for (const auto& s : suchen) {
    SCOPED_TRACE(s.filter.join(' ').toStdString());
    l = flash(QStringList{"record", "--ini", "st.ini"} + s.filter);
    EXPECT_EQ(l.exit, s.exit) << l.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(l.out.begin(), l.out.end(), '\n')), s.zeilen)
        << l.out;
    // The header comes first even when nothing matches.
    EXPECT_EQ(l.out.rfind("zeit;pruefplatz;rechner;seriennummer;ereignis;", 0), 0u);
  }
  l = flash({"record", "--ini", "fehlt.ini"});
  // A missing ini exits with 66.
  EXPECT_EQ(l.exit, 66);
}

TEST_F(StationOnPty, EveryRefusalHasItsExitCodeAndNothingReachesTheDevice) {
  serve(0);
  // A header plus one line that has already issued 0x80000013, the number the station would hand
  // out next.
  const std::string eine_zeile =
      "zeit;pruefplatz;rechner;seriennummer;ereignis;hexdatei;checksumme;"
      "checksumme_gestempelt;controller;fehlercode;fehlertext;sekunden\n"
      "2026-01-01T00:00:00+01:00;3;pc;0x80000013;vergeben;QUVA-1V0.hex;0x0;0x0;x;;;\n";
  // Held by the test only in the "busy" case, so the station finds st.ini locked.
  datei::Sperre sperre;
  const struct {
    const char* name;
    int platz;
    const char* letzte;
    std::function<void()> vorbereiten;
    QStringList extra;
    int exit;
    const char* text;  // in the final object's text
    bool vergeben;
  } faelle[] = {
      {"number already in the record",
       3,
       "0x80000003",
       [&] { writeFile("st.produktion.csv", eine_zeile); },
       {},
       65,
       "Die Seriennummer 0x80000013 steht schon in der Produktionsliste",
       false},
      {"station does not fit",
       1,
       "0x80000000",
       [] {},
       {},
       78,
       "Prüfplatz=1 passt nicht zu LetzteSeriennummer=0x80000000",
       false},
      {"record not writable",
       3,
       "0x80000003",
       [&] {
         // Header only, then made read-only, so appending to the record fails.
         writeFile("st.produktion.csv", eine_zeile.substr(0, eine_zeile.find('\n') + 1));
         QFile::setPermissions(QString::fromStdString(path("st.produktion.csv")), QFile::ReadOwner);
       },
       {},
       73,
       "kann nicht geschrieben werden: die Datei ist schreibgeschützt",
       false},
      {"busy",
       3,
       "0x80000003",
       [&] { ASSERT_EQ(sperre.sperren(path("st.ini")), datei::Sperre::Ergebnis::gesperrt); },
       {},
       75,
       "Programmieren läuft gerade in einem anderen Programm",
       false},
      {"port does not open",
       3,
       "0x80000003",
       [] {},
       {"--port", "/dev/quva-gibt-es-nicht"},
       74,
       "/dev/quva-gibt-es-nicht kann nicht geöffnet werden",
       true},
      {"no such hex file", 3, "0x80000003", [] {}, {"--hex", "fehlt.hex"}, 8, "fehlt.hex", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    for (const char* n : {"st.produktion.csv", "st.produktion.csv.index"}) {
      // Write permission comes back first, so the file left read-only by the previous case can be
      // removed.
      QFile::setPermissions(QString::fromStdString(path(n)), QFile::ReadOwner | QFile::WriteOwner);
      std::remove(path(n).c_str());
    }
    settings(f.platz, f.letzte);
    f.vorbereiten();
    // Taken before the run, so a refusal can be shown to leave the record untouched.
    const std::string liste_vorher = record();
    // A case's extra arguments replace the pty port entirely.
    const Result r = station(f.extra.isEmpty() ? QStringList{"--port", pty()} : f.extra);
    sperre.freigeben();
    EXPECT_EQ(r.exit, f.exit) << r.err;
    const auto j = jsonLines(r.out);
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back()["exit_code"].toInt(), f.exit);
    EXPECT_NE(str(j.back()["text"]).find(f.text), std::string::npos) << str(j.back()["text"]);
    // Only the port failure counts as issued: the number was spent before the port was tried.
    EXPECT_EQ(j.back()["issued"].toBool(), f.vergeben);
    // No refusal carries a result code.
    EXPECT_TRUE(j.back()["result"].isNull());
    {
      auto lock = server->lockModel();
      // Not one byte reached the simulated device in any case.
      EXPECT_EQ(model->bytesIn(), 0u);
    }
    if (f.vergeben) {
      // Spent, and plain to see: on record with a result that has no code.
      EXPECT_NE(readAll("st.ini").find("LetzteSeriennummer=0x80000013\n"), std::string::npos);
      EXPECT_NE(record().find(";0x80000013;ergebnis;QUVA-1V0.hex;"), std::string::npos);
      EXPECT_NE(record().find(";STM32F103x8;;Der Port 1 konnte nicht"), std::string::npos)
          << record();
    } else {
      // A refusal that issued nothing leaves the record as it was.
      EXPECT_EQ(record(), liste_vorher);
    }
  }

  // Arguments that do not belong to the station; with --json the final
  // object says so too.
  const Result r = station({"--controller", "1"});
  EXPECT_EQ(r.exit, 64);
  const auto j = jsonLines(r.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["exit_code"].toInt(), 64);
  EXPECT_EQ(str(j[0]["text"]),
            "Die Option --controller gilt nur für program, verify, erase-all und "
            "read-optionbytes.");
}

// The station's program killed between the two lines of a number: the
// number stays on record without a result, and the next run issues the next.
TEST_F(StationOnPty, AfterACrashTheNumberShowsWithoutResultAndIsNotIssuedAgain) {
  // Real-time emulation slows the run enough for it to be killed while it is under way.
  serve(0, /*realTime=*/true);
  settings(3, "0x80000003");
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(flasher, {"station", "--ini", "st.ini", "--json", "--port", pty()});
  // Killed once the run is under way: the number is on record and the port
  // is open. (Killed in the middle of opening the port, the program could
  // leave the port's lock file empty, which Qt then never takes for stale.)
  std::string gelesen;
  bool vergeben = false, laeuft = false;
  // Reads lines until a progress event follows the "vergeben" record, waiting up to 20 s each
  // time.
  while (!laeuft && p.waitForReadyRead(20000)) {
    while (p.canReadLine()) {
      const std::string z = p.readLine().toStdString();
      gelesen += z;
      vergeben = vergeben || z.find("\"record_event\":\"vergeben\"") != std::string::npos;
      // Progress counts only after "vergeben"; earlier lines cannot set laeuft.
      laeuft = vergeben && z.find("\"event\":\"progress\"") != std::string::npos;
    }
  }
  ASSERT_TRUE(laeuft) << gelesen;
  // kill sends SIGKILL, so quva-flash gets no chance to write a result line.
  p.kill();
  p.waitForFinished();

  EXPECT_NE(readAll("st.ini").find("LetzteSeriennummer=0x80000013\n"), std::string::npos);
  Result l = flash({"record", "--ini", "st.ini", "--serial", "0x80000013"});
  // The header and the "vergeben" line, with no "ergebnis".
  EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 2) << l.out;
  EXPECT_NE(l.out.find(";0x80000013;vergeben;"), std::string::npos);

  {
    auto lock = server->lockModel();
    // Both emulations are switched off so the second run is quick; reset gives a device as after a
    // power cycle.
    model->setLineTimeEmulation(false);
    model->setDeviceTimeEmulation(false);
    model->reset();
  }
  const Result r = station({"--port", pty()});
  EXPECT_EQ(r.exit, 0) << r.err;
  const auto j = jsonLines(r.out);
  ASSERT_FALSE(j.empty());
  // The spent 0x80000013 is skipped; 0x80000023 is next.
  EXPECT_EQ(str(j.back()["serial"]), "0x80000023");
  EXPECT_EQ(stamped(), (std::vector<uint8_t>{0x23, 0x00, 0x00, 0x80}));
  l = flash({"record", "--ini", "st.ini", "--serial", "0x80000013"});
  // The crashed number gets no result later either.
  EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 2) << "still no result for it";
}

// --json on the engine's own operations: the same final object shape.
TEST_F(FlasherOnPty, JsonFinalObjectOfEveryOperation) {
  serve(0);
  const struct {
    QStringList args;
    int exit;
    const char* operation;
    bool result_null;
  } faelle[] = {
      {{"program", "--unprotected", "--hex", "image.hex"}, 0, "program", false},
      {{"verify", "--hex", "image.hex"}, 0, "verify", false},
      {{"read-optionbytes"}, 0, "read-optionbytes", false},
      {{"erase-all", "--port", "/dev/quva-gibt-es-nicht"}, 74, "erase-all", true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.args.join(' ').toStdString());
    powerCycle();
    QStringList args = f.args + QStringList{"--json"};
    // The pty port is added only when the case names no port of its own.
    if (!f.args.contains("--port")) args += QStringList{"--port", pty()};
    const Result r = flash(args);
    EXPECT_EQ(r.exit, f.exit) << r.err;
    const auto j = jsonLines(r.out);
    ASSERT_FALSE(j.empty());
    const QJsonObject& e = j.back();
    EXPECT_EQ(str(e["event"]), "end");
    EXPECT_EQ(str(e["operation"]), f.operation);
    EXPECT_EQ(e["exit_code"].toInt(-1), f.exit);
    // Only the run that never opened its port has a null result.
    EXPECT_EQ(e["result"].isNull(), f.result_null);
    EXPECT_EQ(str(e["controller"]), "STM32F103x8");
    EXPECT_TRUE(e["durations"].isObject());
    // serial belongs to station runs alone.
    EXPECT_FALSE(e.contains("serial"));
    // Human lines only on standard error.
    for (const auto& o : j) EXPECT_TRUE(o.contains("event"));
    if (f.exit == 0) {
      // The step lines still appear, only on standard error.
      EXPECT_TRUE(hasLine(r.err, "Schritt  1: Bootloader Initialisieren")) << r.err;
    }
  }
}

}  // namespace
}  // namespace quva::test
