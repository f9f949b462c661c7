#include "launcher/update/progress_meter.h"

#include <gtest/gtest.h>

using launcher::ProgressMeter;

TEST(ProgressMeter, ASteadyTransferGivesItsSpeedAndTheTimeLeft) {
  ProgressMeter meter;
  meter.Start(1000, 0);
  // 1 MB a second, sampled every 100 ms for ten seconds.
  for (std::uint32_t t = 100; t <= 10000; t += 100) meter.Sample(1000 + t, t * 1000.0);
  EXPECT_NEAR(meter.bytesPerSecond(), 1e6, 1e3);
  EXPECT_EQ(meter.SecondsLeft(30e6), 20);
  EXPECT_EQ(meter.SecondsLeft(10e6), 0);
  EXPECT_FALSE(meter.Stalled(11000));
}

TEST(ProgressMeter, NothingArrivingIsAStallAndARestartIsNoNegativeSpeed) {
  ProgressMeter meter;
  EXPECT_FALSE(meter.Stalled(5000));
  EXPECT_LT(meter.SecondsLeft(100), 0);
  meter.Start(0, 0);
  meter.Sample(600, 5000);
  EXPECT_GT(meter.bytesPerSecond(), 0);
  // The same bytes for the stall time and more: a stall, not a slow transfer.
  meter.Sample(600 + ProgressMeter::kStallMs - 1, 5000);
  EXPECT_FALSE(meter.Stalled(600 + ProgressMeter::kStallMs - 1));
  EXPECT_TRUE(meter.Stalled(600 + ProgressMeter::kStallMs));
  // The file starts again from its first byte.
  meter.Sample(9000, 100);
  EXPECT_EQ(meter.bytesPerSecond(), 0);
  EXPECT_FALSE(meter.Stalled(9000));
  // Ticks wrap at 32 bits like the system's.
  meter.Start(0xFFFFFF00u, 0);
  meter.Sample(0x00000200u, 1000);
  EXPECT_NEAR(meter.bytesPerSecond(), 1000.0 * 1000 / 0x300, 1);
}
