#include "launcher/windows/update_status.h"

#include <wx/string.h>

namespace launcher {

std::string UpdateStatusText(UpdateView::Activity activity, int file, int percent) {
  using Activity = UpdateView::Activity;
  wxString text;
  switch (activity) {
    case Activity::kConnecting:
      text = wxString::FromUTF8("正在连接更新服务器… / Connecting to the update server…");
      break;
    case Activity::kRetrying:
      text = wxString::FromUTF8("无法连接更新服务器，正在重试… / Cannot reach the update server — retrying…");
      break;
    case Activity::kDownloading:
      text = wxString::Format(wxString::FromUTF8("正在下载第 %d 个文件 %d%% / Downloading file %d: %d%%"),
                              file, percent, file, percent);
      break;
    case Activity::kInstalling:
      text = wxString::Format(wxString::FromUTF8("正在安装第 %d 个文件 %d%% / Installing file %d: %d%%"),
                              file, percent, file, percent);
      break;
    case Activity::kUpToDate:
      text = wxString::FromUTF8("已是最新版本 / Up to date");
      break;
    case Activity::kGaveUp:
      text = wxString::FromUTF8("暂时无法更新，仍可进入游戏 / Cannot update now — you can still play");
      break;
  }
  return text.utf8_string();
}

}  // namespace launcher
