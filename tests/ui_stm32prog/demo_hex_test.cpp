// The demo firmware the build generates: a loadable Intel-HEX file of a few
// KiB for the 64 KiB flash, with a vector table an STM32 would start from and
// the serial-number words left erased; the same file on every run.

#include <QProcess>

#include "fenster_fixture.h"

namespace quva::test {
namespace {

uint32_t wort(const ty_stm32& s, uint32_t offset) {
  return s.flash[offset] | s.flash[offset + 1] << 8 | s.flash[offset + 2] << 16 |
         static_cast<uint32_t>(s.flash[offset + 3]) << 24;
}

TEST(DemoFirmware, LoadsAsAPlausibleImage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString a = dir.filePath("Project.hex"), b = dir.filePath("QUVA-1V0.hex");
  ASSERT_EQ(QProcess::execute(QUVA_DEMO_HEX, {a, b}), 0);
  const QByteArray text = datei_lesen(a);
  EXPECT_EQ(text, datei_lesen(b));
  EXPECT_TRUE(text.startsWith(":020000040800F2\r\n"));
  EXPECT_TRUE(text.endsWith(":00000001FF\r\n"));

  const QString alt = QDir::currentPath();
  QDir::setCurrent(dir.path());
  stm32_zuruecksetzen();
  EXPECT_EQ(hexdatei_lesen("QUVA-1V0.hex", stm32), err_ok);
  QDir::setCurrent(alt);

  int belegt = 0;
  for (uint32_t i = 0; i < 0x10000; ++i) belegt += stm32.flash[i] != 0xFF;
  EXPECT_GT(belegt, 4 * 1024);
  EXPECT_LT(belegt, 32 * 1024);
  for (uint32_t i = 0x10000; i < stm32_image_size; ++i) ASSERT_EQ(stm32.flash[i], 0xFF) << i;
  const uint32_t sp = wort(stm32, 0), reset = wort(stm32, 4);
  EXPECT_GE(sp, 0x20000000u);
  EXPECT_LE(sp, 0x20005000u);
  EXPECT_EQ(sp % 8, 0u);
  EXPECT_EQ(reset & 1u, 1u);  // Thumb
  EXPECT_GT(reset, 0x08000000u + 4 * 16);
  EXPECT_LT(reset, 0x08010000u);
  EXPECT_EQ(wort(stm32, 0xFFF0), 0xFFFFFFFFu);  // serial number: stamped by the test station

  // Generated again: the same bytes.
  const QString c = dir.filePath("nochmal.hex");
  ASSERT_EQ(QProcess::execute(QUVA_DEMO_HEX, {c}), 0);
  EXPECT_EQ(datei_lesen(c), text);
}

}  // namespace
}  // namespace quva::test
