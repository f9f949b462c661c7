// A window as the launcher's windows are made: a paint manager, a layout, a caption hit test, and a
// record of what arrived.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/headless/headless.h"
#include "kit/kit.h"

namespace kit_test {

// A layout with one of everything; the caption is the top 30 pixels.
inline const char* const kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,30" roundcorner="6,6" background="bg.png" bkcolor="#FF101418">
  <Button name="CloseBtn" pos="270,5,20,20" normalimage="close_n.png" hotimage="close_h.png"
          pushedimage="close_p.png" disabledimage="close_d.png"/>
  <Text name="Title" pos="10,5,100,20" text="Hello"/>
  <Option name="A" pos="10,40,50,20" group="g" selected="true"/>
  <Option name="B" pos="70,40,50,20" group="g"/>
  <Option name="Toggle" pos="130,40,50,20" selectedimage="on.png" normalimage="off.png"/>
  <Progress name="Bar" pos="10,70,200,10" value="50" max="200"/>
  <List name="rows" pos="10,90,200,81" itemheight="27" itemselectedimage="sel.png"/>
  <Browser name="IE" pos="220,90,70,70"/>
  <Container name="Box" pos="0,175,300,25">
    <Button name="Inner" pos="10,178,40,20"/>
  </Container>
</Window>)";

// A Note holds one notification's type and the sender's name, which is empty when there was no
// sender.
struct Note {
  std::string type;
  std::string sender;
};

// TestWindow is its own notifier. It records every message, system command and notification,
// counts final messages, and lets tests hook messages, notifications and the final message.
class TestWindow : public kit::Window, public kit::INotify {
 public:
  // captionExcludes lists control classes that never count as caption. The default, ButtonUI,
  // keeps buttons inside the caption band clickable.
  explicit TestWindow(std::string layout = kLayout, std::vector<std::string> captionExcludes = {"ButtonUI"})
      : layout_(std::move(layout)), excludes_(std::move(captionExcludes)) {}

  std::string GetWindowClassName() const override { return "TestWindow"; }
  std::uint32_t GetClassStyle() const override { return kit::CS_DBLCLKS; }

  // A popup at (x, y) that takes its size from the layout.
  bool Open(kit::Window* owner, int x, int y, std::uint32_t style = kit::WS_POPUP | kit::WS_VISIBLE) {
    return Create(owner, "", style, 0, x, y, 0, 0);
  }

  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override {
    // Every message is recorded before anything else, including those that onMessage answers.
    messages.push_back(msg);
    if (msg == kit::WM_SYSCOMMAND) sysCommands.push_back(wParam);
    if (onMessage) {
      // A value from onMessage ends handling; nullopt falls through to the normal path.
      if (std::optional<kit::LResult> handled = onMessage(msg, wParam, lParam)) return *handled;
    }
    // On WM_CREATE the paint manager is bound to this window, the layout is built from text and
    // attached, and this window is registered as its notifier. Returning 0 skips the paint manager
    // and default handling for this message.
    if (msg == kit::WM_CREATE) {
      pm.Init(this);
      kit::LayoutBuilder builder;
      pm.AttachLayout(builder.CreateFromText(layout_, pm));
      pm.AddNotifier(this);
      return 0;
    }
    if (msg == kit::WM_NCHITTEST) return CaptionHitTest(kit::PointFromLParam(lParam));
    kit::LResult result = 0;
    // Whatever the paint manager does not handle goes to the default handler.
    if (pm.MessageHandler(msg, wParam, lParam, result)) return result;
    return DefaultHandleMessage(msg, wParam, lParam);
  }

  void Notify(kit::Notification& notification) override {
    notes.push_back({notification.type, notification.sender ? notification.sender->GetName() : ""});
    if (onNotify) onNotify(notification);
  }

  void OnFinalMessage() override {
    ++finalMessages;
    if (onFinal) onFinal();
  }

  int Count(kit::Msg msg) const {
    int n = 0;
    for (kit::Msg m : messages) n += m == msg;
    return n;
  }
  int CountNotes(const std::string& type) const {
    int n = 0;
    for (const Note& note : notes) n += note.type == type;
    return n;
  }
  template <class T>
  T* Find(const std::string& name) {
    return pm.FindControlAs<T>(name);
  }

  kit::PaintManager pm;
  std::vector<kit::Msg> messages;
  std::vector<kit::WParam> sysCommands;
  std::vector<Note> notes;
  int finalMessages = 0;
  std::function<std::optional<kit::LResult>(kit::Msg, kit::WParam, kit::LParam)> onMessage;
  std::function<void(kit::Notification&)> onNotify;
  std::function<void()> onFinal;

 private:
  // The point is converted to client coordinates and must lie in the caption band. For kLayout,
  // 300 wide with caption "0,0,0,30", that means x in [0, 300) and y below 30. Only a control
  // found there whose class is not excluded yields HTCAPTION. An empty spot in the band stays
  // HTCLIENT.
  kit::LResult CaptionHitTest(kit::Point screen) {
    kit::Point p = ScreenToClient(screen);
    kit::Rect client = GetClientRect();
    kit::Rect caption = pm.GetCaptionRect();
    if (p.x >= client.left + caption.left && p.x < client.right - caption.right && p.y >= caption.top &&
        p.y < caption.bottom) {
      kit::Control* control = pm.FindControl(p);
      if (control) {
        bool excluded = false;
        // Each exclude name is checked against the control's class, and any single match excludes
        // it.
        for (const std::string& name : excludes_) excluded = excluded || control->GetClass() == name;
        if (!excluded) return kit::HTCAPTION;
      }
    }
    return kit::HTCLIENT;
  }

  std::string layout_;
  std::vector<std::string> excludes_;
};

}  // namespace kit_test
