/*
 * Holds the launcher's main window from start to game launch. The constructor picks the skin
 * variant and its child offsets. SetUp runs OnInit, which finds the buttons, opens the run log,
 * loads the configuration and hands paths, log state and version-check addresses to the update
 * engine. The "windowinit" notification then creates the overlaid windows and starts the
 * server-list thread. Worker threads report back through the UpdateView and ServerListView
 * methods, each of which posts a lambda to the UI thread. EnterGame settles a server, writes it to
 * tarn.ini, starts tarn.exe and quits.
 */
#include "launcher/core/frame_window.h"

#include <wx/init.h>

#include "launcher/core/account_registration.h"
#include "launcher/core/my_thread.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
#include "launcher/core/texts.h"
#include "launcher/serverlist/server_popup.h"
#include "launcher/update/install_tree.h"
#include "launcher/windows/panels.h"
#include "launcher/windows/strip_notice.h"
#include "launcher/windows/update_window.h"
#include "platform/platform.h"

namespace launcher {

namespace {

// How often a refused change to 32 bits per pixel is asked again before the launcher gives up.
constexpr int kTrueColourTries = 5;

}  // namespace

LauncherFrameWnd* MainWindow() {
  // The entry routine sets g_mainWnd after constructing the frame and clears it before deleting
  // it, so a worker may read null here.
  return g_mainWnd.load();
}

LauncherFrameWnd::LauncherFrameWnd(UpdateEngine& updateEngine)
    : SkinnedWindow(nullptr), engine(updateEngine) {
  mainWnd = this;
  // Stamped here and again in OnPrepare, once the overlaid windows exist.
  engine.prepareTick = platform::TickCount();
  // Paired with wxUninitialize in the destructor.
  wxInitialize();
  // The kit's boxes and pages, and the boxes of the modules, speak the player's language.
  kit::SetTranslator([](const std::string& text) { return Localise(text); });
  // Chosen from the desktop's mode before anything else. SkinFile, the child offsets and
  // OpenGameSettings' placement table all depend on this value.
  skinVariant = ChooseSkinVariant(platform::CurrentDisplayMode());
  offsets = OffsetsFor(skinVariant);
}

LauncherFrameWnd::~LauncherFrameWnd() {
  // The entry routine has usually called this already; it nulls each pointer, so a second call
  // deletes only null pointers.
  ReleaseChildren();
  wxUninitialize();
}

std::string LauncherFrameWnd::SkinFile() const {
  return SkinFileFor("launcherSkin.xml", skinVariant);
}

void LauncherFrameWnd::SetUp() {
  OnInit();
}

void LauncherFrameWnd::OnInit() {
  closeBtn = Find<kit::Button>("CloseBtn");
  minBtn = Find<kit::Button>("MinBtn");
  webBtn = Find<kit::Button>("WebBtn");
  rechargeBtn = Find<kit::Button>("RechargeBtn");
  forumBtn = Find<kit::Button>("ForumBtn");
  custServiceBtn = Find<kit::Button>("CustServiceBtn");
  registerBtn = Find<kit::Button>("RegisterBtn");
  gameSetBtn = Find<kit::Button>("GameSetBtn");
  enterGameBtn = Find<kit::Button>("EnterGameBtn");

  instanceDir = wxString::FromUTF8(kit::GetInstancePath());
  // Opened before LoadConfiguration so loading can log; LogEnabled is true only when this returned
  // a target.
  runLog = OpenRunLog(instanceDir);
  if (runLog) TARN_LOG_MESSAGE(" %s", "launcher started!");
  // Must precede the engine fields below, which copy the version-check addresses loaded here.
  LoadConfiguration(instanceDir, addresses, LogEnabled());

  engine.instanceDir = Utf8(instanceDir);
  engine.logEnabled = LogEnabled();
  engine.updateVersionUrl1 = addresses.updateVersionUrl1;
  engine.updateVersionUrl2 = addresses.updateVersionUrl2;
  engine.view = this;
  engine.installer.instanceDir = Utf8(instanceDir);
  engine.installer.logEnabled = LogEnabled();
  // Installer progress goes through SetUpdateProgress, which keeps at most one post in flight.
  engine.installer.onProgress = [this](float percent) { SetUpdateProgress(percent); };

  if (LogEnabled()) TARN_LOG_MESSAGE(" %s", "launcher Init!");
}

kit::LResult LauncherFrameWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  switch (msg) {
    case kit::WM_CREATE:
      return OnCreate();
    case kit::WM_DESTROY:
      kit::PostQuitMessage(0);
      break;
    case kit::WM_MOVE:
      MoveChildren();
      // The overlaid windows are separate windows placed in screen coordinates, so every move of
      // the frame must move them too.
      return 0;
    case kit::WM_SIZE:
      ApplyRoundCorners();
      break;
    case kit::WM_GETMINMAXINFO:
      FitMaximizedToWorkArea(lParam);
      break;
    case kit::WM_MOUSEACTIVATE: {
      // Default handling runs first; any mouse activation of the frame then dismisses an open
      // server popup.
      const kit::LResult result = DefaultHandleMessage(msg, wParam, lParam);
      CloseServerPopup();
      return result;
    }
    case kit::WM_NCCALCSIZE:
      return 0;
    case kit::WM_NCPAINT:
      // Each non-client repaint rechecks the colour depth.
      ForceTrueColour();
      return 0;
    case kit::WM_NCHITTEST:
      return CaptionHitTest(lParam, {"ButtonUI", "OptionUI", "TextUI"}, true);
    case kit::WM_NCACTIVATE:
      return NcActivate(wParam, lParam);
    case kit::WM_SYSCOMMAND:
      return OnSysCommand(wParam, lParam);
    case kit::WM_TIMER:
      // This timer is one-shot: it is killed before the notice strip is ended.
      if (wParam == kStripNoticeTimerId) {
        KillTimer(kStripNoticeTimerId);
        if (updateWnd) updateWnd->EndNotice();
        return 0;
      }
      break;
    default:
      break;
  }
  // Messages that broke out of the switch also reach PassOn.
  return PassOn(msg, wParam, lParam);
}

