/*
 * Computes and waits the pause between attempts of a transfer. The base and cap live in
 * process-wide atomics that tests may change and restore. RetryDelayMs turns a failure count and a
 * random value into a delay. WaitBeforeRetry draws that value from a per-thread engine, counts the
 * wait, and sleeps in slices of at most 50 ms so that stop is noticed quickly.
 */
#include "common/download/backoff.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>

#include "platform/platform.h"

namespace {

constexpr Backoff kRealBackoff{};
constexpr std::uint32_t kPollMs = 50;

std::atomic<std::uint32_t> g_baseMs{kRealBackoff.baseMs};
std::atomic<std::uint32_t> g_capMs{kRealBackoff.capMs};
std::atomic<std::uint64_t> g_waits{0};

}  // namespace

std::uint32_t BackoffRandom() {
  // Each thread draws its own sequence, so that transfers on different threads need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine());
}

Backoff CurrentBackoff() {
  return Backoff{g_baseMs.load(), g_capMs.load()};
}

void SetBackoffForTesting(std::uint32_t baseMs, std::uint32_t capMs) {
  g_baseMs = baseMs;
  g_capMs = capMs;
}

void ResetBackoffForTesting() {
  SetBackoffForTesting(kRealBackoff.baseMs, kRealBackoff.capMs);
}

std::uint32_t RetryDelayMs(const Backoff& backoff, int failures, std::uint32_t random) {
  // Doubling stops at the cap, so no shift can overflow however many attempts a caller makes.
  std::uint64_t nominal = backoff.baseMs;
  // With base 500 and cap 30000, four failures give 500, 1000, 2000, 4000; zero or one failure
  // leaves 500.
  for (int i = 1; i < failures && nominal < backoff.capMs; ++i) nominal *= 2;
  nominal = std::min<std::uint64_t>(nominal, backoff.capMs);
  // nominal * (0.75 + 0.5 * random / 2^32), in integers.
  const std::uint64_t jittered = nominal * 3 / 4 + ((nominal * random) >> 33);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(jittered, backoff.capMs));
}

bool WaitBeforeRetry(int failures, const std::function<bool()>& stop) {
  // Counted before sleeping, so a test sees the wait as soon as it has begun.
  ++g_waits;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end =
      Clock::now() + std::chrono::milliseconds(RetryDelayMs(CurrentBackoff(), failures, BackoffRandom()));
  for (;;) {
    if (stop && stop()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= end) return true;
    // The extra millisecond makes up for truncation, so a remainder under 1 ms sleeps 1 ms rather
    // than 0 and the loop does not spin.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
    platform::SleepMs(static_cast<unsigned>(std::min<long long>(left, kPollMs)));
  }
}

std::uint64_t RetryWaitsForTesting() {
  return g_waits.load();
}
