// The programmer window in automatic mode as the test station opens it, over
// the real Qt serial port and a pseudo-terminal to the simulated bootloader
// with line and device times: the whole log of a successful run and of a run
// that fails at the compare step, the code left behind, the self-close, and
// the saved "progstatus.txt".

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "common/konvert.h"
#include "platform/serial/qt_serial_port.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "sim/bootloader/bootloader_model.h"
#include "sim/bootloader_pty/pty_server.h"
#include "ui/stm32prog/frm_stm32prog.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quva::test {
namespace {

using Fault = sim::BootloaderFault;

QString ein(const std::string& s) { return QString::fromStdString(std::string(12, ' ') + s); }

// 4 KiB of data at the start of the flash: 16 blocks programmed, 240 skipped.
constexpr uint32_t bild_bytes = 0x1000;

// The lines of steps 1 to 9 of a run on an STM32F103x8 with that image.
QStringList schritte_1_bis_9() {
  QStringList z = {
      "Schritt  1: Bootloader Initialisieren",
      ein("Der Bootloader wurde initialisiert."),
      "Schritt  2: Bootloader Version abfragen.",
      ein("Bootloader-Version = V22"),
      "Schritt  3: Product ID abfragen.",
      ein("ID  = 0x0410"),
      "Schritt  4: Ausleseschutz ausschalten.",
      ein("Sende Readout Unprotect"),
      ein("Readout Unprotect wurde durchgeführt."),
      "Schritt  5: Bootloader danach erneut initialisieren.",
      ein("Der Bootloader wurde initialisiert."),
      "Schritt  6: Schreibschutz für den Flashspeicher aufheben.",
      ein("Write Unprotect wurde durchgeführt."),
      "Schritt  7: Bootloader danach erneut initialisieren.",
      ein("Der Bootloader wurde initialisiert."),
      "Schritt  8: Flashspeicher komplett löschen.",
      ein("Erase Memory wurde durchgeführt."),
      "Schritt  9: Der Flashspeicher des Controllers vom Typ STM32F103x8",
      ein("hat 0x00010000 Bytes."),
      ein("Der Flashspeicher wird jetzt programmiert."),
      ein("Blöcke, die nur $FF enthalten, werden übersprungen."),
      ein("x=programmierter Block, -=übersprungener Block."),
      ein("Blockgröße = 256 Byte"),
      ein(std::string(16, 'x') + std::string(16, '-')),
  };
  for (int i = 0; i < 7; ++i) z << ein(std::string(32, '-'));
  z << ein("") << ein("Es wurden 016 Blöcke programmiert.")
    << ein("Es wurden 240 Blöcke übersprungen.")
    << ein("Durch Überspringen wurden 93.75% der Blöcke eingespart.")
    << "Schritt 10: Der Flashspeicher wird jetzt zurückgelesen und verglichen.";
  return z;
}

QStringList anfang() {
  const QString s(52, u'*');
  return {s, QString::fromUtf8("***        ZIRPEX-STM32-PROGRAMMIERGERÄT         ***"), s,
          "Version: STM32PROG (kx) 07.09.2012", "Modus  : Automatik"};
}

class EndeZuEnde : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    alt = QDir::currentPath();
    QDir::setCurrent(dir.path());
    model = std::make_unique<sim::BootloaderModel>(0);
    model->setLineTimeEmulation(true);
    model->setDeviceTimeEmulation(true);
    server = std::make_unique<sim::BootloaderPtyServer>(*model);
    ASSERT_TRUE(server->start()) << server->errorText();

    // What the test station does before it shows the window: the image
    // loaded, the port open, the option bytes and the mode set.
    stm32_zuruecksetzen();
    stm32.flash.fill(0xFF);
    for (uint32_t i = 0; i < bild_bytes; ++i) stm32.flash[i] = static_cast<uint8_t>(i * 13 + 5);
    ASSERT_TRUE(port.openDevice(QString::fromStdString(server->slavePath()))) << port.errorText();
    rs232_set_port(&port);
    ASSERT_EQ(rs232_open(), rs232_ok);
    stm32.read_protection = stm32.WDG_SW = stm32.nRST_STOP = stm32.nRST_STDBY = true;
    stm32.data0 = 0x4B;
    stm32.data1 = 0x58;
    stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
    stm32.controller = 0;
    stm32.usermodus = 0;
    stm32.fehlercode = 12345;
  }
  void TearDown() override {
    rs232_set_port(nullptr);
    port.close();
    server->stop();
    QDir::setCurrent(alt);
  }

  // Shows the window modally over an opener and returns its log once it has
  // closed itself.
  QStringList lauf(int* intervall) {
    QWidget oeffner;
    oeffner.resize(841, 425);
    oeffner.show();
    TFormSTM32Prog f(&oeffner);
    auto* bar = f.findChild<QProgressBar*>("ProgressBarVerify");
    QObject::connect(bar, &QProgressBar::valueChanged, &f, [&](int) { ++bewegungen; });
    f.exec();
    EXPECT_FALSE(f.isVisible());
    *intervall = f.TimerClose->interval();
    return f.log_zeilen();
  }

  // The programming-time line in the right place; replaced by a fixed text
  // so the rest can be compared line by line.
  static void zeit_pruefen(QStringList& z, qsizetype index) {
    ASSERT_LT(index, z.size());
    EXPECT_TRUE(
        QRegularExpression("^Programmierzeit:\\d\\d:\\d\\d:\\d\\d\\.$").match(z[index]).hasMatch())
        << z[index].toStdString();
    z[index] = "Programmierzeit:…";
  }

  static void datei_pruefen(const QStringList& z) {
    QFile f("progstatus.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    QByteArray e;
    for (const auto& s : z) e += s.toLatin1() + "\r\n";
    EXPECT_EQ(b, e);
    EXPECT_TRUE(b.contains("PROGRAMMIERGER\xC4T"));
    EXPECT_FALSE(b.startsWith("\xEF\xBB\xBF"));
  }

  QTemporaryDir dir;
  QString alt;
  std::unique_ptr<sim::BootloaderModel> model;
  std::unique_ptr<sim::BootloaderPtyServer> server;
  QtSerialPort port;
  int bewegungen = 0;
};

