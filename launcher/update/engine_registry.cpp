/*
 * Keeps one engine pointer in an atomic that registration sets and ActiveEngine reads.
 */
#include "launcher/update/engine_registry.h"

#include <atomic>

namespace launcher {
namespace {
std::atomic<UpdateEngine*> g_engine{nullptr};
}

void RegisterEngine(UpdateEngine* engine) {
  g_engine = engine;
}

void UnregisterEngine(UpdateEngine* engine) {
  UpdateEngine* expected = engine;
  // An engine registered since this one stays in place.
  g_engine.compare_exchange_strong(expected, nullptr);
}

UpdateEngine* ActiveEngine() {
  return g_engine;
}

}  // namespace launcher
