/*
 * Holds the creation sequence and message helpers that the launcher's skinned windows share.
 * OnCreate builds the layout from the subclass's SkinFile, runs its SetUp hook and then localises
 * the layout. The other helpers hand their work to the paint manager or answer non-client messages
 * themselves, so that the skin alone draws the frame.
 */
#include "launcher/windows/skinned_window.h"

#include <cstring>

namespace launcher {

kit::LResult SkinnedWindow::OnCreate() {
  SetStyle((GetStyle() & ~kit::WS_CAPTION) | kit::WS_CLIPSIBLINGS | kit::WS_CLIPCHILDREN);
  // The paint manager is initialised before the filter, the layout and the notifier are registered
  // with it.
  paintManager_.Init(this);
  if (UsesPreMessageFilter()) paintManager_.AddPreMessageFilter(this);
  kit::LayoutBuilder builder;
  paintManager_.AttachLayout(builder.Create(SkinFile(), paintManager_));
  paintManager_.AddNotifier(this);
  SetUp();
  // After the set-up, which may set texts of its own and (the main window) loads the language.
  LocaliseLayout(std::nullopt);
  return 0;
}

void SkinnedWindow::LocaliseLayout(std::optional<Language> shownIn) {
  kit::Control* root = paintManager_.GetRoot();
  if (!root) return;
  const Language language = CurrentLanguage();
  auto shown = [&](const std::string& written) {
    return shownIn ? LocaliseLayoutText(written, *shownIn) : written;
  };
  root->ForEach([&](kit::Control& c) {
    const std::string text = c.GetAttribute("text");
    // A text or tooltip is replaced only while it still equals what the layout wrote, as shown in
    // shownIn's language. One that SetUp or later code has set differently keeps its value, and
    // empty attributes are skipped.
    if (!text.empty() && c.GetText() == shown(text)) c.SetText(LocaliseLayoutText(text, language));
    const std::string tip = c.GetAttribute("tooltip");
    if (!tip.empty() && c.GetToolTip() == shown(tip)) c.SetToolTip(LocaliseLayoutText(tip, language));
  });
}

kit::LResult SkinnedWindow::PassOn(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  kit::LResult result = 0;
  if (paintManager_.MessageHandler(msg, wParam, lParam, result)) return result;
  return DefaultHandleMessage(msg, wParam, lParam);
}

void SkinnedWindow::ApplyRoundCorners() {
  const kit::Size corner = paintManager_.GetRoundCorner();
  // Skipped while the window is minimised, and when the skin gives no corner size (0 by 0).
  if (!IsMinimized() && (corner.cx != 0 || corner.cy != 0)) SetRoundRegion(corner);
}

kit::LResult SkinnedWindow::CaptionHitTest(kit::LParam lParam,
                                           std::initializer_list<const char*> excludedClasses,
                                           bool screenToClient) {
  kit::Point pt = kit::PointFromLParam(lParam);
  if (screenToClient) pt = ScreenToClient(pt);
  return paintManager_.CaptionHitTest(pt, excludedClasses);
}

void SkinnedWindow::FitMaximizedToWorkArea(kit::LParam lParam) {
  auto* info = reinterpret_cast<kit::MinMaxInfo*>(lParam);
  if (!info) return;
  const kit::Rect work = kit::GetWorkArea();
  // The maximised window is placed at the origin and sized to the work area instead of the full
  // screen.
  info->maxPosition = {0, 0};
  info->maxSize = {work.Width(), work.Height()};
}

kit::LResult SkinnedWindow::SyncMaxRestoreButtons(kit::WParam wParam, kit::LParam lParam) {
  const bool wasZoomed = IsZoomed();
  const kit::LResult result = DefaultHandleMessage(kit::WM_SYSCOMMAND, wParam, lParam);
  // The buttons swap only when the default handling changed the zoom state: after a restore the
  // max button shows, and after a maximise the restore button shows.
  if (IsZoomed() != wasZoomed) {
    kit::Control* maxBtn = paintManager_.FindControl("maxbtn");
    kit::Control* restoreBtn = paintManager_.FindControl("restorebtn");
    if (maxBtn) maxBtn->SetVisible(wasZoomed);
    if (restoreBtn) restoreBtn->SetVisible(!wasZoomed);
  }
  return result;
}

kit::LResult SkinnedWindow::NcActivate(kit::WParam wParam, kit::LParam lParam) {
  if (IsMinimized()) return PassOn(kit::WM_NCACTIVATE, wParam, lParam);
  // While the window is not minimised, the message is answered here without default handling.
  return wParam == 0 ? 1 : 0;
}

bool SkinnedWindow::HandleOverlaidMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam,
                                          kit::LResult& result) {
  switch (msg) {
    case kit::WM_CREATE:
      result = OnCreate();
      return true;
    case kit::WM_SIZE:
      ApplyRoundCorners();
      // Returns false so that the caller still passes WM_SIZE on after the corners are set.
      return false;
    case kit::WM_NCCALCSIZE:
    case kit::WM_NCPAINT:
      result = 0;
      return true;
    case kit::WM_NCACTIVATE:
      result = NcActivate(wParam, lParam);
      return true;
    case kit::WM_NCHITTEST:
      result = kit::HTCLIENT;
      return true;
    default:
      return false;
  }
}

}  // namespace launcher
