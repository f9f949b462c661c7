// The update strip over the lower part of the main window: the installed version, the progress of
// the update engine, the server button and the area tabs. It owns the server list model.
#pragma once

#include <optional>

#include "launcher/serverlist/server_list.h"
#include "launcher/update/update_engine.h"
#include "launcher/windows/skinned_window.h"

namespace launcher {

class UIUpdateWnd : public SkinnedWindow {
 public:
  using SkinnedWindow::SkinnedWindow;

  std::string GetWindowClassName() const override { return "UIUpdateFrame"; }
  std::uint32_t GetClassStyle() const override { return kit::CS_DBLCLKS; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void OnFinalMessage() override;
  void Notify(kit::Notification& notification) override;

  // percent from 0 to 100: the text ("57%"), the bar and the marker.
  void SetUpdateProgress(float percent);
  // The status line ("UpdateStatusTxt") says what the engine does; downloads and installations are
  // counted by file, with the percentage of the current one.
  void ShowActivity(UpdateView::Activity activity);
  void ShowServerAway(unsigned secondsToNextTry);
  void ShowDownload(const DownloadProgress& progress);
  // A check and repair of the game files: the status line and the bar follow it.
  void ShowRepair(const RepairProgress& progress);
  // Moves the marker to the end of the filled part of the bar (fraction from 0 to 1).
  void PlaceProgressMarker(float fraction);
  // The bar full after a completed version check; the text stays.
  void ShowCheckCompleted();
  void SetVersionText(const std::string& text);
  // CurVersionTxt shows the greater of the recorded client and launcher versions (compared as texts).
  void ShowInstalledVersion();

  // The server list and the player's choice.
  bool LoadServerList();
  bool RefreshServerChoice();
  bool ShowAreaInPopup(int index);
  static bool OnServerRowEvent(const kit::ControlEvent& event);
  // The area an area tab lists ("FirstServer" 0, "DServer" 1, "WServer" 2); -1 for other controls.
  static int AreaOfTab(const kit::Control* control);
  // A click on ServerBtn (which opens and closes the popup itself) or on an area tab (which changes what
  // the popup lists) leaves the popup as it is; a click anywhere else closes it.
  bool KeepsPopupOpen(const kit::Control* control) const;
  // Marks the popup's row of the chosen server as selected, or no row when it is not listed.
  void MarkChosenServer();

  // A note of the launcher's own ("NoticeTxt", in place of the status line) for a while; the status
  // line, which the update goes on writing meanwhile, shows again afterwards.
  void ShowNotice(const std::string& text);
  void EndNotice();

  // The layout's texts, and the status line the engine last reported, in the current language.
  void LocaliseLayout(std::optional<Language> shownIn) override;

  ServerAreas areas;
  int shownArea = -1;

  kit::Control* curVersionTxt = nullptr;
  kit::Control* progressTxt = nullptr;
  kit::Progress* progressCtrl = nullptr;
  kit::Option* serverBtn = nullptr;
  kit::Control* progressImg = nullptr;
  kit::Control* statusTxt = nullptr;
  kit::Control* noticeTxt = nullptr;

 protected:
  std::string SkinFile() const override;
  bool UsesPreMessageFilter() const override { return false; }
  void SetUp() override;

 private:
  void SelectServer(const ServerEntry& server);
  void ShowStatus();
  // Puts text on the status line. run.log keeps what the player read there: each new kind of status
  // (kind), and a running one at most every kStatusLogMs, so a report of a stuck update shows the strip.
  void SetStatusText(const std::string& text, int kind);
  static constexpr std::uint32_t kStatusLogMs = 5000;

  std::optional<UpdateView::Activity> activity_;
  int filesInstalled_ = 0;
  int percent_ = 0;
  // The last report of a download that knows the whole update's extent.
  std::optional<DownloadProgress> download_;
  // Seconds to the next try while no update server answers; none while the engine reports otherwise.
  std::optional<unsigned> awaySeconds_;
  // The last report of a repair; none while the engine reports otherwise.
  std::optional<RepairProgress> repair_;
  int loggedKind_ = -1;
  std::uint32_t loggedTick_ = 0;
};

}  // namespace launcher
