// The demo's serial port: the simulated bootloader in real time, the event
// loop running while the programmer waits, and the device kind following the
// controller the programmer expects.

#include "sim/bootloader_demo/echtzeit_port.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "programmer/rs232.h"
#include "programmer/stm32prog.h"

namespace quva::test {
namespace {

TEST(EchtzeitPort, AnswersInRealTimeWhileTheEventLoopRuns) {
  int art = 0;
  sim::EchtzeitPort port(0, [&] { return art; });
  rs232_set_port(&port);
  rs232_portnummer = 7;
  ASSERT_EQ(rs232_open(), rs232_ok);
  rs232_mode_115200_8e1();

  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  ASSERT_EQ(stm32_init(), err_ok);
  uint16_t id = 0;
  ASSERT_EQ(stm32_get_id(id), err_ok);
  EXPECT_EQ(id, 0x0410);
  // 256 bytes at 115200 8E1 take about 24 ms on the line: the timer ticks
  // meanwhile.
  std::array<uint8_t, 256> puffer{};
  QElapsedTimer uhr;
  uhr.start();
  ASSERT_EQ(stm32_read_memory(0x08000000, 0xFF, puffer.data()), err_ok);
  EXPECT_GE(uhr.elapsed(), 20);
  EXPECT_GT(ticks, 0);

  // A synchronised device stays; the next synchronisation of a reset device
  // brings the kind the programmer now expects.
  art = 3;
  ASSERT_EQ(stm32_get_id(id), err_ok);
  EXPECT_EQ(id, 0x0410);
  port.model().reset();
  ASSERT_EQ(stm32_init(), err_ok);
  ASSERT_EQ(stm32_get_id(id), err_ok);
  EXPECT_EQ(id, 0x0440);

  // After a quiet moment a new synchronisation is a new run on a reset board.
  QTest::qWait(150);
  EXPECT_EQ(stm32_init(), err_ok);
  rs232_set_port(nullptr);
}

}  // namespace
}  // namespace quva::test
