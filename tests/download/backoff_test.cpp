#include "common/download/backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <random>

namespace {

constexpr std::uint32_t kAnyRandom = 0x9e3779b9u;

class BackoffTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetBackoffForTesting(); }
};

TEST_F(BackoffTest, TheRealPauseStartsAtHalfASecondAndDoublesUpToThirtySeconds) {
  const Backoff real = CurrentBackoff();
  EXPECT_EQ(real.baseMs, 500u);
  EXPECT_EQ(real.capMs, 30000u);
  SetBackoffForTesting(1, 2);
  EXPECT_EQ(CurrentBackoff().capMs, 2u);
  ResetBackoffForTesting();
  EXPECT_EQ(CurrentBackoff().baseMs, 500u);
}

// The extremes of the random value give the ends of the jitter: three quarters of the nominal pause,
// and just under five quarters of it, but never more than the cap.
TEST_F(BackoffTest, ThePauseIsTheNominalOneWithinAQuarterEitherWayAndNeverBeyondTheCap) {
  const Backoff real{500, 30000};
  struct Case {
    int failures;
    std::uint32_t shortest;
    std::uint32_t longest;
  } cases[] = {
      {INT_MIN, 375, 624}, {0, 375, 624},     {1, 375, 624},      {2, 750, 1249},          {3, 1500, 2499},
      {6, 12000, 19999},   {7, 22500, 30000}, {10, 22500, 30000}, {INT_MAX, 22500, 30000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryDelayMs(real, c.failures, 0), c.shortest) << c.failures;
    EXPECT_EQ(RetryDelayMs(real, c.failures, UINT32_MAX), c.longest) << c.failures;
    const std::uint32_t middle = RetryDelayMs(real, c.failures, kAnyRandom);
    EXPECT_GE(middle, c.shortest) << c.failures;
    EXPECT_LE(middle, c.longest) << c.failures;
  }
  // A cap near the largest pause still doubles without overflow.
  EXPECT_EQ(RetryDelayMs(Backoff{UINT32_MAX / 2, UINT32_MAX}, 40, UINT32_MAX), UINT32_MAX);
  EXPECT_EQ(RetryDelayMs(Backoff{0, 30000}, 5, UINT32_MAX), 0u);
}

// Whatever the random source gives, every pause is longer than the one before until the cap is
// reached, and they stay between three quarters of the cap and the cap after it.
TEST_F(BackoffTest, PausesFromASeededSourceGrowUntilTheCap) {
  const Backoff real{500, 30000};
  for (std::uint32_t seed : {1u, 42u, 20240601u}) {
    std::mt19937 random(seed);
    std::uint32_t previous = 0;
    for (int failures = 1; failures <= 20; ++failures) {
      const std::uint32_t delay = RetryDelayMs(real, failures, static_cast<std::uint32_t>(random()));
      if (failures <= 7) {
        EXPECT_GT(delay, previous) << "seed " << seed << ", failure " << failures;
      } else {
        EXPECT_GE(delay, 22500u) << "seed " << seed << ", failure " << failures;
        EXPECT_LE(delay, 30000u) << "seed " << seed << ", failure " << failures;
      }
      previous = delay;
    }
  }
}

TEST_F(BackoffTest, AWaitEndsWhenStopAsksAndOtherwiseLastsThePause) {
  // A minute's pause that the third question ends: it is asked at once and then every 50 ms.
  SetBackoffForTesting(60000, 60000);
  int asked = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitBeforeRetry(1, [&asked] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  const std::uint64_t waits = RetryWaitsForTesting();
  EXPECT_FALSE(WaitBeforeRetry(5, [] { return true; }));
  EXPECT_EQ(RetryWaitsForTesting(), waits + 1);

  SetBackoffForTesting(40, 40);
  asked = 0;
  const auto shortStart = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitBeforeRetry(1, [&asked] { return ++asked > 1000; }));
  EXPECT_GE(asked, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - shortStart, std::chrono::milliseconds(30));
  EXPECT_TRUE(WaitBeforeRetry(1, nullptr));
}

}  // namespace
