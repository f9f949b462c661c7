#include "register/ui_register.h"

#include <memory>
#include <utility>

#include "launcher/core/account_registration.h"

namespace registration {

namespace {

UIRegisterWin* g_current = nullptr;

std::string Pos(int x, int y, int cx, int cy) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cx) + "," + std::to_string(cy);
}

// What the window looks like: the background gives its shape (black is see-through, as in the images
// of both buttons), the whole surface is caption, so that any point of it drags the window.
std::string VariantLayout(const VariantSetup& s) {
  std::string xml =
      "<Window size=\"554,351\" caption=\"0,0,0,351\" bkcolor=\"#FF202428\" seethrough=\"#000000\"";
  xml += std::string(" background=\"") + s.background + "\">";
  xml += "<Browser name=\"wbReigister\" pos=\"" + Pos(s.browserX, s.browserY, 535, 270) + "\"";
  // While the page loads: the background's own ground, with the word in its gold.
  xml += " bkcolor=\"#FF10131E\" textcolor=\"#FFB8A078\" font=\"12\"";
  xml += std::string(" offlinepage=\"") + kOfflinePage + "\"/>";
  // The close button keeps 40 pixels from the right edge.
  xml += "<Button name=\"closebtn\" pos=\"" + Pos(554 - 40, 2, 32, 32) + "\" tooltip=\"" +
         kit::Translate("关闭") + "\"";
  xml += " cursor=\"hand\" normalimage=\"registerclose-normal.bmp\" hotimage=\"registerclose-hot.bmp\"";
  xml += " pushedimage=\"registerclose-click.bmp\"/>";
  xml += "<Button name=\"submitbtn\" pos=\"" + Pos(s.submitX, s.submitY, 130, 33) + "\"";
  xml += " cursor=\"hand\" normalimage=\"registerbtn-normal.bmp\" pushedimage=\"registerbtn-pushed.bmp\"/>";
  return xml + "</Window>";
}

// A variant without a set-up of its own: a black window with the browser at its usual place, nothing on it.
const char kBareLayout[] =
    "<Window size=\"554,351\" caption=\"0,0,0,351\" bkcolor=\"#FF000000\">"
    "<Browser name=\"wbReigister\" pos=\"9,38,535,265\"/></Window>";

}  // namespace

UIRegisterWin::UIRegisterWin(RegisterVariant variant, std::string instanceDir)
    : variant_(variant), instanceDir_(std::move(instanceDir)), setup_(SetupFor(variant)) {}

UIRegisterWin::~UIRegisterWin() {
  if (g_current == this) g_current = nullptr;
}

UIRegisterWin* UIRegisterWin::Current() {
  return g_current;
}

std::string UIRegisterWin::LayoutText() const {
  return setup_ ? VariantLayout(*setup_) : std::string(kBareLayout);
}

kit::LResult UIRegisterWin::OnCreate() {
  paintManager_.Init(this);
  kit::LayoutBuilder builder;
  if (!paintManager_.AttachLayout(builder.CreateFromText(LayoutText(), paintManager_))) return -1;
  paintManager_.AddNotifier(this);
  browser_ = paintManager_.FindControlAs<kit::BrowserHost>("wbReigister");
  if (!setup_) return 0;
  closeBtn_ = paintManager_.FindControlAs<kit::Button>("closebtn");
  submitBtn_ = paintManager_.FindControlAs<kit::Button>("submitbtn");
  FallBackToPlainButton(closeBtn_, "×");
  FallBackToPlainButton(submitBtn_, kit::Translate("提交注册"));
  if (!kit::ReadResource(setup_->background)) {
    // Without its background the window keeps its plain colour and its rectangle.
    paintManager_.GetRoot()->SetAttribute("bkimage", "");
  }
  return 0;
}