kit::LResult LauncherFrameWnd::OnSysCommand(kit::WParam wParam, kit::LParam lParam) {
  switch (wParam) {
    case kit::SC_CLOSE:
      // Not destroyed here: the entry routine tears everything down after the loop.
      kit::PostQuitMessage(0);
      return 0;
    case kit::SC_MAXIMIZE_BY_CAPTION:
      return 0;  // never maximised by a double click on the caption
    case kit::SC_RESTORE:
      // Restoring from minimised rechecks the depth, then falls through to the max/restore button
      // sync.
      ForceTrueColour();
      break;
    default:
      break;
  }
  return SyncMaxRestoreButtons(wParam, lParam);
}

void LauncherFrameWnd::Notify(kit::Notification& n) {
  if (n.type == "windowinit") {
    OnPrepare();
    return;
  }
  if (n.type != "click") return;
  // Any click, including one on a button below, first closes the server popup.
  CloseServerPopup();
  kit::Control* sender = n.sender;
  if (!sender) return;
  if (sender == closeBtn) {
    // Only ends the message loop; windows are torn down by the entry routine afterwards.
    kit::PostQuitMessage(0);
  } else if (sender == minBtn) {
    SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE, 0);
  } else if (sender == webBtn) {
    platform::OpenUrl(Utf8(addresses.websiteUrl));
  } else if (sender == rechargeBtn) {
    platform::OpenUrl(Utf8(addresses.rechargeUrl));
  } else if (sender == forumBtn) {
    platform::OpenUrl(Utf8(addresses.bbsUrl));
  } else if (sender == custServiceBtn) {
    platform::OpenUrl(Utf8(CustomerServiceUrl()));
  } else if (sender == registerBtn) {
    OpenRegisterWindow();
  } else if (sender == gameSetBtn) {
    OpenGameSettings();
  } else if (sender == enterGameBtn) {
    EnterGame();
  }
}

