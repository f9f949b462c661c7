// The engine whose callbacks are registered in the patch object. The library's progress function
// carries no pointer of ours, so the callbacks find their engine here.
#pragma once

namespace launcher {

class UpdateEngine;
void RegisterEngine(UpdateEngine* engine);
void UnregisterEngine(UpdateEngine* engine);
UpdateEngine* ActiveEngine();

}  // namespace launcher
