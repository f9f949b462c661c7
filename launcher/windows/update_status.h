// The update strip's status line: what the update engine is doing, in the player's language.
#pragma once

#include <optional>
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

// A check and repair of the game files: files and MB checked, broken, fetched, and how it ended.
std::string RepairStatusText(const RepairProgress& progress);
// Where the bar stands in a repair: of the bytes checked, then of the bytes fetched; full once it is
// done; none where it stays as it is.
std::optional<float> RepairPercent(const RepairProgress& progress);

}  // namespace launcher
