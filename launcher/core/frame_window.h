// The launcher's main window: the skinned frame with the web, register, settings and enter-game
// buttons, the holder of the shared run-time state, and the owner of the five overlaid windows.
#pragma once

#include <atomic>
#include <string>

#include "kit/kit.h"
#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/serverlist/server_list_thread.h"
#include "launcher/update/update_engine.h"
#include "launcher/windows/skin_variant.h"
#include "launcher/windows/skinned_window.h"

namespace launcher {

class UIBackGroundWnd;
class UINewsWnd;
class UINews2Wnd;
class UIServerListWnd;
class UITopWnd;
class UIUpdateWnd;

class LauncherFrameWnd : public SkinnedWindow, public UpdateView, public ServerListView {
 public:
  // engine: the entry routine's, which outlives the window and the update thread.
  explicit LauncherFrameWnd(UpdateEngine& engine);
  ~LauncherFrameWnd() override;

  std::string GetWindowClassName() const override { return "UIMainFrame"; }
  std::uint32_t GetClassStyle() const override { return kit::CS_DBLCLKS; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void OnFinalMessage() override {}  // the entry routine owns the object
  void Notify(kit::Notification& notification) override;

  // ---- Shared state ----
  wxString instanceDir;  // ends with the separator
  RunLogTarget* runLog = nullptr;
  UpdateEngine& engine;  // updatePending, updateGo, prepareTick, the patch client
  SkinVariant skinVariant = SkinVariant::Full;
  wxString serverListFile;  // relative to instanceDir; empty until a list is to be shown
  LauncherAddresses addresses;
  ChildOffsets offsets;

  UINewsWnd* newsWnd = nullptr;
  UINews2Wnd* news2Wnd = nullptr;
  UITopWnd* topWnd = nullptr;
  UIUpdateWnd* updateWnd = nullptr;
  UIServerListWnd* serverListWnd = nullptr;

  kit::Button* closeBtn = nullptr;
  kit::Button* minBtn = nullptr;
  kit::Button* webBtn = nullptr;
  kit::Button* rechargeBtn = nullptr;
  kit::Button* forumBtn = nullptr;
  kit::Button* custServiceBtn = nullptr;
  kit::Button* registerBtn = nullptr;
  kit::Button* gameSetBtn = nullptr;
  kit::Button* enterGameBtn = nullptr;

  bool LogEnabled() const { return runLog != nullptr; }
  void SetEnterGameEnabled(bool enabled);
  void CloseServerPopup();
  // The entry routine's teardown: deletes the overlaid windows (the update window last).
  void ReleaseChildren();
  // An overlaid window destroyed on its own forgets itself here before it deletes its object.
  void ChildGone(kit::Window* child);
  // The player chose another language: the windows' skin texts follow (previous: the one they show).
  void LanguageChanged(Language previous);

  // ---- What the update engine shows (called from the update thread; posted to the UI thread) ----
  void SetEnterGame(EnterGameState state) override;
  void SetUpdateProgress(float percent) override;
  void ShowCheckCompleted() override;
  void ShowVersion(const wxString& version) override;
  void ShowActivity(Activity activity) override;
  void ShowServerAway(unsigned secondsToNextTry) override;
  void ShowDownload(const DownloadProgress& progress) override;
  void ShowRepair(const RepairProgress& progress) override;
  void Quit() override;
  // The player asked for the game files to be checked and mended (the settings window).
  void RequestRepair() { engine.repairRequested = true; }

  // ---- What the server-list thread shows (called from it; posted to the UI thread) ----
  void ServerListStarts() override;
  void ServerListEnds(bool fresh) override;

  // ---- Game launch ----
  void EnterGame();
  void LaunchGame();

  // Switches a desktop of fewer than 24 bits per pixel to 32, giving up after a few refusals.
  static void ForceTrueColour();

 protected:
  std::string SkinFile() const override;
  bool UsesPreMessageFilter() const override { return false; }
  void SetUp() override;

 private:
  void OnInit();
  void OnPrepare();
  void MoveChildren();
  kit::LResult OnSysCommand(kit::WParam wParam, kit::LParam lParam);
  void OpenRegisterWindow();
  void OpenGameSettings();
  template <class T>
  T* CreateChild(const ChildOffset& offset);

  std::atomic<float> pendingProgress_{0};
  std::atomic<bool> progressPosted_{false};
};

// The process-wide main window, for the worker threads.
LauncherFrameWnd* MainWindow();

}  // namespace launcher
