// The pause between two attempts of one transfer. A server that failed is asked again only after a
// delay that doubles with every failure, so that a busy or broken server is not hammered by every
// launcher at once; the jitter spreads out launchers that failed at the same moment.
#pragma once

#include <cstdint>
#include <functional>

struct Backoff {
  std::uint32_t baseMs = 500;
  std::uint32_t capMs = 30000;
};

// What every transfer of this process uses: 0.5 s doubling to 30 s unless a test set other values.
Backoff CurrentBackoff();
// Tests that need many quick attempts make the pauses short; ResetBackoffForTesting restores the real
// ones.
void SetBackoffForTesting(std::uint32_t baseMs, std::uint32_t capMs);
void ResetBackoffForTesting();

// The pause after failures failed attempts (1 after the first; less counts as 1): baseMs doubled for
// every failure before the last, at most capMs, then scaled by a factor from 0.75 to 1.25 that random
// (uniform over all 32-bit values) picks, and never longer than capMs.
std::uint32_t RetryDelayMs(const Backoff& backoff, int failures, std::uint32_t random);

// A random value for RetryDelayMs, seeded differently in every process so that launchers that failed
// together do not come back together.
std::uint32_t BackoffRandom();

// Waits the pause after failures failed attempts with the current back-off and a random jitter. stop
// is asked at once and then every 50 ms; true from it ends the wait early. True when the whole pause
// passed, false when stop ended it.
bool WaitBeforeRetry(int failures, const std::function<bool()>& stop);

// Waits begun in this process so far: a test that must act while a wait is under way waits for this
// to grow.
std::uint64_t RetryWaitsForTesting();
