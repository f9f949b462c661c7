#include "kit/wx/native_window.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/dcmemory.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <algorithm>
#include <cstdio>

#include "kit/backend.h"
#include "kit/wx/image_cache.h"
#include "kit/wx/kit_frame.h"
#include "kit/wx/painter.h"
#include "kit/wx/premap.h"
#include "kit/wx/raise.h"
#include "kit/wx/round_region.h"
#include "platform/platform.h"

namespace kit::wxb {

// A window's timer: WM_TIMER through the kit, which drops it once the window is gone.
class KitTimer : public wxTimer {
 public:
  KitTimer(WindowId window, unsigned id) : window_(window), id_(id) {}
  void Notify() override { DeliverTimer(window_, id_); }

 private:
  WindowId window_;
  unsigned id_;
};

namespace {

// Windows does not run timers faster than this either.
constexpr unsigned kMinTimerMs = 10;
// Move requests whose echo never came (the window system may merge them) are forgotten after this many.
constexpr std::size_t kMaxRequestedMoves = 32;

// A timer may be killed from its own Notify: it is stopped now and deleted once that call is over.
void RetireTimer(std::shared_ptr<KitTimer> timer) {
  timer->Stop();
  if (wxTheApp) wxTheApp->CallAfter([timer] {});
}

bool SameLifetime(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Our own pages (the offline page) are set with this base; their events are not the address's.
const char kOwnPageBase[] = "about:blank";

// Errors of our own pages. An error without an address is the address's: the browser gives none when a
// load fails before it has one.
bool OwnPageError(const wxString& url) {
  return url.StartsWith("about:") || url.StartsWith("data:") || url.StartsWith("kit:");
}

// Loads that are not the address's: our own pages, and the empty start of a web view.
bool OwnPage(const wxString& url) {
  return url.empty() || OwnPageError(url);
}

// The HTTP status of the page a web view has loaded; 0 when unknown. wxWebView does not tell, and a
// server's error page loads like any other, so we ask WebKit, which the web view library has loaded
// already. The three calls take and give opaque objects.
unsigned HttpStatus(const wxWebView& view) {
  using Getter = void* (*)(void*);
  using StatusGetter = unsigned (*)(void*);
  static const auto mainResource =
      reinterpret_cast<Getter>(platform::LoadedSymbol("webkit_web_view_get_main_resource"));
  static const auto response =
      reinterpret_cast<Getter>(platform::LoadedSymbol("webkit_web_resource_get_response"));
  static const auto status =
      reinterpret_cast<StatusGetter>(platform::LoadedSymbol("webkit_uri_response_get_status_code"));
  if (!mainResource || !response || !status) return 0;
  void* native = view.GetNativeBackend();
  void* resource = native ? mainResource(native) : nullptr;
  void* answer = resource ? response(resource) : nullptr;
  return answer ? status(answer) : 0;
}

// Where a page leaves the web view uncovered, and before the page's first frame, WebKit shows white;
// the host's loading ground shows there instead.
void SetBrowserGround(wxWebView& view, Colour ground) {
  struct Rgba {  // GdkRGBA
    double red, green, blue, alpha;
  };
  using Setter = void (*)(void*, const Rgba*);
  static const auto set =
      reinterpret_cast<Setter>(platform::LoadedSymbol("webkit_web_view_set_background_color"));
  if (!set || !view.GetNativeBackend() || (ground >> 24) == 0) return;
  const Rgba rgba{((ground >> 16) & 0xFF) / 255.0, ((ground >> 8) & 0xFF) / 255.0, (ground & 0xFF) / 255.0,
                  1.0};
  set(view.GetNativeBackend(), &rgba);
}

// WebKit's answer to its "load-failed" signal: handled, so that it loads no error page of its own (white,
// in English) behind the offline page. It runs after wx's handler, which has reported the error.
int KeepErrorPageAway(void*, int, const char*, void*, void*) {
  return 1;
}

void LeaveFailuresToTheHost(wxWebView& view) {
  using Connect = unsigned long (*)(void*, const char*, void*, void*, void*, int);
  static const auto connect = reinterpret_cast<Connect>(platform::LoadedSymbol("g_signal_connect_data"));
  if (connect && view.GetNativeBackend())
    connect(view.GetNativeBackend(), "load-failed", reinterpret_cast<void*>(&KeepErrorPageAway), nullptr,
            nullptr, 0);
}

// Whether an error event ends the load of the address: every kind of error does, at once (a refused
// connection or an unknown host comes as "connection", "not found" or, from WebKit, mostly as "other"),
// but a cancelled load, which gave way to another one.
bool EndsTheLoad(const wxWebViewEvent& event) {
  return event.GetInt() != wxWEBVIEW_NAV_ERR_USER_CANCELLED;
}

// WebKit renders pages in processes of its own: one per web view, and one for the network, which it
// starts when the first page asks for it. News panels load while the launcher updates the game; at
// normal priority their processes took half of a two-core machine from the update. A host in the
// background has them moved to background priority when its view is made and when its first load ends,
// by then the network process is there too. Later loads (retries) leave the processes alone, so that
// a window the player opens afterwards (the registration page) keeps its own at normal priority.
void BackgroundBrowserProcesses(const BrowserHost& host) {
  if (host.InBackground()) platform::BackgroundChildProcesses();
}

void SetOwnPage(wxWebView& view, const wxString& html) {
  view.CallAfter([view = wxWeakRef<wxWebView>(&view), html] {
    if (view) view->SetPage(html, kOwnPageBase);
  });
}

// Tells the host how its address fared and when a page has painted, and turns the offline page's retry
// link into a retry. While the host is offline, its page is put back over whatever the browser loads
// instead: a load of the browser's own can finish after ours was set.
void WatchLoads(wxWebView& view, BrowserHost& host, std::shared_ptr<wxString> ownPage) {
  auto alive = [life = host.Lifetime()] { return !life.expired(); };
  view.Bind(wxEVT_WEBVIEW_LOADED, [&host, alive, &view, ownPage](wxWebViewEvent& event) {
    event.Skip();
    if (!alive()) return;
    if (!host.PagePainted()) BackgroundBrowserProcesses(host);
    const wxString url = event.GetURL();
    if (OwnPage(url)) {
      if (host.IsOffline() && url == kOwnPageBase) host.SetPagePainted();
      return;
    }
    if (host.IsOffline()) {
      if (!ownPage->empty()) SetOwnPage(view, *ownPage);
      return;
    }
    const unsigned status = HttpStatus(view);
    if (status >= 400) {
      host.LoadFailed("HTTP status " + std::to_string(status));
    } else {
      host.LoadFinished();
      host.SetPagePainted();
    }
  });
  view.Bind(wxEVT_WEBVIEW_ERROR, [&host, alive](wxWebViewEvent& event) {
    event.Skip();
    if (!alive()) return;
    if (!host.PagePainted()) BackgroundBrowserProcesses(host);
    if (OwnPageError(event.GetURL()) || !EndsTheLoad(event)) return;
    host.LoadFailed(event.GetString().utf8_string());
  });
  view.Bind(wxEVT_WEBVIEW_NAVIGATING, [&host, alive, &view](wxWebViewEvent& event) {
    if (event.GetURL() != BrowserHost::kRetryLink) {
      event.Skip();
      return;
    }
    event.Veto();
    // Not from inside the browser's own decision.
    view.CallAfter([&host, alive] {
      if (alive()) host.Retry();
    });
  });
}

}  // namespace

std::vector<WxNativeWindow*>& NativeWindows() {
  static auto* windows = new std::vector<WxNativeWindow*>;
  return *windows;
}

WxNativeWindow::WxNativeWindow(Window& window, WxNativeWindow* owner, const Rect& rect)
    : windowId_(window.GetId()), owner_(owner), rect_(rect) {
  long style = wxBORDER_NONE | wxFRAME_SHAPED | wxMINIMIZE_BOX;
  wxWindow* parent = owner ? owner->GetFrame() : nullptr;
  // Owned windows stay above their owner and have no taskbar entry of their own, as in Windows.
  if (parent) style |= wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR;
  frame_ = new KitFrame(this, parent, wxString::FromUTF8(window.GetTitle()), style, rect);
  NativeWindows().push_back(this);
}

WxNativeWindow::~WxNativeWindow() {
  for (auto& entry : timers_) RetireTimer(entry.second);
  timers_.clear();
  auto& all = NativeWindows();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  for (WxNativeWindow* other : all) {
    if (other->owner_ == this) other->owner_ = nullptr;
  }
  if (frame_) frame_->Retire();
}

Window* WxNativeWindow::GetWindow() const {
  Window* window = LookupWindow(windowId_);
  return window && window->GetNative() == this ? window : nullptr;
}

void WxNativeWindow::SetRect(const Rect& rect) {
  if (rect == rect_) return;
  const bool moved = rect.TopLeft() != rect_.TopLeft();
  const bool resized = rect.Width() != rect_.Width() || rect.Height() != rect_.Height();
  const bool wasEmpty = rect_.IsEmpty();
  rect_ = rect;
  if (!frame_) return;
  if (moved) RememberMove(rect.TopLeft());
  frame_->SetSize(rect.left, rect.top, std::max(1, rect.Width()), std::max(1, rect.Height()),
                  wxSIZE_ALLOW_MINUS_ONE);
  if (resized) {
    ApplyShape();
    frame_->Refresh(false);
  }
  if (wasEmpty != rect_.IsEmpty()) ApplyShown();
}

void WxNativeWindow::RememberMove(Point where) {
  requestedMoves_.push_back(wxPoint(where.x, where.y));
  if (requestedMoves_.size() > kMaxRequestedMoves) requestedMoves_.erase(requestedMoves_.begin());
}

void WxNativeWindow::ReapplyGeometry() {
  // GTK shows a window again where it was last shown, whatever it was told while hidden, and wx
  // passes on only what differs from what it was told last: a one-pixel step makes both listen.
  const int width = std::max(1, rect_.Width());
  const int height = std::max(1, rect_.Height());
  RememberMove({rect_.left + 1, rect_.top});
  frame_->SetSize(rect_.left + 1, rect_.top, width + 1, height, wxSIZE_ALLOW_MINUS_ONE);
  RememberMove(rect_.TopLeft());
  frame_->SetSize(rect_.left, rect_.top, width, height, wxSIZE_ALLOW_MINUS_ONE);
}

void WxNativeWindow::NativeMoved(const wxPoint& where) {
  auto it = std::find(requestedMoves_.begin(), requestedMoves_.end(), where);
  if (it != requestedMoves_.end()) {
    // Our own request coming back; the ones before it are stale now.
    requestedMoves_.erase(requestedMoves_.begin(), it + 1);
    return;
  }
  if (where == wxPoint(rect_.left, rect_.top) || !frame_ || !shown_) return;
  if (Window* window = GetWindow())
    window->MovedByUser(rect_.Offset(where.x - rect_.left, where.y - rect_.top));
}

bool WxNativeWindow::ShouldShow() const {
  if (!visible_ || rect_.IsEmpty()) return false;
  for (const WxNativeWindow* o = owner_; o; o = o->owner_) {
    if (o->minimized_) return false;
  }
  return true;
}

void WxNativeWindow::ApplyShown() {
  if (!frame_) return;
  const bool show = ShouldShow();
  if (show == shown_) return;
  shown_ = show;
  // wx's own idea of the frame being shown is not trusted: a map event that arrives after a quick
  // hide marks the (unmapped) frame shown again. Hiding first makes the show a real one.
  if (frame_->IsShown()) frame_->Hide();
  if (show) {
    PaintBeforeMap();
    // Activation is the kit's separate decision (Activate).
    frame_->ShowWithoutActivating();
    if (shownBefore_) ReapplyGeometry();
    shownBefore_ = true;
  } else {
    if (frame_->HasCapture()) frame_->ReleaseMouse();
    HideNative(*frame_);
  }
}

void WxNativeWindow::PaintBeforeMap() {
  Window* window = GetWindow();
  if (!window || rect_.IsEmpty()) return;
  // Painted afresh at every show: a hidden window (the server popup) changes while it is away.
  wxBitmap picture(rect_.Width(), rect_.Height(), 24);
  {
    wxMemoryDC dc(picture);
    PaintWindow(dc, *window, window->GetClientRect());
  }
  SetMapBackground(*frame_, picture.ConvertToImage(), shaped_ ? CurrentShape() : wxRegion());
}

void WxNativeWindow::SetVisible(bool visible) {
  visible_ = visible;
  ApplyShown();
}

void WxNativeWindow::SetMinimized(bool minimized) {
  minimized_ = minimized;
  if (frame_ && frame_->IsIconized() != minimized) frame_->Iconize(minimized);
  // Windows hides what a minimised window owns; the owned windows come back with it.
  for (WxNativeWindow* other : NativeWindows()) {
    for (const WxNativeWindow* o = other->owner_; o; o = o->owner_) {
      if (o == this) {
        other->ApplyShown();
        break;
      }
    }
  }
}

void WxNativeWindow::SetEnabled(bool enabled) {
  if (frame_) frame_->Enable(enabled);
}

void WxNativeWindow::SetCursor(Cursor cursor) {
  if (frame_) frame_->SetCursor(cursor == Cursor::kHand ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

void WxNativeWindow::Raise() {
  if (frame_ && shown_) RaiseWithoutFocus(*frame_);
}

void WxNativeWindow::Activate() {
  if (!frame_ || !shown_) return;
  frame_->Raise();  // asks for the focus, which without a window manager raises the window too
  frame_->TakeKeyboard();
  // What lies above this window in the kit's order (the windows it owns, at least) goes back above
  // it, bottom first: without a window manager nothing else keeps owned windows over their owner.
  std::vector<Window*> zorder = ZOrder();
  auto self =
      std::find_if(zorder.begin(), zorder.end(), [this](Window* w) { return w->GetNative() == this; });
  if (self == zorder.end()) return;
  for (auto it = std::make_reverse_iterator(self); it != zorder.rend(); ++it) {
    if (auto* above = dynamic_cast<WxNativeWindow*>((*it)->GetNative())) above->Raise();
  }
}

void WxNativeWindow::SetRegion(Size corner) {
  corner_ = corner;
  ApplyShape();
}

wxRegion WxNativeWindow::CurrentShape() {
  wxRegion shape = ImageShape();
  const bool round = corner_.cx > 0 && corner_.cy > 0;
  if (round) {
    const wxRegion corners = RoundRegion(rect_.Width(), rect_.Height(), corner_);
    if (shape.IsEmpty()) {
      shape = corners;
    } else {
      shape.Intersect(corners);
    }
  }
  return shape;
}

void WxNativeWindow::ApplyShape() {
  if (!frame_) return;
  const wxRegion shape = CurrentShape();
  if (shape.IsEmpty()) {
    if (shaped_) frame_->SetShape(wxRegion());
    shaped_ = false;
  } else {
    frame_->SetShape(shape);
    shaped_ = true;
  }
}

wxRegion WxNativeWindow::ImageShape() {
  Window* window = GetWindow();
  PaintManager* manager = window ? window->GetPaintManager() : nullptr;
  Control* root = manager ? manager->GetRoot() : nullptr;
  if (!root || rect_.IsEmpty()) return wxRegion();
  const Colour seeThrough = SeeThroughColour(*window);
  const std::string background = root->GetBkImage();
  if ((seeThrough >> 24) == 0 || background.empty()) return wxRegion();
  const wxBitmap& bitmap = Images().Get(background, rect_.Width(), rect_.Height());
  if (!bitmap.IsOk()) return wxRegion();
  return wxRegion(bitmap, ToWx(seeThrough));
}

void WxNativeWindow::Invalidate(const Rect& area) {
  if (!frame_ || area.IsEmpty()) return;
  frame_->RefreshRect(wxRect(area.left, area.top, area.Width(), area.Height()), false);
  // A container shown or hidden changes what its web views should show; they follow after the
  // kit has finished its change.
  if (!browsers_.empty() && !browserSyncQueued_) {
    browserSyncQueued_ = true;
    frame_->CallAfter([frame = wxWeakRef<KitFrame>(frame_.get()), id = windowId_] {
      if (!frame) return;
      for (WxNativeWindow* native : NativeWindows()) {
        if (native->windowId_ == id) native->SyncBrowsers();
      }
    });
  }
}

// ---- Browsers ------------------------------------------------------------------------------------

void WxNativeWindow::DropDeadBrowsers() {
  for (auto it = browsers_.begin(); it != browsers_.end();) {
    if (it->second.lifetime.expired()) {
      if (it->second.view) it->second.view->Destroy();
      it = browsers_.erase(it);
    } else {
      ++it;
    }
  }
}

WxNativeWindow::Browser* WxNativeWindow::FindBrowser(BrowserHost& host) {
  DropDeadBrowsers();
  auto it = browsers_.find(&host);
  if (it == browsers_.end() || !SameLifetime(it->second.lifetime, host.Lifetime()) || !it->second.view) {
    return nullptr;
  }
  return &it->second;
}

void WxNativeWindow::PlaceBrowser(BrowserHost& host, wxWebView& view) {
  const Rect& pos = host.GetPos();
  // Until a page has painted, the window's own paint shows the loading surface there.
  const bool show = host.IsShown() && !pos.IsEmpty() && host.PagePainted();
  if (show) view.SetSize(pos.left, pos.top, pos.Width(), pos.Height());
  if (view.IsShown() != show) view.Show(show);
}

void WxNativeWindow::Navigate(BrowserHost& host, const std::string& url) {
  if (!frame_) return;
  if (Browser* browser = FindBrowser(host)) {
    browser->view->LoadURL(wxString::FromUTF8(url));
    PlaceBrowser(host, *browser->view);
    return;
  }
  const Rect& pos = host.GetPos();
  wxWebView* view = wxWebView::New(
      frame_.get(), wxID_ANY, wxString::FromUTF8(url), wxPoint(pos.left, pos.top),
      wxSize(std::max(1, pos.Width()), std::max(1, pos.Height())), wxWebViewBackendDefault, wxBORDER_NONE);
  if (!view) {
    std::fprintf(stderr, "kit: no web view for %s\n", host.GetName().c_str());
    return;
  }
  BackgroundBrowserProcesses(host);
  // Out of sight until its first page has painted; the loading surface is drawn meanwhile.
  view->Hide();
  SetBrowserGround(*view, LoadingGround(host));
  if (!host.GetOfflinePage().empty()) LeaveFailuresToTheHost(*view);
  auto ownPage = std::make_shared<wxString>();
  browsers_[&host] = Browser{host.Lifetime(), view, ownPage};
  WatchLoads(*view, host, ownPage);
  PlaceBrowser(host, *view);
}

void WxNativeWindow::ShowPage(BrowserHost& host, const std::string& html) {
  Browser* browser = FindBrowser(host);
  if (!browser) return;
  *browser->ownPage = wxString::FromUTF8(html);
  // After the browser has finished with the failed load.
  SetOwnPage(*browser->view, *browser->ownPage);
}

void WxNativeWindow::BrowserPlaced(BrowserHost& host) {
  if (Browser* browser = FindBrowser(host)) PlaceBrowser(host, *browser->view);
}

void WxNativeWindow::SyncBrowsers() {
  browserSyncQueued_ = false;
  DropDeadBrowsers();
  for (auto& entry : browsers_) {
    if (entry.second.view) PlaceBrowser(*entry.first, *entry.second.view);
  }
}

std::optional<std::string> WxNativeWindow::RunScript(BrowserHost& host, const std::string& script) {
  Browser* browser = FindBrowser(host);
  if (!browser) return std::nullopt;
  wxString result;
  if (!browser->view->RunScript(wxString::FromUTF8(script), &result)) return std::nullopt;
  return std::string(result.utf8_str().data());
}

// ---- Timers --------------------------------------------------------------------------------------

bool WxNativeWindow::SetTimer(unsigned id, unsigned intervalMs) {
  std::shared_ptr<KitTimer>& timer = timers_[id];
  if (!timer) timer = std::make_shared<KitTimer>(windowId_, id);
  return timer->Start(static_cast<int>(std::max(intervalMs, kMinTimerMs)));
}

void WxNativeWindow::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  RetireTimer(it->second);
  timers_.erase(it);
}

}  // namespace kit::wxb
