// What every skinned window of the launcher shares: creation from a skin file, round corners, the
// caption test, maximising to the work area, and the max/restore buttons.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "launcher/core/texts.h"

namespace launcher {

class LauncherFrameWnd;

// Window style of the launcher's popup windows: WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS |
// WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU.
constexpr std::uint32_t kChildWindowStyle = 0x96C80000;

class SkinnedWindow : public kit::Window, public kit::INotify, public kit::IMessageFilter {
 public:
  explicit SkinnedWindow(LauncherFrameWnd* mainWindow) : mainWnd(mainWindow) {}

  LauncherFrameWnd* mainWnd;
  kit::PaintManager& Paint() { return paintManager_; }

  // Filters nothing; registered so that the windows share the kit's pre-message path.
  kit::LResult MessageFilter(kit::Msg, kit::WParam, kit::LParam, bool&) override { return 0; }
  void Notify(kit::Notification&) override {}

  template <class T>
  T* Find(const std::string& name) const {
    return paintManager_.FindControlAs<T>(name);
  }

  // Puts the layout's texts and tooltips into the current language. shownIn: the language they show now
  // (none: as the layout wrote them); a text the window has set itself since stays.
  virtual void LocaliseLayout(std::optional<Language> shownIn);

 protected:
  virtual std::string SkinFile() const = 0;
  virtual bool UsesPreMessageFilter() const { return true; }
  // The window's own set-up, after its skin is attached: look up and prepare controls.
  virtual void SetUp() {}

  // The creation steps: strip the caption style, attach the skin, register as filter and notifier.
  kit::LResult OnCreate();
  // A message the window does not handle itself: the paint manager, then default handling.
  kit::LResult PassOn(kit::Msg msg, kit::WParam wParam, kit::LParam lParam);

  void ApplyRoundCorners();
  kit::LResult CaptionHitTest(kit::LParam lParam, std::initializer_list<const char*> excludedClasses,
                              bool screenToClient);
  void FitMaximizedToWorkArea(kit::LParam lParam);
  kit::LResult SyncMaxRestoreButtons(kit::WParam wParam, kit::LParam lParam);
  kit::LResult NcActivate(kit::WParam wParam, kit::LParam lParam);
  // What the windows laid over the main window share: creation, round corners, no frame, the main
  // window's activation look, and no dragging of their own (the main window places them). True when the
  // message was one of these and result holds the answer; WM_SIZE is left to go on afterwards.
  bool HandleOverlaidMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam, kit::LResult& result);

  kit::PaintManager paintManager_;
};

}  // namespace launcher
