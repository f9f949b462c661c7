// Message boxes of the wx backend: the kit's own box window, from any thread.
#pragma once

#include "platform/platform.h"

namespace kit::wxb {

// Shows the box on the UI thread and gives the answer as platform::MessageAnswer. From another thread
// the request is posted to the UI thread and the caller waits for the answer (the default answer when
// the post is refused or dropped at teardown).
int ShowMessageBox(const platform::MessageBoxRequest& request);

// Lets a box answer Return and Escape; once per process.
void WatchMessageBoxKeys();

}  // namespace kit::wxb
