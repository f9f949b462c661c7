/*
 * Builds a skinned test window and the tools the GUI tests use to drive and inspect it. TestWindow
 * builds its paint manager's layout at WM_CREATE, logs every message and notification it receives,
 * and answers caption hit tests. PumpUntil and WaitUntil wait on a condition against a deadline,
 * with or without running the kit's loop. X questions go through one process-wide XCB connection,
 * created on first use and guarded by a mutex so any thread may ask; windows are found by title
 * and returned as decimal ids for xdotool. Screenshots come from ImageMagick's import and are read
 * back with wxWidgets for pixel comparisons.
 */
#include "harness.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "kit/backend.h"
#include "x_display.h"

namespace kitwx_test {

// ---- TestWindow ----------------------------------------------------------------------------------

TestWindow::~TestWindow() {
  // Takes this window off the paint manager's notifier list, where WM_CREATE put it.
  manager_.RemoveNotifier(this);
}

bool TestWindow::Open(int x, int y, const std::string& title, kit::Window* owner) {
  // False when Create fails, which includes the -1 that WM_CREATE returns when the layout does not
  // build; the window is shown only after creation succeeded.
  if (!Create(owner, title, kit::WS_POPUP | kit::WS_MINIMIZEBOX, 0, x, y, 0, 0)) return false;
  ShowWindow(true, true);
  return true;
}

kit::LResult TestWindow::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  // Every message is logged before any handling, so the log also holds messages that a case below
  // or the manager consumes.
  messages_.push_back({msg, wParam, lParam});
  // The hook sees only msg and wParam and cannot change the result.
  if (onMessage) onMessage(msg, wParam);
  switch (msg) {
    case kit::WM_CREATE: {
      // The manager is bound to this window before the layout is built against it; a layout that
      // yields no root returns -1, which makes creation fail.
      manager_.Init(this);
      kit::LayoutBuilder builder;
      std::unique_ptr<kit::Control> root = builder.Create(layout_, manager_);
      if (!root) return -1;
      manager_.AttachLayout(std::move(root));
      // Registering as notifier last means only a fully attached layout reports to Notify.
      manager_.AddNotifier(this);
      return 0;
    }
    case kit::WM_SIZE:
      // The round-corner region is reapplied for each new size, but not on minimise.
      if (wParam != kit::SIZE_MINIMIZED) SetRoundRegion(manager_.GetRoundCorner());
      break;
    case kit::WM_NCHITTEST:
      // lParam holds a screen point; it is made client-relative for the manager, which treats
      // button and option controls as client area, and the answer is returned here so neither the
      // manager nor the default handler sees the message.
      return manager_.CaptionHitTest(ScreenToClient(kit::PointFromLParam(lParam)), {"ButtonUI", "OptionUI"});
    case kit::WM_DESTROY:
      // Only records the destruction; the message still goes on to the manager and the default
      // handling below.
      destroyed_ = true;
      break;
    default:
      break;
  }
  kit::LResult result = 0;
  // The manager gets first refusal of every message the switch did not return from; what it leaves
  // goes to the default handling.
  if (manager_.MessageHandler(msg, wParam, lParam, result)) return result;
  return DefaultHandleMessage(msg, wParam, lParam);
}

void TestWindow::Notify(kit::Notification& notification) {
  // Stores "type name", so a click from CloseBtn is "click CloseBtn"; without a sender the entry
  // is the type followed by one space.
  notifications_.push_back(notification.type + " " +
                           (notification.sender ? notification.sender->GetName() : ""));
}

bool TestWindow::Heard(const std::string& entry) const {
  // Exact match against the stored entries, so an entry without a sender must be given with its
  // trailing space.
  return std::find(notifications_.begin(), notifications_.end(), entry) != notifications_.end();
}

std::vector<Seen> TestWindow::Messages(kit::Msg msg) const {
  // Every logged message with this id, in the order received.
  std::vector<Seen> found;
  for (const Seen& seen : messages_) {
    if (seen.msg == msg) found.push_back(seen);
  }
  return found;
}

// ---- Pumping -------------------------------------------------------------------------------------

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The backend blocks until something happens; a ticking post makes sure the deadline is looked at.
  std::atomic<bool> stop{false};
  // The ticker posts an empty task every 20 ms so that a blocking WaitForWork returns and the
  // deadline check runs at least that often.
  std::thread ticker([&stop] {
    while (!stop) {
      std::this_thread::sleep_for(20ms);
      kit::Post([] {});
    }
  });
  bool result = false;
  // done() is asked before each dispatch and its last answer is the result; one task is dispatched
  // at a time, and only an empty queue leads to waiting.
  while (!(result = done()) && std::chrono::steady_clock::now() < deadline) {
    if (!kit::DispatchOne()) kit::CurrentBackend().WaitForWork(true);
  }
  // The ticker refers to stop on this stack frame, so it must be stopped and joined before
  // returning.
  stop = true;
  ticker.join();
  return result;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // done() is asked once more after the loop, so a condition that comes true at the deadline still
  // counts.
  return done();
}

