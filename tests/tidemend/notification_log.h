// Records what the patch object reports, one readable line per notification:
//   "file <path> r<repair>"   a file arrived (path relative to the folder given, when inside it)
//   "patch L<launcherPatch> r<repair>"
//   "end"
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "tidemend/live_patch.h"

namespace tidemend_testing {

class NotificationLog {
 public:
  // Paths of file notifications are shown without this prefix.
  explicit NotificationLog(std::string folder = std::string()) : folder_(std::move(folder)) {}

  void Attach(CLivePatch& patch) {
    patch.m_pfnNotify = &NotificationLog::Record;
    patch.m_pNotifyData = this;
    patch_ = &patch;
  }

  std::vector<std::string> lines;
  std::vector<long> fileSizes;  // GetFileSize at each file notification

 private:
  static void Record(const wchar_t* path, int done, int total, bool complete, void* data, bool launcherPatch,
                     bool repair) {
    auto* self = static_cast<NotificationLog*>(data);
    const std::string r = repair ? " r1" : " r0";
    if (path && done == 1 && total == 1 && complete && !launcherPatch) {
      std::string p = wxString(path).utf8_string();
      if (!self->folder_.empty() && p.compare(0, self->folder_.size(), self->folder_) == 0) {
        p = p.substr(self->folder_.size());
      }
      self->lines.push_back("file " + p + r);
      self->fileSizes.push_back(self->patch_->GetFileSize());
    } else if (!path && done == 0 && total == 1 && !complete) {
      self->lines.push_back(std::string("patch L") + (launcherPatch ? "1" : "0") + r);
    } else if (!path && done == 0 && total == 1 && complete && !launcherPatch && !repair) {
      self->lines.push_back("end");
    } else {
      self->lines.push_back("unexpected notification");
    }
  }

  std::string folder_;
  CLivePatch* patch_ = nullptr;
};

}  // namespace tidemend_testing