TEST_F(EndeZuEnde, SuccessfulRunThenSelfCloseAfterOneSecond) {
  int intervall = 0;
  QStringList z = lauf(&intervall);
  const QString sterne(52, u'*');
  QStringList e = anfang() + schritte_1_bis_9();
  e << "Schritt 11: Die Optionbytes werden jetzt programmiert." << ein("Read Protect = 1")
    << ein("WDG_SW       = 1") << ein("nRST_STOP    = 1") << ein("nRST_STDBY   = 1")
    << ein("Data0        = 0x4b") << ein("Data1        = 0x58") << ein("WRP0         = 11111111")
    << ein("WRP1         = 11111111") << ein("WRP2         = 11111111")
    << ein("WRP3         = 11111111") << ein("Die Optionbytes wurden geschrieben.")
    << "Schritt 12: Bootloader danach erneut initialisieren."
    << ein("Der Bootloader wurde initialisiert.") << "Schritt 13: Überprüfen des Ausleseschutzes."
    << ein("Ok, das Auslesen der Optionbytes war nicht möglich.")
    << ein("Zur Kontrolle wird die Produkt ID noch einmal gelesen.")
    << ein("Das Lesen der Produkt ID ist auch mit Ausleseschutz möglich.") << ein("ID  = 0x0410")
    << " " << sterne << "*** Das Programmieren wurde erfolgreich beendet. ***" << sterne << " "
    << " "
    << "Der Flashspeicher wurde erfolgreich programmiert und verglichen."
    << "Programmierzeit:…"
    << " "
    << "Close wird aufgerufen."
    << "CanClose wird aufgerufen.";
  datei_pruefen(z);
  zeit_pruefen(z, e.size() - 4);
  EXPECT_EQ(z, e);
  EXPECT_EQ(stm32.fehlercode, err_ok);
  EXPECT_EQ(intervall, 1000);
  EXPECT_GT(bewegungen, 16);  // the compare bar moved block by block
  auto sperre = server->lockModel();
  EXPECT_TRUE(model->readoutProtected());
  EXPECT_TRUE(
      std::equal(stm32.flash.begin(), stm32.flash.begin() + 0x10000, model->flash().begin()));
}

TEST_F(EndeZuEnde, RunFailingAtTheCompareThenSelfCloseAfterThreeSeconds) {
  {
    auto sperre = server->lockModel();
    // The 0x21st byte of the first block read back comes corrupted.
    model->injectFault({Fault::Type::CorruptByte, 0x11, 1, 3 + 0x21, 0x40});
  }
  int intervall = 0;
  QStringList z = lauf(&intervall);
  const uint8_t soll = stm32.flash[0x21];
  QStringList e = anfang() + schritte_1_bis_9();
  e << ein("Fehler: Beim Vergleichen ist ein Fehler aufgetreten.")
    << ein("Adresse = 0x00000021 Soll: 0x" + ByteToHex(soll) + " Ist: 0x" +
           ByteToHex(static_cast<uint8_t>(soll ^ 0x40)))
    << ein("Fehler: Unerwartetes Byte vom STM32.") << " "
    << "Es ist ein Fehler beim Programmieren und Vergleichen aufgetreten."
    << "Programmierzeit:…"
    << " "
    << "Close wird aufgerufen."
    << "CanClose wird aufgerufen.";
  datei_pruefen(z);
  zeit_pruefen(z, e.size() - 4);
  EXPECT_EQ(z, e);
  EXPECT_EQ(stm32.fehlercode, err_run_vergleich);
  EXPECT_EQ(intervall, 3000);
  auto sperre = server->lockModel();
  EXPECT_FALSE(model->readoutProtected());
}

}  // namespace
}  // namespace quva::test
