/*
 * Turns update and repair progress into the text of the status strip. Each piece comes from a
 * localised format string, which snprintf writes into a fixed 256-byte buffer, so a longer result
 * is cut short. DownloadStatusText joins its pieces with " · ". RepairPercent gives the bar's
 * value for the same repair stages.
 */
#include "launcher/windows/update_status.h"

#include <cstdio>

#include "launcher/core/texts.h"

namespace launcher {

std::string UpdateStatusText(UpdateView::Activity activity, int file, int percent) {
  using Activity = UpdateView::Activity;
  // Only the counted texts are filled in, with the file's number and its percentage.
  auto counted = [&](TextId id) {
    char text[256];
    // The format receives the file number first and the percentage second.
    std::snprintf(text, sizeof text, Text(id), file, percent);
    return std::string(text);
  };
  switch (activity) {
    case Activity::kConnecting:
      return Text(TextId::kStatusConnecting);
    case Activity::kRetrying:
      return Text(TextId::kStatusRetrying);
    case Activity::kDownloading:
      return counted(TextId::kStatusDownloading);
    case Activity::kInstalling:
      return counted(TextId::kStatusInstalling);
    case Activity::kUpToDate:
      return Text(TextId::kStatusUpToDate);
    case Activity::kGaveUp:
      return Text(TextId::kStatusGaveUp);
    case Activity::kOtherLauncher:
      return Text(TextId::kStatusOtherLauncher);
  }
  // Reached only for a value outside the enumeration, and it empties the status line.
  return std::string();
}

std::string ServerAwayText(unsigned seconds) {
  char text[256];
  std::snprintf(text, sizeof text, Text(TextId::kStatusServerAway), seconds);
  return text;
}

std::string DownloadStatusText(const DownloadProgress& progress, StatusDetail detail) {
  char piece[256];
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += " · ";
    text += part;
  };
  // The version is left out when it is empty or when the detail is kNoSpeedNoVersion; the speed
  // further below appears only with kFull.
  if (!progress.targetVersion.empty() && detail != StatusDetail::kNoSpeedNoVersion) {
    std::snprintf(piece, sizeof piece, Text(TextId::kStatusUpdatingTo),
                  progress.targetVersion.utf8_str().data());
    add(piece);
  }
  if (progress.fileCount > 0) {
    std::snprintf(piece, sizeof piece, Text(TextId::kStatusFileOf), progress.fileNumber, progress.fileCount);
    add(piece);
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  if (progress.totalBytes > 0) {
    // For example, 52428800 of 104857600 bytes gives "50.0/100.0 MB", and an unknown total shows
    // only the bytes done.
    std::snprintf(piece, sizeof piece, "%.1f/%.1f MB", progress.doneBytes / kMiB, progress.totalBytes / kMiB);
  } else {
    std::snprintf(piece, sizeof piece, "%.1f MB", progress.doneBytes / kMiB);
  }
  add(piece);
  // While the launcher waits for the server, the waiting text ends the line, with no speed, time
  // left or percentage.
  if (progress.waiting) {
    add(Text(TextId::kStatusWaitingForServer));
    return text;
  }
  if (progress.bytesPerSecond > 0 && detail == StatusDetail::kFull) {
    std::snprintf(piece, sizeof piece, "%.1f MB/s", progress.bytesPerSecond / kMiB);
    add(piece);
  }
  // A negative estimate is left out. For 125 seconds, 2 and 5 go to the minutes-and-seconds text,
  // and 45 seconds would go to the seconds text.
  if (progress.secondsLeft >= 0) {
    const int seconds = static_cast<int>(progress.secondsLeft);
    char duration[64];
    if (seconds < 60) {
      std::snprintf(duration, sizeof duration, Text(TextId::kSeconds), seconds);
    } else {
      std::snprintf(duration, sizeof duration, Text(TextId::kMinutesSeconds), seconds / 60, seconds % 60);
    }
    std::snprintf(piece, sizeof piece, Text(TextId::kStatusTimeLeft), duration);
    add(piece);
  }
  // The percentage is truncated, so 99.9 shows as 99%.
  std::snprintf(piece, sizeof piece, "%d%%", static_cast<int>(progress.percent));
  add(piece);
  return text;
}

std::string RepairStatusText(const RepairProgress& p) {
  using Stage = RepairProgress::Stage;
  constexpr double kMiB = 1024.0 * 1024.0;
  char piece[256];
  // The stage's name, how many of how many, and MB of how many MB.
  const auto counted = [&piece](TextId stage, std::uint64_t done, std::uint64_t total,
                                std::uint64_t doneBytes, std::uint64_t totalBytes) {
    // For example, 3 of 10 files and 5242880 of 10485760 bytes give the stage's name followed by
    // "3/10 · 5.0/10.0 MB".
    std::snprintf(piece, sizeof piece, "%s · %llu/%llu · %.1f/%.1f MB", Text(stage),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  static_cast<double>(doneBytes) / kMiB, static_cast<double>(totalBytes) / kMiB);
    return std::string(piece);
  };
  switch (p.stage) {
    case Stage::kIndex:
      return Text(TextId::kStatusRepairIndex);
    case Stage::kChecking: {
      std::string text =
          counted(TextId::kStatusRepairChecking, p.filesChecked, p.filesTotal, p.bytesChecked, p.bytesTotal);
      // The broken count is appended only when broken files were found.
      if (p.broken > 0) {
        std::snprintf(piece, sizeof piece, Text(TextId::kStatusRepairBroken), static_cast<int>(p.broken));
        text += std::string(" · ") + piece;
      }
      return text;
    }
    case Stage::kFetching:
      return counted(TextId::kStatusRepairFetching, p.objectsFetched, p.objectsTotal, p.bytesFetched,
                     p.fetchTotal);
    case Stage::kInstalling:
      return Text(TextId::kStatusRepairInstalling);
    case Stage::kDone:
      // When nothing was repaired, the text takes only the checked count; otherwise it takes the
      // checked and the repaired counts.
      if (p.repaired == 0) {
        std::snprintf(piece, sizeof piece, Text(TextId::kStatusRepairSound),
                      static_cast<int>(p.filesChecked));
      } else {
        std::snprintf(piece, sizeof piece, Text(TextId::kStatusRepairDone), static_cast<int>(p.filesChecked),
                      static_cast<int>(p.repaired));
      }
      return piece;
    case Stage::kFailed:
      return Text(TextId::kStatusRepairFailed);
  }
  return std::string();
}

std::optional<float> RepairPercent(const RepairProgress& p) {
  using Stage = RepairProgress::Stage;
  const auto of = [](std::uint64_t done, std::uint64_t total) {
    // A stage whose total is 0 counts as complete (100), and 25 of 100 bytes gives 25.0.
    return total == 0 ? 100.0f
                      : static_cast<float>(100.0 * static_cast<double>(done) / static_cast<double>(total));
  };
  switch (p.stage) {
    case Stage::kIndex:
      return 0.0f;
    case Stage::kChecking:
      return of(p.bytesChecked, p.bytesTotal);
    case Stage::kFetching:
      return of(p.bytesFetched, p.fetchTotal);
    case Stage::kInstalling:
    case Stage::kDone:
      return 100.0f;
    // A failed repair, like any value outside the enumeration, gives no percentage.
    case Stage::kFailed:
      break;
  }
  return std::nullopt;
}

}  // namespace launcher