int CurrentThreadId() {
  // The kernel's thread id, the same number used under /proc/self/task.
  return static_cast<int>(::syscall(SYS_gettid));
}

bool ThreadSleepsInEventWait(int threadId) {
  // The first field is the number of the system call the thread is in, or "running".
  std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/syscall");
  long call = -1;
  // A missing file, or a non-numeric first field while the thread runs, makes the read fail and
  // counts as not waiting.
  if (!(in >> call)) return false;
  // poll, epoll_wait and select exist on some architectures only; their successors on every one.
  switch (call) {
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_ppoll:
    case SYS_epoll_pwait:
    case SYS_pselect6:
      return true;
    default:
      return false;
  }
}

// ---- X tools -------------------------------------------------------------------------------------

bool Xdo(const std::string& arguments) {
  return RunCommand("xdotool " + arguments);
}

namespace {

// The tests' own connection to the display. Every question is answered by the X server itself (a reply
// is a round trip), so what the tests see is the server's state, not a tool's or the toolkit's idea of
// it. XCB rather than Xlib: its errors come back per request, with no process-wide error handler to
// trade with the toolkit's. Guarded by a lock: a test may ask from a helper thread while the UI thread
// pumps.
struct XConnection {
  // Held for every query, as one connection serves callers from several threads.
  std::mutex lock;
  xcb_connection_t* connection = nullptr;
  // Root window of the chosen screen, the start of window searches and the source of screen reads.
  xcb_window_t root = 0;
  // Interned once at connection time; XCB_NONE when interning failed.
  xcb_atom_t netWmName = XCB_NONE;
  xcb_atom_t utf8String = XCB_NONE;

  XConnection() {
    // xcb_connect with no display name reads DISPLAY, so the test display must set it first.
    TestDisplay();  // sets DISPLAY
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    // On a failed connection the pointer is reset to null, which each query function checks so it
    // answers as if nothing were found.
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      connection = nullptr;
      return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks the setup's screen list to the number xcb_connect chose, stopping early if the list
    // runs out.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    root = screens.data->root;
    netWmName = Atom("_NET_WM_NAME");
    utf8String = Atom("UTF8_STRING");
  }

  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  // The property as bytes; empty when it is missing or the window is gone.
  std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // Asks for up to 4096 32-bit units, that is 16384 bytes, from offset 0 without deleting the
    // property.
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr);
    std::string value;
    // Only 8-bit data is taken as text; a missing reply, a missing property or one of another type
    // leaves the value empty.
    if (reply && reply->format == 8) {
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
  }

  std::string Name(xcb_window_t window) {
    std::string name = Property(window, netWmName, utf8String);
    // Falls back to the older WM_NAME as STRING when no UTF-8 _NET_WM_NAME is set.
    if (name.empty()) name = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return name;
  }

  bool Viewable(xcb_window_t window) {
    auto* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    // Viewable means the window and all its ancestors are mapped; a failed request counts as not
    // viewable.
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

  // Looks through the root's children and, under a window manager, their children (the frames it adds).
  std::optional<xcb_window_t> FindViewable(xcb_window_t parent, const std::string& title, int depth) {
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (!tree) return std::nullopt;
    // The child ids are copied out because they live inside the reply, which is freed next.
    std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                       xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    std::free(tree);
    // Children come in bottom-to-top stacking order and the first match wins.
    for (xcb_window_t child : children) {
      // An unviewable window is skipped together with its whole subtree.
      if (!Viewable(child)) continue;
      if (Name(child) == title) return child;
      // With depth 1 from the root this reaches top-level windows and one level below them.
      if (depth > 0) {
        if (std::optional<xcb_window_t> found = FindViewable(child, title, depth - 1)) return found;
      }
    }
    return std::nullopt;
  }
};

XConnection& X() {
  // Created on first use and never deleted, so it stays valid during static destruction.
  static auto* connection = new XConnection;  // outlives static destruction; the process ends soon
  return *connection;
}

std::optional<std::string> LookForXWindow(const std::string& title) {
  XConnection& x = X();
  std::lock_guard<std::mutex> hold(x.lock);
  if (!x.connection) return std::nullopt;
  std::optional<xcb_window_t> found = x.FindViewable(x.root, title, 1);
  if (!found) return std::nullopt;
  return std::to_string(*found);  // decimal, as xdotool takes window ids
}

}  // namespace

bool XWindowShown(const std::string& title) {
  return LookForXWindow(title).has_value();
}

bool WindowManagerRunning() {
  std::string out;
  // xprop prints "window id" only when the root carries that property as a window, which a bare
  // display lacks.
  return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK", &out) &&
         out.find("window id") != std::string::npos;
}

