// Windows and their paint managers, the message loop, the player's language and message boxes, the
// desktop and the choice of backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controls.h"
#include "kit/geometry.h"
#include "kit/messages.h"
#include "platform/platform.h"

namespace kit {

// ---- Paint manager -------------------------------------------------------------------------------

// One per window: holds the layout, finds controls, turns mouse messages into control events and
// notifications, and sends "windowinit" at the window's first paint.
class PaintManager {
 public:
  PaintManager();
  ~PaintManager();
  PaintManager(const PaintManager&) = delete;
  PaintManager& operator=(const PaintManager&) = delete;

  void Init(Window* window);
  Window* GetWindow() const { return window_; }

  // Takes the root of a layout; resizes the window to the layout's size when it has one. False for a
  // null root.
  bool AttachLayout(std::unique_ptr<Control> root);
  Control* GetRoot() const { return root_.get(); }

  Control* FindControl(const std::string& name) const;
  Control* FindControl(Point clientPoint) const;
  template <class T>
  T* FindControlAs(const std::string& name) const {
    return dynamic_cast<T*>(FindControl(name));
  }

  // The caption rectangle as written in the layout: right is measured from the window's right edge.
  const Rect& GetCaptionRect() const { return caption_; }
  void SetCaptionRect(const Rect& caption) { caption_ = caption; }
  // HTCAPTION when the client point lies in the caption rectangle on a control whose class is none of
  // excludedClasses (a window is dragged by its caption, never by a button there), else HTCLIENT.
  LResult CaptionHitTest(Point clientPoint, std::initializer_list<const char*> excludedClasses) const;
  Size GetRoundCorner() const { return roundCorner_; }
  void SetRoundCorner(Size corner) { roundCorner_ = corner; }
  Size GetInitSize() const { return initSize_; }
  void SetInitSize(Size size) { initSize_ = size; }

  bool AddNotifier(INotify* notifier);
  bool RemoveNotifier(INotify* notifier);
  bool AddPreMessageFilter(IMessageFilter* filter);
  bool RemovePreMessageFilter(IMessageFilter* filter);

  void SendNotify(Control* sender, const std::string& type, WParam wParam = 0, LParam lParam = 0);

  // Handles mouse, size and paint messages; false when the message is left to default handling.
  bool MessageHandler(Msg msg, WParam wParam, LParam lParam, LResult& result);
  // Runs the pre-message filters; true when one handled the message.
  bool PreMessageHandler(Msg msg, WParam wParam, LParam lParam, LResult& result);

  Control* GetHotControl() const { return hot_; }
  // The pointer the window shows now: the hot control's while it is enabled, else the arrow.
  Cursor GetCursor() const { return cursor_; }
  Control* GetPushedControl() const { return pushed_; }
  bool WindowInitSent() const { return initSent_; }

  void Invalidate(const Rect& area);
  void ReapControl(Control* control);  // a control is going away

 private:
  void SetHot(Control* control, Point p);
  void UpdateCursor();

  Window* window_ = nullptr;
  std::unique_ptr<Control> root_;
  Rect caption_;
  Size roundCorner_;
  Size initSize_;
  std::vector<INotify*> notifiers_;
  std::vector<IMessageFilter*> filters_;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  Cursor cursor_ = Cursor::kArrow;
  bool initSent_ = false;
};

// ---- Windows -------------------------------------------------------------------------------------

using WindowId = std::uint64_t;  // never reused within a process

// A top-level window. The kit draws no frame: the client area is the whole window. Messages go to
// HandleMessage; what a window does not handle goes to DefaultHandleMessage.
class Window {
 public:
  Window();
  virtual ~Window();  // destroys a native window still alive, without sending messages
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  virtual std::string GetWindowClassName() const { return "KitWindow"; }
  virtual std::uint32_t GetClassStyle() const { return 0; }
  virtual LResult HandleMessage(Msg msg, WParam wParam, LParam lParam);
  // After the window was destroyed, once no message of it is being handled; may delete the object.
  virtual void OnFinalMessage() {}

  // Creates the native window and sends WM_CREATE (a result of -1 destroys it again and gives false),
  // then WM_SIZE and WM_MOVE; a WS_VISIBLE window is shown and activated.
  bool Create(Window* owner, const std::string& name, std::uint32_t style, std::uint32_t exStyle, int x,
              int y, int cx, int cy);
  bool IsCreated() const;
  WindowId GetId() const { return id_; }
  Window* GetOwner() const;
  const std::string& GetTitle() const { return title_; }

  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window and runs a nested loop until it is destroyed (or a quit message arrives); the owner
  // is disabled meanwhile and activated afterwards. Gives the code passed to Close.
  int ShowModal();
  void CenterWindow();  // on the owner, or on the work area; kept inside the work area
  // Posts WM_CLOSE; by default the window is destroyed when it arrives.
  void Close(int code = 0);
  // Destroys the window now: owned windows first, then WM_DESTROY, then OnFinalMessage.
  void Destroy();
  void ResizeClient(int cx, int cy);  // -1 keeps that dimension
  // Moves and sizes the window; without SWP_NOZORDER it goes to the top of the z-order.
  void SetWindowPos(int x, int y, int cx, int cy, std::uint32_t flags);

  Rect GetWindowRect() const;  // screen coordinates
  Rect GetClientRect() const;  // (0, 0, width, height)
  Point ScreenToClient(Point p) const;
  Point ClientToScreen(Point p) const;

  LResult SendMessage(Msg msg, WParam wParam = 0, LParam lParam = 0);
  // Queues the message for the loop (after the closures and messages posted before it).
  bool PostMessage(Msg msg, WParam wParam = 0, LParam lParam = 0);

