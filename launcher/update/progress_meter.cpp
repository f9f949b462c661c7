#include "launcher/update/progress_meter.h"

#include <cmath>

namespace launcher {
namespace {

// A sample is taken at most this often: libcurl reports many times a second, and a speed over a few
// milliseconds jumps about.
constexpr std::uint32_t kSampleMs = 500;
// The weight of the older speed when a new sample comes: about the last five seconds count.
constexpr double kSmoothing = 0.8;

}  // namespace

void ProgressMeter::Start(std::uint32_t tick, double doneBytes) {
  lastTick_ = lastChangeTick_ = tick;
  lastBytes_ = doneBytes;
  speed_ = 0;
  started_ = true;
}

void ProgressMeter::Sample(std::uint32_t tick, double doneBytes) {
  if (!started_ || doneBytes < lastBytes_) {
    // A file that starts again from its first byte is a new start, not a negative speed.
    Start(tick, doneBytes);
    return;
  }
  if (doneBytes > lastBytes_) lastChangeTick_ = tick;
  const std::uint32_t elapsed = tick - lastTick_;
  if (elapsed < kSampleMs) return;
  const double now = (doneBytes - lastBytes_) * 1000.0 / elapsed;
  speed_ = speed_ == 0 ? now : kSmoothing * speed_ + (1 - kSmoothing) * now;
  lastTick_ = tick;
  lastBytes_ = doneBytes;
}

double ProgressMeter::SecondsLeft(double totalBytes) const {
  if (speed_ <= 0 || totalBytes <= 0) return -1;
  const double rest = totalBytes - lastBytes_;
  return rest <= 0 ? 0 : std::ceil(rest / speed_);
}

bool ProgressMeter::Stalled(std::uint32_t tick) const {
  return started_ && tick - lastChangeTick_ >= kStallMs;
}

}  // namespace launcher