template <class T>
T* LauncherFrameWnd::CreateChild(const ChildOffset& offset) {
  const kit::Rect rect = GetWindowRect();
  auto* child = new T(this);
  // The position is absolute, the frame's window rectangle plus the offset, which is why
  // MoveChildren repeats this calculation.
  child->Create(this, "", kChildWindowStyle, 0, rect.left + offset.x, rect.top + offset.y, 0, 0);
  return child;
}

void LauncherFrameWnd::OnPrepare() {
  newsWnd = CreateChild<UINewsWnd>(offsets.newsOffset);
  news2Wnd = CreateChild<UINews2Wnd>(offsets.news2Offset);
  topWnd = CreateChild<UITopWnd>(offsets.topOffset);
  updateWnd = CreateChild<UIUpdateWnd>(offsets.updateOffset);
  serverListWnd = CreateChild<UIServerListWnd>(offsets.serverPopupOffset);
  // Hidden until the player opens it from the update window's server button.
  serverListWnd->ShowWindow(false, true);

  // A list left from an earlier run is shown at once, before the thread fetches a fresh one; a
  // file of 3 bytes or less is treated as no list.
  if (FileSizeOf(Utf8(instanceDir + "ServerList.xml"), LogEnabled()) > 3) {
    serverListFile = "ServerList.xml";
    updateWnd->RefreshServerChoice();
  }

  // Flagged to the engine only after all overlaid windows exist.
  engine.updateGo = true;
  engine.prepareTick = platform::TickCount();
  if (LogEnabled()) TARN_LOG_MESSAGE(" finish  launcher OnPrepare! ");
  // The addresses were loaded before; the thread takes a copy and reads nothing of the window.
  const ServerListJob job{instanceDir, addresses.serverListUrl1, addresses.serverListUrl2, LogEnabled()};
  // The job is captured by value; the thread reports through ServerListStarts and ServerListEnds
  // on this window.
  StartWorker([this, job] { RunServerListThread(job, *this); }, "Can't create the Load  server list thread!",
              "Load  server list Thread run Error!", "server list");
}

