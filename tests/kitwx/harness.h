// What the GUI tests share: a skinned test window that records what it hears, a bounded pump of the
// kit's loop, and the X tools that play the user (xdotool) and take screenshots (ImageMagick).
#pragma once

#include <wx/image.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kitwx_test {

using namespace std::chrono_literals;

// Every wait in these tests ends by this.
constexpr auto kDeadline = 10s;

struct Seen {
  kit::Msg msg;
  kit::WParam wParam;
  kit::LParam lParam;
};

// A top-level window built from a layout, with the caption test and round corners the launcher's
// windows use.
class TestWindow : public kit::Window, public kit::INotify {
 public:
  explicit TestWindow(std::string layout = "main.xml") : layout_(std::move(layout)) {}
  ~TestWindow() override;

  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void Notify(kit::Notification& notification) override;

  // Creates the window at (x, y), owned by owner when there is one, and shows it; false when the layout
  // did not load.
  bool Open(int x, int y, const std::string& title, kit::Window* owner = nullptr);

  kit::PaintManager& Manager() { return manager_; }
  kit::Control* Find(const std::string& name) { return manager_.FindControl(name); }
  // "type name" of every notification, in order.
  const std::vector<std::string>& Notifications() const { return notifications_; }
  bool Heard(const std::string& entry) const;
  std::vector<Seen> Messages(kit::Msg msg) const;
  bool Destroyed() const { return destroyed_; }
  std::function<void(kit::Msg, kit::WParam)> onMessage;  // runs inside HandleMessage

 private:
  std::string layout_;
  kit::PaintManager manager_;
  std::vector<std::string> notifications_;
  std::vector<Seen> messages_;
  bool destroyed_ = false;
};

// Runs the kit's queue and native events until done() or the deadline; true when done() came true.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDeadline);
// For threads other than the UI thread, which must not pump: looks at done() until it is true or the
// deadline has passed; true when done() came true.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDeadline);

// The calling thread's id as the system knows it (for ThreadSleepsInEventWait).
int CurrentThreadId();
// Whether the thread of this process sleeps in the system's wait for events (poll and its kin), as
// /proc says now: a loop that does has blocked, and only an event or a wake-up ends the wait.
bool ThreadSleepsInEventWait(int threadId);

// The X window with exactly this title that is viewable, or nullopt (polls the X server until the
// deadline while pumping the kit, since the window may need the loop to appear).
std::optional<std::string> FindXWindow(const std::string& title, bool pump = true);
// Whether a viewable X window has this title now, as the X server answers after a round trip.
bool XWindowShown(const std::string& title);
// Whether a window manager runs on the display (a bare Xvfb has none).
bool WindowManagerRunning();
// Its place and size on the screen as X sees them.
std::optional<kit::Rect> XGeometry(const std::string& xWindow);
// The screen's pixel at a point as 0xRRGGBB, read from the X server.
unsigned ScreenPixel(kit::Point screen);
// Pumps until the screen shows rgb at the point (what was drawn has reached the server); false at the
// deadline.
bool PumpUntilPixel(kit::Point screen, unsigned rgb);
// xdotool with the arguments; true when it succeeded.
bool Xdo(const std::string& arguments);

// Saves the screen as PNG under the suite's artifact folder and loads it back; an invalid image when
// ImageMagick's import failed.
wxImage Screenshot(const std::string& name);
// The pixel at a screen point as 0xRRGGBB.
unsigned PixelAt(const wxImage& shot, kit::Point screen);
// How many pixels of the rectangle (screen coordinates) differ from rgb by more than a little.
int PixelsUnlike(const wxImage& shot, const kit::Rect& screen, unsigned rgb);

std::string ArtifactDir();

}  // namespace kitwx_test
