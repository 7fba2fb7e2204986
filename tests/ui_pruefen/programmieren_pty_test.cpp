// "Programmieren" of the test window end to end: the test station's sequence,
// the programmer window in automatic mode, the real Qt serial port and a
// pseudo-terminal to the simulated bootloader with line and device times.
// Each case starts from a settings file and a firmware file and checks what
// a production line relies on: the number in the flash, the readout
// protection, the settings file afterwards, the memo and the log files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/konvert.h"
#include "platform/serial/qt_serial_port.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "sim/bootloader/bootloader_model.h"
#include "sim/bootloader_pty/pty_server.h"
#include "teststation/pruefstation.h"
#include "ui/fenster/memo.h"
#include "ui/pruefen/frm_pruefen.h"
#include "ui/stm32prog/frm_stm32prog.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quva {
namespace {

// A settings file as a station keeps it: comments and a section of its own
// beside the three values.
QByteArray einstellungen(const char* pruefplatz, const char* comport = "1") {
  return QStringLiteral(
             "; Prüfplatz der Linie 2, von Hand gepflegt\n"
             "[main]\n"
             "Comport=%1\n"
             "Prüfplatz=%2\n"
             "\n"
             "[counter]\n"
             "LetzteSeriennummer=0x80000003\n"
             "\n"
             "[Linie]\n"
             "Bediener=Müller\n")
      .arg(comport, pruefplatz)
      .toUtf8();
}

enum class Hex { demo, schlechte_zeile, fehlt };
enum class Port { pty, gibt_es_nicht };

struct Fall {
  const char* name;
  QByteArray ini;
  Hex hex;
  Port port;
  // The memo after the run; "CRC" stands for the checksum line.
  QStringList memo;
  bool programmiert;      // number in the flash, readout protection set
  QByteArray ini_danach;  // the settings file afterwards
  int fehlerboxen;        // error boxes shown
  bool progstatus;        // "progstatus.txt" written (the programmer window ran)
  bool protokoll;         // "protokoll.log" written (the hex file was read)
};

const QString crc_zeile = QStringLiteral("CRC");

QStringList bericht(const char* fehler) {
  return {"Lese die Hexdatei     : QUVA-1V0.hex", "Lesen der Hexdatei ist fertig.",
          QStringLiteral("Fehlermeldung         = ") + fehler,
          "Controller            = " + QString(stm32_controller_names[0]), crc_zeile};
}

// Stands for the line that says what to set in the settings file.
const QString hinweis_zeile = QStringLiteral("<Prüfplatz=16 in ... ist ungültig>");

QStringList nummer_zeilen() {
  return {"                Die Seriennummer 0x80000013 wird",
          QString::fromUtf8("                in den Programmcode eingefügt.")};
}

std::vector<Fall> faelle() {
  const QByteArray station3 = einstellungen("3");
  QByteArray nach_lauf = station3;
  nach_lauf.replace("LetzteSeriennummer=0x80000003", "LetzteSeriennummer=0x80000013");
  return {
      {"Erfolg", station3, Hex::demo, Port::pty,
       bericht("Alles ist ok.") + nummer_zeilen() +
           QStringList{"Fehlermeldung         = Alles ist ok."},
       true, nach_lauf, 0, true, true},
      // No programmer window; the number went on record before the port
      // was tried, so it is spent.
      {"PortGibtEsNicht", einstellungen("3", "200"), Hex::demo, Port::gibt_es_nicht,
       bericht("Alles ist ok.") + nummer_zeilen(), false,
       einstellungen("3", "200").replace("0x80000003", "0x80000013"), 0, false, true},
      // The error line, and one saying what to set (its path varies).
      {"Pruefplatz16", einstellungen("16"), Hex::demo, Port::pty,
       bericht("Alles ist ok.") +
           QStringList{"Es ist ein Fehler beim Erzeugen der Seriennummer aufgetreten.",
                       hinweis_zeile},
       false, einstellungen("16"), 0, false, true},
      // A partly loaded image is neither stamped nor flashed.
      {"SchlechteHexzeile", station3, Hex::schlechte_zeile, Port::pty,
       bericht("Fehler: Hexdatei nicht ok."), false, station3, 0, false, true},
      // The load fails outright: the error box, no further line.
      {"HexdateiFehlt",
       station3,
       Hex::fehlt,
       Port::pty,
       {"Lese die Hexdatei     : QUVA-1V0.hex"},
       false,
       station3,
       1,
       false,
       false},
  };
}

class ProgrammierenPty : public ::testing::TestWithParam<Fall> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    alt_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    stm32_zuruecksetzen();
    pruefstation_zuruecksetzen();
    model_ = std::make_unique<sim::BootloaderModel>(0);
    model_->setLineTimeEmulation(true);
    model_->setDeviceTimeEmulation(true);
    server_ = std::make_unique<sim::BootloaderPtyServer>(*model_);
    ASSERT_TRUE(server_->start()) << server_->errorText();
  }
  void TearDown() override {
    rs232_set_port(nullptr);
    port_.close();
    server_->stop();
    QDir::setCurrent(alt_);
  }

  static void hex_ablegen(Hex hex) {
    if (hex == Hex::fehlt) return;
    ASSERT_EQ(QProcess::execute(QUVA_DEMO_HEX, {"QUVA-1V0.hex"}), 0);
    if (hex != Hex::schlechte_zeile) return;
    // The checksum of one data record in the middle of the file is wrong.
    QFile f("QUVA-1V0.hex");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> zeilen = f.readAll().split('\n');
    f.close();
    ASSERT_GT(zeilen.size(), 20);
    QByteArray& z = zeilen[zeilen.size() / 2];
    const QByteArray roh = z.trimmed();
    ASSERT_EQ(roh.mid(7, 2), "00");  // a data record
    const int summe = roh.right(2).toInt(nullptr, 16);
    z = roh.left(roh.size() - 2) +
        QByteArray::number((summe + 1) & 0xFF, 16).rightJustified(2, '0').toUpper() +
        (z.endsWith('\r') ? "\r" : "");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(zeilen.join('\n'));
  }

  QTemporaryDir dir_;
  QString alt_;
  std::unique_ptr<sim::BootloaderModel> model_;
  std::unique_ptr<sim::BootloaderPtyServer> server_;
  QtSerialPort port_;
};