void LauncherFrameWnd::MoveChildren() {
  // Read once, so all five windows are placed against the same frame position.
  const kit::Rect rect = GetWindowRect();
  auto place = [&rect](kit::Window* child, const ChildOffset& offset, std::uint32_t flags) {
    if (child) child->SetWindowPos(rect.left + offset.x, rect.top + offset.y, 0, 0, flags);
  };
  using namespace kit;
  place(newsWnd, offsets.newsOffset, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  place(news2Wnd, offsets.news2Offset, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  place(topWnd, offsets.topOffset, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  place(serverListWnd, offsets.serverPopupOffset,
        SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_FRAMECHANGED);
  place(updateWnd, offsets.updateOffset, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void LauncherFrameWnd::SetEnterGameEnabled(bool enabled) {
  if (enterGameBtn) enterGameBtn->SetEnabled(enabled);
}

void LauncherFrameWnd::CloseServerPopup() {
  // Acts only while the server button is selected; deselecting it and hiding the popup together
  // keep the two in step.
  if (!updateWnd || !updateWnd->serverBtn || !updateWnd->serverBtn->IsSelected()) return;
  updateWnd->serverBtn->Selected(false);
  if (serverListWnd) serverListWnd->ShowWindow(false, true);
}

void LauncherFrameWnd::ChildGone(kit::Window* child) {
  // Nulling the pointer makes ReleaseChildren and the posted lambdas, which all test for null,
  // skip a window already gone.
  if (child == newsWnd) newsWnd = nullptr;
  if (child == news2Wnd) news2Wnd = nullptr;
  if (child == topWnd) topWnd = nullptr;
  if (child == updateWnd) updateWnd = nullptr;
  if (child == serverListWnd) serverListWnd = nullptr;
}

void LauncherFrameWnd::LanguageChanged(Language previous) {
  for (SkinnedWindow* window :
       std::initializer_list<SkinnedWindow*>{this, newsWnd, news2Wnd, topWnd, updateWnd, serverListWnd}) {
    // The frame itself is included; children already gone are skipped.
    if (window) window->LocaliseLayout(previous);
  }
}

void LauncherFrameWnd::ReleaseChildren() {
  // Deleting a live window destroys it without messages, so no final message runs twice.
  delete newsWnd;
  newsWnd = nullptr;
  delete news2Wnd;
  news2Wnd = nullptr;
  delete topWnd;
  topWnd = nullptr;
  delete serverListWnd;
  serverListWnd = nullptr;
  delete updateWnd;
  updateWnd = nullptr;
}

void LauncherFrameWnd::OpenRegisterWindow() {
  platform::LibraryHandle module = platform::LoadModule("Register");
  // No Register module means the button does nothing.
  if (!module) return;
  using CreateRegisterWindowFn = void (*)(int);
  TakeRegisteredAccount();  // nothing left over from an earlier window
  if (auto create =
          reinterpret_cast<CreateRegisterWindowFn>(platform::GetSymbol(module, "CreateRegisterWindow")))
    create(0);
  platform::FreeModule(module);
  // The window has closed: the strip confirms the new account.
  std::optional<std::string> account = TakeRegisteredAccount();
  // The account is shown only when the update window still exists to carry the notice.
  if (account && updateWnd) updateWnd->ShowNotice(AccountRegisteredText(*account));
}

void LauncherFrameWnd::OpenGameSettings() {
  static const struct {
    int x, y, cx, cy;
  } kPlaces[] = {{190, 200, -1, -1}, {180, 180, 615, 370}, {130, 140, 510, 310}};
  // Indexed by the skin variant. For example, index 1 places the window at (180, 180) from the
  // frame's corner and resizes it to 615×370, while cx of -1 keeps the skin's own size.
  const auto& place = kPlaces[static_cast<int>(skinVariant)];
  const kit::Rect rect = GetWindowRect();
  auto* background = new UIBackGroundWnd(this);
  background->Create(this, "", kChildWindowStyle, 0, rect.left + place.x, rect.top + place.y, 0, 0);
  if (place.cx > 0) background->ResizeClient(place.cx, place.cy);
  background->ShowModal();
}

void LauncherFrameWnd::ForceTrueColour() {
  platform::DisplayMode mode = platform::CurrentDisplayMode();
  // A depth of 24 bits or more is left alone.
  if (mode.bitsPerPixel >= 24) return;
  mode.bitsPerPixel = 32;
  // For example, at 16 bits the change to 32 is attempted at most 5 times, stopping at the first
  // success.
  for (int i = 0; i < kTrueColourTries && !platform::ChangeDisplayMode(mode); ++i) {
  }
}

// ---- What the update engine shows. Each call comes from the update thread and is posted to the UI
// thread; posts are dropped once the launcher tears down, so they never meet deleted windows.

void LauncherFrameWnd::SetEnterGame(EnterGameState state) {
  kit::Post([this, state] {
    // Decided on the UI thread when the post runs, so the selected server is read there and not on
    // the update thread.
    const bool enable = state == EnterGameState::kEnable ||
                        (state == EnterGameState::kEnableIfServerChosen && TheSelectedServer().Complete());
    SetEnterGameEnabled(enable);
  });
}

void LauncherFrameWnd::SetUpdateProgress(float percent) {
  // Transfers report progress far more often than the screen can show it: keep one post in flight.
  pendingProgress_ = percent;
  if (progressPosted_.exchange(true)) return;
  kit::Post([this] {
    // The flag is cleared before reading, so any later report starts a new post instead of being
    // lost.
    progressPosted_ = false;
    if (updateWnd) updateWnd->SetUpdateProgress(pendingProgress_);
  });
}

void LauncherFrameWnd::ShowCheckCompleted() {
  kit::Post([this] {
    if (updateWnd) updateWnd->ShowCheckCompleted();
  });
}

void LauncherFrameWnd::ShowVersion(const wxString& version) {
  // Converted on the calling thread, so the lambda carries its own std::string.
  const std::string text(version.utf8_str());
  kit::Post([this, text] {
    if (updateWnd) updateWnd->SetVersionText(text);
  });
}

void LauncherFrameWnd::ShowActivity(Activity activity) {
  kit::Post([this, activity] {
    if (updateWnd) updateWnd->ShowActivity(activity);
  });
}

void LauncherFrameWnd::ShowDownload(const DownloadProgress& progress) {
  kit::Post([this, progress] {
    if (updateWnd) updateWnd->ShowDownload(progress);
  });
}

void LauncherFrameWnd::ShowServerAway(unsigned secondsToNextTry) {
  kit::Post([this, secondsToNextTry] {
    if (updateWnd) updateWnd->ShowServerAway(secondsToNextTry);
  });
}

void LauncherFrameWnd::ShowRepair(const RepairProgress& progress) {
  kit::Post([this, progress] {
    if (updateWnd) updateWnd->ShowRepair(progress);
  });
}

void LauncherFrameWnd::Quit() {
  // Posted so that the quit message is issued on the UI thread.
  kit::Post([] { kit::PostQuitMessage(0); });
}

void LauncherFrameWnd::ServerListStarts() {
  // Entering stays disabled while the list loads.
  kit::Post([this] { SetEnterGameEnabled(false); });
}

void LauncherFrameWnd::ServerListEnds(bool fresh) {
  kit::Post([this, fresh] {
    bool failed;
    // A fresh list fails only when the refresh fails, and a missing update window does not count.
    // A stale list fails when no areas are shown.
    if (fresh) {
      serverListFile = "ServerList.xml";
      failed = updateWnd && !updateWnd->RefreshServerChoice();
    } else {
      failed = !updateWnd || updateWnd->areas.empty();
    }
    if (failed && LogEnabled()) TARN_LOG_ERROR(" Connect to the server list of errors!");
  });
}

// ---- Entering the game: settle the server, write it to tarn.ini, start tarn.exe and quit.

void LauncherFrameWnd::EnterGame() {
  // While the update engine reports updatePending, entering is refused and the button is disabled.
  if (engine.updatePending) {
    SetEnterGameEnabled(false);
    platform::ShowMessage(Text(TextId::kCaptionNotice), Text(TextId::kStillConnecting), this);
    return;
  }
  LauncherSettings& settings = LauncherSettings::Instance();
  const SelectedServer& selected = TheSelectedServer();
  if (!selected.address.empty()) {
    // serverSid already holds the server's sid from the moment of the choice.
    settings.serverAddr = FromUtf8(selected.address);
    settings.serverPort = FromUtf8(selected.port);
    settings.chargeUrl = FromUtf8(selected.chargeIp);
    LaunchGame();
  } else if (!settings.serverAddr.empty()) {
    LaunchGame();
  } else if (updateWnd && !updateWnd->areas.empty() && !updateWnd->areas[0]->servers.empty()) {
    const ServerEntry& first = *updateWnd->areas[0]->servers[0];
    settings.serverAddr = FromUtf8(first.address);
    settings.serverPort = FromUtf8(first.port);
    settings.chargeUrl = FromUtf8(first.chargeIp);
    LaunchGame();
  }
}

void LauncherFrameWnd::LaunchGame() {
  // Writes the four server keys, serverSid included; the result is not checked.
  LauncherSettings::Instance().Save();
  const std::string client(wxString(instanceDir + "tarn.exe").utf8_str());
  // Without the client, an error is shown and the launcher quits.
  if (!platform::FileExists(client)) {
    platform::ShowMessage(Text(TextId::kCaptionError), Text(TextId::kNoGameClient), this);
    kit::PostQuitMessage(0);
    return;
  }
  // The client inherits the launcher's own working directory; it reads its server from tarn.ini.
  platform::MakeExecutable(client);
  // Started with the single argument "ws"; the launcher then quits.
  platform::StartProgram(client, {"ws"});
  kit::PostQuitMessage(0);
}

}  // namespace launcher
