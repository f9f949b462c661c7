// A full disk ends the update for this run: the network is not at fault, and no pass can do better
// before the player frees space.
#include <wx/log.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/update/update_engine.h"
#include "platform/platform.h"

namespace launcher {
namespace {

std::uint64_t WholeMiB(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::uint64_t mib = bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
  return mib == 0 ? 1 : mib;
}

}  // namespace

wxString DiskFullMessage(std::uint64_t neededBytes) {
  return wxString::Format(
      wxString::FromUTF8(
          "磁盘空间不足，更新未能安装。\n安装更新约需 %llu MB 可用空间，请清理磁盘后重新启动登录器。\n"
          "游戏仍为版本 %s。"),
      static_cast<unsigned long long>(WholeMiB(neededBytes)), VersionInfo::Instance().version);
}

void UpdateEngine::ShowDiskFull(std::uint64_t neededBytes) {
  // A launcher that is closing asks nobody anything; one message says all a player can do.
  if (!view || StopRequested() || toldDiskFull_) return;
  toldDiskFull_ = true;
  view->ShowInstallError(DiskFullMessage(neededBytes));
}

bool UpdateEngine::TakeDiskFull(PatchLibraryClient& client) {
  if (!client.patch) return false;
  const std::wstring status(client.patch->m_szStatus);
  const std::wstring prefix(kDiskFullStatusPrefix);
  if (status.compare(0, prefix.size(), prefix) != 0) return false;
  // "<bytes> <path>"
  const wchar_t* const rest = status.c_str() + prefix.size();
  wchar_t* end = nullptr;
  const std::uint64_t needed = std::wcstoull(rest, &end, 10);
  const wxString path(end && *end == L' ' ? end + 1 : L"");
  refusal = wxString(status);
  if (logEnabled) {
    TARN_LOG_ERROR(" %s cannot be written: %s; the update needs about %llu MB free", path,
                   platform::ErrorText(ENOSPC), static_cast<unsigned long long>(WholeMiB(needed)));
  }
  ShowDiskFull(needed);
  return true;
}

}  // namespace launcher
