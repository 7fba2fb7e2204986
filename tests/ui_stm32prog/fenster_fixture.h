#pragma once
// The programmer window on an in-process simulated bootloader (virtual time),
// in a temporary working directory so "progstatus.txt" and "protokoll.log"
// land there.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/konvert.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "sim/bootloader/bootloader_model.h"
#include "sim/bootloader/sim_serial_port.h"
#include "ui/stm32prog/frm_stm32prog.h"

// Readable failure messages for texts and lists of lines.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quva::test {

inline QStringList zeilen(const std::vector<std::string>& z) {
  QStringList l;
  for (const auto& s : z) l << QString::fromStdString(s);
  return l;
}

inline QByteArray datei_lesen(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The block dump of 256 bytes as the window writes it.
inline std::vector<std::string> dump(const uint8_t* d) {
  std::vector<std::string> z;
  for (int r = 0; r < 16; ++r) {
    std::string s = ByteToHex(static_cast<uint8_t>(r * 16)) + " : ";
    for (int k = 0; k < 16; ++k) s += ByteToHex(d[r * 16 + k]) + " ";
    z.push_back(s);
  }
  return z;
}

class FensterFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    alt = QDir::currentPath();
    QDir::setCurrent(dir.path());
    geraet(0);
  }
  void TearDown() override {
    f.reset();
    rs232_set_port(nullptr);
    QDir::setCurrent(alt);
  }

  // A fresh record and a fresh simulated device of `controller`, the port open.
  void geraet(int controller) {
    rs232_set_port(nullptr);
    port.reset();
    model = std::make_unique<sim::BootloaderModel>(controller);
    port = std::make_unique<sim::SimSerialPort>(*model);
    stm32_zuruecksetzen();
    rs232_set_port(port.get());
    rs232_portnummer = 1;
    ASSERT_EQ(rs232_open(), 0);
  }

  // Shows the window in `usermodus` and waits for its activation.
  void zeigen(int usermodus) {
    stm32.usermodus = usermodus;
    f = std::make_unique<TFormSTM32Prog>();
    f->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->log_zeilen().isEmpty(); }, 5000));
  }

  QPushButton* knopf(const char* name) {
    auto* k = f->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(k, nullptr) << name;
    return k;
  }

  QTemporaryDir dir;
  QString alt;
  std::unique_ptr<sim::BootloaderModel> model;
  std::unique_ptr<sim::SimSerialPort> port;
  std::unique_ptr<TFormSTM32Prog> f;
};

// The banner the activation writes.
inline QStringList banner() {
  const QString s(52, u'*');
  return {s, QString::fromUtf8("***        ZIRPEX-STM32-PROGRAMMIERGERÄT         ***"), s,
          QStringLiteral("Version: STM32PROG (kx) 07.09.2012")};
}

}  // namespace quva::test
