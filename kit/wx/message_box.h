// Message boxes as wx message dialogs, from any thread.
#pragma once

#include "platform/platform.h"

namespace kit::wxb {

// Shows the box on the UI thread and gives the answer as platform::MessageAnswer. From another thread
// the request goes to the UI thread and the caller waits for the answer.
int ShowMessageBox(const platform::MessageBoxRequest& request);

}  // namespace kit::wxb
