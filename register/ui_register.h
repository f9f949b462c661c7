// UIRegisterWin: the registration window. A borderless window shaped by its background, with a close
// button, a submit button and a browser on the registration page. Submitting clicks the page's own
// submit element and watches the page's "returnok" element until it reports success; then the account
// name typed into the page is stored in the product's INI file and the window closes.
#pragma once

#include <string>

#include "kit/kit.h"
#include "register/register_page.h"

namespace registration {

class UIRegisterWin : public kit::Window, public kit::INotify {
 public:
  // instanceDir: the launcher's folder, ending with the separator; the INI file lies there.
  UIRegisterWin(RegisterVariant variant, std::string instanceDir);
  ~UIRegisterWin() override;

  std::string GetWindowClassName() const override { return "TUIRegisterWin"; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void Notify(kit::Notification& notification) override;

  // Creates the window centred on the screen, loads the page and runs until the window is closed (or the
  // program quits). One window at a time: a call while one is open brings that one forward instead.
  static void Run(RegisterVariant variant, const std::string& instanceDir);
  // The window Run shows now, or null.
  static UIRegisterWin* Current();

  const std::string& AccountName() const { return accountName_; }
  bool Submitted() const { return timerRunning_; }
  kit::PaintManager& Paint() { return paintManager_; }

  // The page could not be loaded: the browser shows the offline page in its place.
  bool ShowsOfflinePage() const { return browser_ && browser_->IsOffline(); }

  static constexpr unsigned kTimerId = 1;
  static constexpr unsigned kTimerMs = 200;

 private:
  kit::LResult OnCreate();
  // The layout for the variant; a bare black window (no buttons, no page) for a variant without set-up.
  std::string LayoutText() const;
  // An image missing from the skin archive leaves a plainly drawn button in its place.
  void FallBackToPlainButton(kit::Button* button, const std::string& text);
  void Submit();
  void OnTimer();
  void LoadPage(const std::string& url);
  std::optional<std::string> RunPageScript(const char* script);

  RegisterVariant variant_;
  std::string instanceDir_;
  const VariantSetup* setup_;
  kit::PaintManager paintManager_;
  kit::Button* closeBtn_ = nullptr;
  kit::Button* submitBtn_ = nullptr;
  kit::BrowserHost* browser_ = nullptr;
  std::string accountName_;
  bool timerRunning_ = false;
  // Scripts run a nested loop of the browser; a tick or a click meanwhile waits for the next turn.
  bool inScript_ = false;
};

}  // namespace registration
