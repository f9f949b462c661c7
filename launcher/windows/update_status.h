// The update strip's status line: what the update engine is doing, in the player's language.
#pragma once

#include <string>

#include "launcher/update/update_engine.h"

namespace launcher {

// file: the number of the file being downloaded or installed (from 1); percent: of that file.
std::string UpdateStatusText(UpdateView::Activity activity, int file, int percent);

// How much a download's status line says: everything, or less for a narrow strip.
enum class StatusDetail { kFull, kNoSpeed, kNoSpeedNoVersion };

// A download of the update: the version it brings, file n of N, MB done of the total, the speed and
// the time left, or that the launcher waits for the server; the percent is the bar's.
std::string DownloadStatusText(const DownloadProgress& progress, StatusDetail detail = StatusDetail::kFull);

// No update server answers; the next try comes in seconds.
std::string ServerAwayText(unsigned seconds);

}  // namespace launcher