  bool IsVisible() const { return visible_; }
  bool IsMinimized() const { return state_ == State::Minimized; }
  bool IsZoomed() const { return state_ == State::Maximized; }
  bool IsWindowEnabled() const { return enabled_; }
  void EnableWindow(bool enable);
  bool IsActive() const;

  // Clips the window to a rectangle with round corners of this ellipse size; 0 x 0 removes the clip.
  void SetRoundRegion(Size corner);
  Size GetRoundRegion() const { return region_; }

  std::uint32_t GetStyle() const { return style_; }
  void SetStyle(std::uint32_t style) { style_ = style; }
  std::uint32_t GetExStyle() const { return exStyle_; }
  void SetExStyle(std::uint32_t style) { exStyle_ = style; }

  // A WM_TIMER message with the id every interval, until killed or the window is destroyed.
  bool SetTimer(unsigned id, unsigned intervalMs);
  void KillTimer(unsigned id);

  // The default window procedure: WM_CLOSE destroys, WM_SYSCOMMAND minimises, maximises, restores and
  // closes, WM_NCHITTEST gives HTCLIENT, a double click on the caption asks to maximise or restore.
  LResult DefaultHandleMessage(Msg msg, WParam wParam, LParam lParam);

  PaintManager* GetPaintManager() const { return paintManager_; }
  NativeWindow* GetNative() const { return native_.get(); }

  // Kit-internal state changes, used by the kit core and its backends.
  enum class State { Normal, Minimized, Maximized };
  void AttachPaintManager(PaintManager* manager) { paintManager_ = manager; }
  // Runs a message through the pre-message filters and HandleMessage, as the loop does.
  LResult Dispatch(Msg msg, WParam wParam, LParam lParam);
  // The user moved or sized the window through the native system.
  void MovedByUser(const Rect& rect);
  bool NeedsPaint() const { return paintPending_; }
  void RequestPaint(bool frameToo);
  void DeliverPaint();

 private:
  void ApplyRect(const Rect& rect);
  void SetState(State state);
  void SendSize();
  void SetVisibleFlag(bool visible);
  LResult Deliver(Msg msg, WParam wParam, LParam lParam, bool filters);

  WindowId id_;
  WindowId ownerId_ = 0;
  std::string title_;
  std::uint32_t style_ = 0;
  std::uint32_t exStyle_ = 0;
  Rect rect_;
  Rect normalRect_;
  State state_ = State::Normal;
  bool maximizedBeforeMinimize_ = false;
  bool visible_ = false;
  bool enabled_ = true;
  Size region_;
  bool paintPending_ = false;
  bool ncPaintPending_ = false;
  int dispatchDepth_ = 0;
  bool destroying_ = false;
  bool finalPending_ = false;
  int closeCode_ = 0;
  PaintManager* paintManager_ = nullptr;
  std::unique_ptr<NativeWindow> native_;
};

Window* LookupWindow(WindowId id);  // null once the window is destroyed
Window* GetActiveWindow();

// ---- Message loop --------------------------------------------------------------------------------

// Runs until a quit message; gives its code. When the outermost loop ends, pending posts are dropped
// and later ones are refused.
int MessageLoop();
void PostQuitMessage(int code = 0);
// Runs task on the UI thread, after what was posted before it. Safe from any thread. False, and the task
// is dropped, once the loop has ended or DropPendingPosts was called.
bool Post(std::function<void()> task);
// Drops every posted closure and message not yet run and refuses new posts (teardown).
void DropPendingPosts();
bool IsUiThread();

Point GetCursorPos();  // the last mouse position the kit saw, in screen coordinates
Rect GetScreenRect();  // from the current display mode
Rect GetWorkArea();    // the screen less the taskbar

// ---- The player's language and message boxes ----------------------------------------------------

// Turns a text in the system's own wording (the Chinese texts of the program, of its modules and of the
// skin's pages) into the player's language. The program sets one; without it texts stay as they are.
using Translator = std::function<std::string(const std::string& text)>;
void SetTranslator(Translator translator);
// Any thread.
std::string Translate(const std::string& text);

// The kit's own message box: a small window drawn from the skin's "msgbox.xml" (a plain look when the
// skin has none) with the caption in "CaptionTxt", the text in "MessageTxt" (wrapped to its width; the
// window grows for a long text) and "OkBtn", or "YesBtn" and "NoBtn", labelled in the player's language.
// It is centred on its owner (a box without one: on the program's main window), and modal over the
// window the player is using while the kit's loop goes on, so every other window keeps painting. Return
// answers with the first button, Escape and closing with the last.
//
// platform::ShowMessageBox reaches it through the wx backend (from any thread: a worker waits for the UI
// thread's answer), with caption and text translated; the headless backend records requests instead.
// UI thread only; the answer as platform::MessageAnswer.
int RunMessageBox(const platform::MessageBoxRequest& request);
constexpr const char* kMessageBoxClass = "KitMessageBox";
constexpr const char* kMessageBoxSkin = "msgbox.xml";

// ---- The desktop ---------------------------------------------------------------------------------

// Shows a folder in the user's file manager. The headless backend records it instead.
bool OpenFolder(const std::string& folder);
// Puts a text on the clipboard. The headless backend records it instead.
bool SetClipboardText(const std::string& text);
// Whether text fits on one line of the control's fixed width at its font. UI thread.
bool TextFits(const Control& control, const std::string& text);

// ---- Backends ------------------------------------------------------------------------------------

// Chooses the backend for this process and makes the calling thread the UI thread. Both reset the kit
// (queue, quit flag, posts accepted again) and install the message-box handler and display provider.
void UseHeadless();  // kit/headless: a virtual screen for tests
void UseWx();        // kit/wx: wxWidgets (link kit_wx)

}  // namespace kit
