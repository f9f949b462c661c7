#include "harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "kit/backend.h"
#include "x_display.h"

namespace kitwx_test {

// ---- TestWindow ----------------------------------------------------------------------------------

TestWindow::~TestWindow() {
  manager_.RemoveNotifier(this);
}

bool TestWindow::Open(int x, int y, const std::string& title, kit::Window* owner) {
  if (!Create(owner, title, kit::WS_POPUP | kit::WS_MINIMIZEBOX, 0, x, y, 0, 0)) return false;
  ShowWindow(true, true);
  return true;
}

kit::LResult TestWindow::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  messages_.push_back({msg, wParam, lParam});
  if (onMessage) onMessage(msg, wParam);
  switch (msg) {
    case kit::WM_CREATE: {
      manager_.Init(this);
      kit::LayoutBuilder builder;
      std::unique_ptr<kit::Control> root = builder.Create(layout_, manager_);
      if (!root) return -1;
      manager_.AttachLayout(std::move(root));
      manager_.AddNotifier(this);
      return 0;
    }
    case kit::WM_SIZE:
      if (wParam != kit::SIZE_MINIMIZED) SetRoundRegion(manager_.GetRoundCorner());
      break;
    case kit::WM_NCHITTEST:
      return manager_.CaptionHitTest(ScreenToClient(kit::PointFromLParam(lParam)), {"ButtonUI", "OptionUI"});
    case kit::WM_DESTROY:
      destroyed_ = true;
      break;
    default:
      break;
  }
  kit::LResult result = 0;
  if (manager_.MessageHandler(msg, wParam, lParam, result)) return result;
  return DefaultHandleMessage(msg, wParam, lParam);
}

void TestWindow::Notify(kit::Notification& notification) {
  notifications_.push_back(notification.type + " " +
                           (notification.sender ? notification.sender->GetName() : ""));
}

bool TestWindow::Heard(const std::string& entry) const {
  return std::find(notifications_.begin(), notifications_.end(), entry) != notifications_.end();
}

std::vector<Seen> TestWindow::Messages(kit::Msg msg) const {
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
  std::thread ticker([&stop] {
    while (!stop) {
      std::this_thread::sleep_for(20ms);
      kit::Post([] {});
    }
  });
  bool result = false;
  while (!(result = done()) && std::chrono::steady_clock::now() < deadline) {
    if (!kit::DispatchOne()) kit::CurrentBackend().WaitForWork(true);
  }
  stop = true;
  ticker.join();
  return result;
}

// ---- X tools -------------------------------------------------------------------------------------

bool Xdo(const std::string& arguments) {
  return RunCommand("xdotool " + arguments);
}

namespace {

// xdotool's own name search misses titles that are not Latin-1, so every mapped window's name is
// compared; the tool reads names as UTF-8 only in a UTF-8 locale.
std::optional<std::string> LookForXWindow(const std::string& title) {
  std::string out;
  if (!RunCommand("xdotool search --onlyvisible --name '.*'", &out)) return std::nullopt;
  std::istringstream ids(out);
  std::string id;
  while (ids >> id) {
    std::string name;
    if (RunCommand("LC_ALL=C.UTF-8 xdotool getwindowname " + id, &name) && name == title + "\n") return id;
  }
  return std::nullopt;
}

}  // namespace

bool XWindowShown(const std::string& title) {
  return LookForXWindow(title).has_value();
}

bool WindowManagerRunning() {
  std::string out;
  return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK", &out) && out.find("window id") != std::string::npos;
}

std::optional<std::string> FindXWindow(const std::string& title, bool pump) {
  std::optional<std::string> found;
  auto look = [&] {
    found = LookForXWindow(title);
    return found.has_value();
  };
  if (pump) {
    PumpUntil(look);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!look() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  }
  return found;
}

std::optional<kit::Rect> XGeometry(const std::string& xWindow) {
  std::string out;
  if (!RunCommand("xdotool getwindowgeometry --shell " + xWindow, &out)) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0, got = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    auto value = [&](const char* key, int& into) {
      std::string prefix = std::string(key) + "=";
      if (line.compare(0, prefix.size(), prefix) == 0) {
        into = std::atoi(line.c_str() + prefix.size());
        ++got;
      }
    };
    value("X", x);
    value("Y", y);
    value("WIDTH", width);
    value("HEIGHT", height);
  }
  if (got != 4) return std::nullopt;
  return kit::Rect{x, y, x + width, y + height};
}

std::string ArtifactDir() {
  std::string dir = KITWX_ARTIFACT_DIR;
  ::mkdir(dir.c_str(), 0755);
  return dir + "/";
}

wxImage Screenshot(const std::string& name) {
  std::string path = ArtifactDir() + name;
  if (!RunCommand("import -window root '" + path + "'")) return wxImage();
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return image;
}

unsigned PixelAt(const wxImage& shot, kit::Point p) {
  if (!shot.IsOk() || p.x < 0 || p.y < 0 || p.x >= shot.GetWidth() || p.y >= shot.GetHeight())
    return 0xFFFFFFFF;
  return (static_cast<unsigned>(shot.GetRed(p.x, p.y)) << 16) |
         (static_cast<unsigned>(shot.GetGreen(p.x, p.y)) << 8) | shot.GetBlue(p.x, p.y);
}

int PixelsUnlike(const wxImage& shot, const kit::Rect& r, unsigned rgb) {
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      unsigned pixel = PixelAt(shot, {x, y});
      int dr = std::abs(static_cast<int>((pixel >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF));
      int dg = std::abs(static_cast<int>((pixel >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF));
      int db = std::abs(static_cast<int>(pixel & 0xFF) - static_cast<int>(rgb & 0xFF));
      if (dr + dg + db > 24) ++count;
    }
  }
  return count;
}

}  // namespace kitwx_test
