#include "launcher/windows/update_status.h"

#include <cstdio>

namespace launcher {

std::string UpdateStatusText(UpdateView::Activity activity, int file, int percent) {
  using Activity = UpdateView::Activity;
  // The texts are UTF-8 as they stand; only the counted ones are filled in.
  auto counted = [&](const char* format) {
    char text[256];
    std::snprintf(text, sizeof text, format, file, percent, file, percent);
    return std::string(text);
  };
  switch (activity) {
    case Activity::kConnecting:
      return "正在连接更新服务器… / Connecting to the update server…";
    case Activity::kRetrying:
      return "无法连接更新服务器，正在重试… / Cannot reach the update server — retrying…";
    case Activity::kDownloading:
      return counted("正在下载第 %d 个文件 %d%% / Downloading file %d: %d%%");
    case Activity::kInstalling:
      return counted("正在安装第 %d 个文件 %d%% / Installing file %d: %d%%");
    case Activity::kUpToDate:
      return "已是最新版本 / Up to date";
    case Activity::kGaveUp:
      return "暂时无法更新，仍可进入游戏 / Cannot update now — you can still play";
  }
  return std::string();
}

}  // namespace launcher