TEST_P(ProgrammierenPty, EndetWieErwartet) {
  const Fall& f = GetParam();
  const QString ini = dir_.filePath("station.ini");
  {
    QFile datei(ini);
    ASSERT_TRUE(datei.open(QIODevice::WriteOnly));
    datei.write(f.ini);
  }
  hex_ablegen(f.hex);
  if (HasFatalFailure()) return;
  if (f.port == Port::pty) {
    // The station's port, already open on the pty: the serial layer keeps it.
    ASSERT_TRUE(port_.openDevice(QString::fromStdString(server_->slavePath())))
        << port_.errorText();
  }
  rs232_set_port(&port_);

  TFormPruefen pruefen;
  pruefen.ini_datei_setzen(ini.toStdString());
  std::vector<QString> fehler;
  pruefen.fehler_melden_setzen([&](const QString& t) { fehler.push_back(t); });
  pruefen.show();
  // Where the programmer window stood while it was open.
  QTimer beobachter;
  int fenster = 0;
  QRect platz;
  int rahmen_hoehe = 0;
  QObject::connect(&beobachter, &QTimer::timeout, [&] {
    if (auto* prog = qobject_cast<TFormSTM32Prog*>(QApplication::activeModalWidget())) {
      ++fenster;
      platz = prog->frameGeometry();
      rahmen_hoehe = platz.height() - prog->geometry().height();
    }
  });
  beobachter.start(20);
  QTest::mouseClick(pruefen.findChild<QPushButton*>("ButtonProgrammieren"), Qt::LeftButton);
  beobachter.stop();
  EXPECT_EQ(fenster > 0, f.progstatus);
  if (fenster > 0) {
    // Centred over the test window by its outer size as it was created
    // (620 x 489 inside its frame); the automatic mode then shortens it from
    // the bottom.
    const QPoint mitte = pruefen.frameGeometry().center();
    EXPECT_LE(std::abs(platz.center().x() - mitte.x()), 1);
    EXPECT_LE(std::abs(platz.top() + (489 + rahmen_hoehe) / 2 - mitte.y()), 1);
  }

  QStringList memo = pruefen.MemoDebug->toPlainText().split('\n');
  const qsizetype crc = f.memo.indexOf(crc_zeile);
  if (crc >= 0 && crc < memo.size()) {
    EXPECT_TRUE(
        QRegularExpression("^CRC32-Checksumme      = [0-9a-f]{8}$").match(memo[crc]).hasMatch())
        << memo[crc].toStdString();
    memo[crc] = crc_zeile;
  }
  for (QString& zeile : memo)
    if (zeile.startsWith(QString::fromUtf8("Prüfplatz=16 in ")) &&
        zeile.contains(QString::fromUtf8(" ist ungültig: nur die Prüfplätze 0 bis 15")))
      zeile = hinweis_zeile;
  EXPECT_EQ(memo, f.memo);
  EXPECT_EQ(static_cast<int>(fehler.size()), f.fehlerboxen);

  QFile datei(ini);
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  EXPECT_EQ(datei.readAll(), f.ini_danach);
  EXPECT_EQ(QFile::exists("progstatus.txt"), f.progstatus);
  if (f.protokoll) {
    EXPECT_TRUE(QFile::exists("protokoll.log"));
  }

  auto sperre = server_->lockModel();
  const std::vector<uint8_t>& flash = model_->flash();
  const std::vector<uint8_t> nummer(flash.begin() + 0xFFF0, flash.begin() + 0xFFF4);
  if (f.programmiert) {
    EXPECT_EQ(nummer, (std::vector<uint8_t>{0x13, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(model_->readoutProtected());
    EXPECT_EQ(stm32.fehlercode, err_ok);
    EXPECT_EQ(pruefstation.letzte_seriennummer, 0x80000013u);
  } else {
    // Nothing reached the detector.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_FALSE(model_->readoutProtected());
    // Only a number that went on record counts as issued.
    EXPECT_EQ(pruefstation.letzte_seriennummer == 0x80000013u,
              f.ini_danach.contains("LetzteSeriennummer=0x80000013"));
  }
}

INSTANTIATE_TEST_SUITE_P(Faelle, ProgrammierenPty, ::testing::ValuesIn(faelle()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quva
