// The update strip's status line: what the update engine is doing, in the skin's two languages.
#pragma once

#include <string>

#include "launcher/update/update_engine.h"

namespace launcher {

// file: the number of the file being downloaded or installed (from 1); percent: of that file.
std::string UpdateStatusText(UpdateView::Activity activity, int file, int percent);

}  // namespace launcher
