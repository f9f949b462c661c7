// The borderless top-level frame of one kit window: paints the kit's data and turns native input into
// the kit's Deliver* calls.
#pragma once

#include <wx/frame.h>

#include "kit/kit.h"

namespace kit::wxb {

class WxNativeWindow;

class KitFrame : public wxFrame {
 public:
  KitFrame(WxNativeWindow* native, wxWindow* parent, const wxString& title, long style, const Rect& rect);

  // The kit window is gone: the frame hides and goes away once no handler of it is running (a handler
  // may have started a nested loop in which the window was destroyed).
  void Retire();
  bool IsDragging() const { return dragging_; }
  // Keyboard focus to this frame (Alt+F4 and the keys of the launcher's windows).
  void TakeKeyboard();

 private:
  // Counts the frame's handlers on the stack, so that Retire never deletes a frame under one of them.
  class Busy {
   public:
    explicit Busy(KitFrame& frame) : frame_(frame) { ++frame_.busy_; }
    ~Busy();

   private:
    KitFrame& frame_;
  };

  Window* KitWindow() const;
  Point ToScreen(const wxPoint& client) const;
  void Press(const wxPoint& client, bool doubleClick);
  void Release(const wxPoint& client);
  void DragTo(const wxPoint& mouse);
  void EndDrag();
  void UpdateToolTip(Window& window);

  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnIconize(wxIconizeEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnMove(wxMoveEvent& event);

  WxNativeWindow* native_;
  wxWindow* keys_;
  int busy_ = 0;
  bool retired_ = false;
  bool dragging_ = false;
  wxPoint dragMouse_;  // where the caption was pressed, in real screen pixels
  Rect dragRect_;      // the window's rectangle then
  std::string toolTip_;
};

}  // namespace kit::wxb
