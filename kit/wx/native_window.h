// The native side of a kit window: a borderless top-level wx frame painted from the kit's data, with
// mouse, keyboard and window-manager events turned into the kit's input, timers and web views.
#pragma once

#include <wx/frame.h>
#include <wx/region.h>
#include <wx/weakref.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/backend.h"

class wxWebView;

namespace kit::wxb {

class KitFrame;
class KitTimer;

class WxNativeWindow : public NativeWindow {
 public:
  WxNativeWindow(Window& window, WxNativeWindow* owner, const Rect& rect);
  ~WxNativeWindow() override;

  void SetRect(const Rect& rect) override;
  void SetVisible(bool visible) override;
  void SetMinimized(bool minimized) override;
  void SetEnabled(bool enabled) override;
  void Raise() override;
  void Activate() override;
  void SetRegion(Size corner) override;
  void Invalidate(const Rect& area) override;
  void SetCursor(Cursor cursor) override;
  void Navigate(BrowserHost& host, const std::string& url) override;
  void BrowserPlaced(BrowserHost& host) override;
  void ShowPage(BrowserHost& host, const std::string& html) override;
  std::optional<std::string> RunScript(BrowserHost& host, const std::string& script) override;
  bool SetTimer(unsigned id, unsigned intervalMs) override;
  void KillTimer(unsigned id) override;

  WindowId GetWindowId() const { return windowId_; }
  KitFrame* GetFrame() const { return frame_.get(); }
  // On the screen as far as the kit is concerned (visible, not hidden with a minimised owner).
  bool IsShownNatively() const { return frame_ && shown_; }
  // The kit window, or null once it is being destroyed.
  Window* GetWindow() const;

  // Called by the frame.
  const Rect& GetRect() const { return rect_; }
  // The frame reports where it is; a place we did not ask for was the window manager's (or the user's
  // through it), and the kit hears of it as a user move.
  void NativeMoved(const wxPoint& where);
  // Web views follow their hosts' visibility, which a hidden parent container changes silently.
  void SyncBrowsers();

 private:
  struct Browser {
    std::weak_ptr<void> lifetime;
    wxWeakRef<wxWebView> view;
    std::shared_ptr<wxString> ownPage;  // shown while the host is offline
  };
  // Shown natively: visible, and no owner minimised (owned windows go with their owner, as in Windows).
  bool ShouldShow() const;
  void ApplyShown();
  // The window's picture becomes its native background before it is mapped, so that its first frame on
  // the screen is the skin and not black.
  void PaintBeforeMap();
  // Round corners, and the background's own shape when the layout names a see-through colour.
  wxRegion CurrentShape();
  void ApplyShape();
  wxRegion ImageShape();
  void RememberMove(Point where);
  void ReapplyGeometry();
  void DropDeadBrowsers();
  Browser* FindBrowser(BrowserHost& host);
  void PlaceBrowser(BrowserHost& host, wxWebView& view);

  WindowId windowId_;
  WxNativeWindow* owner_;
  wxWeakRef<KitFrame> frame_;
  Rect rect_;
  Size corner_;
  bool visible_ = false;
  bool minimized_ = false;
  bool shown_ = false;
  bool shownBefore_ = false;
  bool shaped_ = false;
  bool browserSyncQueued_ = false;
  std::vector<wxPoint> requestedMoves_;  // positions asked for whose move events have not come back yet
  std::map<unsigned, std::shared_ptr<KitTimer>> timers_;
  std::map<BrowserHost*, Browser> browsers_;
};

// Every native window of the process, for the owner relationships (UI thread only).
std::vector<WxNativeWindow*>& NativeWindows();

}  // namespace kit::wxb
