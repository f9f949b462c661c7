// How fast an update's bytes arrive and how long the rest will take, as the player reads it: a speed
// smoothed over the last seconds, and a stall told apart from a slow transfer.
#pragma once

#include <cstdint>

namespace launcher {

class ProgressMeter {
 public:
  // Nothing arriving for this long is a stall: the player is told the launcher waits for the server.
  static constexpr std::uint32_t kStallMs = 4000;

  // Starts over, at tick, with doneBytes already there.
  void Start(std::uint32_t tick, double doneBytes);
  // The update has doneBytes at tick.
  void Sample(std::uint32_t tick, double doneBytes);

  // Bytes per second, smoothed; 0 until there is a measure.
  double bytesPerSecond() const { return speed_; }
  // Seconds until totalBytes at the current speed; negative when unknown.
  double SecondsLeft(double totalBytes) const;
  // True when no byte has arrived for kStallMs before tick.
  bool Stalled(std::uint32_t tick) const;

 private:
  std::uint32_t lastTick_ = 0;
  std::uint32_t lastChangeTick_ = 0;
  double lastBytes_ = 0;
  double speed_ = 0;
  bool started_ = false;
};

}  // namespace launcher