void UIRegisterWin::FallBackToPlainButton(kit::Button* button, const std::string& text) {
  if (!button) return;
  bool missing = false;
  for (const char* state : {"normalimage", "hotimage", "pushedimage"}) {
    const std::string image = button->GetAttribute(state);
    if (!image.empty() && !kit::ReadResource(image)) missing = true;
  }
  if (!missing) return;
  for (const char* state : {"normalimage", "hotimage", "pushedimage"}) button->SetAttribute(state, "");
  button->SetAttribute("bkcolor", "#FF6A5220");
  button->SetAttribute("textcolor", "#FFF4E2B0");
  button->SetAttribute("font", "14");
  button->SetText(text);
}

kit::LResult UIRegisterWin::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  switch (msg) {
    case kit::WM_CREATE:
      return OnCreate();
    case kit::WM_NCHITTEST:
      // Any point of the window's own surface drags it; the buttons stay buttons.
      return paintManager_.CaptionHitTest(ScreenToClient(kit::PointFromLParam(lParam)), {"ButtonUI"});
    case kit::WM_TIMER:
      if (wParam == kTimerId) {
        OnTimer();
        return 0;
      }
      break;
    case kit::WM_DESTROY:
      KillTimer(kTimerId);
      timerRunning_ = false;
      break;
    default:
      break;
  }
  kit::LResult result = 0;
  if (paintManager_.MessageHandler(msg, wParam, lParam, result)) return result;
  return DefaultHandleMessage(msg, wParam, lParam);
}

void UIRegisterWin::Notify(kit::Notification& notification) {
  if (notification.type != "click" || !notification.sender) return;
  if (notification.sender == closeBtn_) {
    Close();
  } else if (notification.sender == submitBtn_) {
    Submit();
  }
}

std::optional<std::string> UIRegisterWin::RunPageScript(const char* script) {
  if (!browser_ || inScript_) return std::nullopt;
  inScript_ = true;
  std::optional<std::string> answer = browser_->RunScript(script);
  inScript_ = false;
  // The player may have closed the window while the browser was busy.
  if (!IsCreated()) return std::nullopt;
  return answer;
}

void UIRegisterWin::Submit() {
  // A page without the form's two elements has nothing to submit.
  std::optional<std::string> name = ElementValue(RunPageScript(kReadUserNameScript));
  if (!name) return;
  if (!ElementValue(RunPageScript(kClickSubmitScript))) return;
  accountName_ = *name;
  if (!timerRunning_) timerRunning_ = SetTimer(kTimerId, kTimerMs);
}

void UIRegisterWin::OnTimer() {
  std::optional<std::string> returnOk = ElementValue(RunPageScript(kReadReturnOkScript));
  if (!returnOk || !ReportsSuccess(*returnOk)) return;
  KillTimer(kTimerId);
  timerRunning_ = false;
  if (submitBtn_) submitBtn_->SetVisible(false);
  if (setup_) SaveAccountName(instanceDir_ + setup_->iniFile, accountName_);
  // The launcher confirms the account once this window has closed.
  if (!accountName_.empty()) launcher::NoteAccountRegistered(accountName_);
  Close();
}

void UIRegisterWin::LoadPage(const std::string& url) {
  if (browser_ && !url.empty()) browser_->Navigate(url);
}

void UIRegisterWin::Run(RegisterVariant variant, const std::string& instanceDir) {
  if (g_current) {
    g_current->ShowWindow(true, true);
    return;
  }
  auto window = std::make_unique<UIRegisterWin>(variant, instanceDir);
  // Created without a size: the layout gives it, and with it the shape of the background.
  if (!window->Create(nullptr, "UIRegisterWin", kit::WS_POPUP | kit::WS_CLIPSIBLINGS | kit::WS_CLIPCHILDREN,
                      0, 0, 0, 0, 0)) {
    return;
  }
  g_current = window.get();
  window->CenterWindow();
  window->LoadPage(RegisterPageUrl(instanceDir, variant));
  window->ShowModal();
  // A quit message ends the loop with the window still open; it goes with the object.
  g_current = nullptr;
}

}  // namespace registration