std::optional<std::string> FindXWindow(const std::string& title, bool pump) {
  std::optional<std::string> found;
  auto look = [&] {
    found = LookForXWindow(title);
    return found.has_value();
  };
  // Pumping is for the UI thread; other threads poll the server every 10 ms until kDeadline
  // without running the kit's loop.
  if (pump) {
    PumpUntil(look);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!look() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
  // found keeps the last lookup, so it is nullopt when the deadline passed first.
  return found;
}

std::optional<kit::Rect> XGeometry(const std::string& xWindow) {
  XConnection& x = X();
  std::lock_guard<std::mutex> hold(x.lock);
  if (!x.connection) return std::nullopt;
  // Ids arrive as decimal strings; text that is not a number parses as 0.
  const auto window = static_cast<xcb_window_t>(std::strtoul(xWindow.c_str(), nullptr, 10));
  auto* geometry = xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr);
  // The geometry's position is relative to the parent, such as a frame, so the origin is
  // translated to root coordinates while width and height come from the geometry.
  auto* place = xcb_translate_coordinates_reply(
      x.connection, xcb_translate_coordinates(x.connection, window, x.root, 0, 0), nullptr);
  std::optional<kit::Rect> rect;
  // Either reply missing, for example for a window that is gone, gives nullopt.
  if (geometry && place) {
    rect = kit::Rect{place->dst_x, place->dst_y, place->dst_x + geometry->width,
                     place->dst_y + geometry->height};
  }
  std::free(geometry);
  std::free(place);
  return rect;
}

unsigned ScreenPixel(kit::Point p) {
  XConnection& x = X();
  std::lock_guard<std::mutex> hold(x.lock);
  // 0xFFFFFFFF has bits above 0xRRGGBB set, so it never equals a colour assembled below.
  if (!x.connection) return 0xFFFFFFFF;
  // A 1 by 1 image of the root at the point, with all planes.
  auto* image =
      xcb_get_image_reply(x.connection,
                          xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root,
                                        static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), 1, 1, ~0u),
                          nullptr);
  unsigned pixel = 0xFFFFFFFF;
  // The test screen is 24 bits deep, stored as 32-bit little-endian pixels: blue, green, red, pad.
  if (image && xcb_get_image_data_length(image) >= 4) {
    const uint8_t* data = xcb_get_image_data(image);
    // Bytes 0x10, 0x20, 0x30 give 0x302010.
    pixel = (static_cast<unsigned>(data[2]) << 16) | (static_cast<unsigned>(data[1]) << 8) | data[0];
  }
  std::free(image);
  return pixel;
}

bool PumpUntilPixel(kit::Point screen, unsigned rgb) {
  return PumpUntil([&] { return ScreenPixel(screen) == rgb; });
}

std::string ArtifactDir() {
  std::string dir = KITWX_ARTIFACT_DIR;
  ::mkdir(dir.c_str(), 0755);
  return dir + "/";
}

wxImage Screenshot(const std::string& name) {
  std::string path = ArtifactDir() + name;
  // The path is wrapped in single quotes in the shell command; a failed import yields an invalid
  // image.
  if (!RunCommand("import -window root '" + path + "'")) return wxImage();
  // The PNG handler is registered on first use only.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  // A file that does not load leaves the image invalid, which PixelAt answers with 0xFFFFFFFF.
  image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return image;
}

unsigned PixelAt(const wxImage& shot, kit::Point p) {
  // Outside the image, or with no image, the answer is 0xFFFFFFFF.
  if (!shot.IsOk() || p.x < 0 || p.y < 0 || p.x >= shot.GetWidth() || p.y >= shot.GetHeight())
    return 0xFFFFFFFF;
  return (static_cast<unsigned>(shot.GetRed(p.x, p.y)) << 16) |
         (static_cast<unsigned>(shot.GetGreen(p.x, p.y)) << 8) | shot.GetBlue(p.x, p.y);
}

int PixelsUnlike(const wxImage& shot, const kit::Rect& r, unsigned rgb) {
  int count = 0;
  // Right and bottom are exclusive; an empty or inverted rectangle counts nothing.
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      // A point off the image reads 0xFFFFFFFF, whose low three bytes compare as white, so it
      // counts unless rgb is near white.
      unsigned pixel = PixelAt(shot, {x, y});
      int dr = std::abs(static_cast<int>((pixel >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF));
      int dg = std::abs(static_cast<int>((pixel >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF));
      int db = std::abs(static_cast<int>(pixel & 0xFF) - static_cast<int>(rgb & 0xFF));
      // The tolerance is the sum of channel differences: 0x0A0A0A against 0x000000 gives 30 and
      // counts, 0x080808 gives 24 and does not.
      if (dr + dg + db > 24) ++count;
    }
  }
  return count;
}

}  // namespace kitwx_test
