// Opens a layout from a skin folder (or its bt.dat) in a real window, so a skin can be looked at:
//   kit_skin_viewer FOLDER [LAYOUT.xml] [--rows N] [--url ADDRESS] [--screenshot FILE.png]
// Lists get N sample rows (5 by default), browser hosts load ADDRESS. With --screenshot the screen is
// saved with ImageMagick's import a second after the window appears, and the viewer quits.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace {

// Timer id checked in WM_TIMER, and the wait in milliseconds between the window's windowinit
// notification and the capture.
constexpr unsigned kShotTimer = 1;
constexpr unsigned kShotDelayMs = 1000;

// Filled by main from the command line; a field keeps its default here when its flag is absent,
// and an empty url or screenshot turns that feature off.
struct Options {
  std::string folder;
  std::string layout = "launcherSkin.xml";
  int rows = 5;
  std::string url;
  std::string screenshot;
};

class ViewerWindow : public kit::Window, public kit::INotify {
 public:
  explicit ViewerWindow(const Options& options) : options_(options) {}

  // The viewer's own cases run first; whatever falls through goes to the paint manager and then to
  // the default handler. Returning -1 from WM_CREATE reports that the layout could not be built.
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override {
    switch (msg) {
      case kit::WM_CREATE:
        return Build() ? 0 : -1;
      case kit::WM_SIZE:
        // The round-corner region is reapplied on every size change except minimising, so the
        // window's shape follows the layout's corner radius.
        if (wParam != kit::SIZE_MINIMIZED) SetRoundRegion(manager_.GetRoundCorner());
        break;
      case kit::WM_NCHITTEST:
        return CaptionHit(kit::PointFromLParam(lParam));
      case kit::WM_TIMER:
        // The timer is killed first so that it fires only once; the viewer quits whether or not
        // the capture command succeeded.
        if (wParam == kShotTimer) {
          KillTimer(kShotTimer);
          std::string command = "import -window root '" + options_.screenshot + "'";
          if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "screenshot failed: %s\n", command.c_str());
          kit::PostQuitMessage(0);
          return 0;
        }
        break;
      case kit::WM_DESTROY:
        kit::PostQuitMessage(0);
        break;
      default:
        break;
    }
    kit::LResult result = 0;
    if (manager_.MessageHandler(msg, wParam, lParam, result)) return result;
    return DefaultHandleMessage(msg, wParam, lParam);
  }

  // Each notification is printed and flushed at once, so a program reading the viewer's output
  // sees it as it happens. The close button is accepted under both spellings of its name.
  void Notify(kit::Notification& n) override {
    std::printf("%s %s\n", n.type.c_str(), n.sender ? n.sender->GetName().c_str() : "");
    std::fflush(stdout);
    if (n.type == "windowinit" && !options_.screenshot.empty()) SetTimer(kShotTimer, kShotDelayMs);
    if (n.type == "click" && n.sender &&
        (n.sender->GetName() == "CloseBtn" || n.sender->GetName() == "closebtn")) {
      Close();
    }
  }

 private:
  // The manager is initialised before the builder uses it. For example, with --rows 3 every list
  // gets rows 1 to 3 and the first is selected; a count of 0 or less adds none and selects
  // nothing.
  bool Build() {
    manager_.Init(this);
    kit::LayoutBuilder builder;
    std::unique_ptr<kit::Control> root = builder.Create(options_.layout, manager_);
    if (!root) {
      std::fprintf(stderr, "%s\n", builder.GetError().c_str());
      return false;
    }
    manager_.AttachLayout(std::move(root));
    manager_.AddNotifier(this);
    manager_.GetRoot()->ForEach([this](kit::Control& control) {
      if (auto* list = dynamic_cast<kit::List*>(&control)) {
        for (int i = 1; i <= options_.rows; ++i) {
          auto row = std::make_unique<kit::ListRow>();
          row->SetText("服务器 " + std::to_string(i) + " (Server " + std::to_string(i) + ")");
          list->Add(std::move(row));
        }
        if (list->GetCount() > 0) list->SelectItem(0);
      }
      // Browsers are only collected here and navigated later by main, after the window has been
      // shown.
      if (auto* browser = dynamic_cast<kit::BrowserHost*>(&control); browser && !options_.url.empty()) {
        browsers_.push_back(browser);
      }
    });
    return true;
  }

  // The hit test arrives in screen coordinates and is converted to client coordinates before the
  // manager's caption test.
  kit::LResult CaptionHit(kit::Point screen) {
    return manager_.CaptionHitTest(ScreenToClient(screen), {"ButtonUI", "OptionUI"});
  }

 public:
  void NavigateBrowsers() {
    for (kit::BrowserHost* browser : browsers_) browser->Navigate(options_.url);
  }

 private:
  Options options_;
  kit::PaintManager manager_;
  std::vector<kit::BrowserHost*> browsers_;
};

}  // namespace

// A flag takes the next argument only when one follows; a trailing flag such as "--rows" becomes a
// positional argument instead. A missing folder exits with 2, a failed window creation with 1.
int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      options.rows = std::atoi(argv[++i]);
    } else if (arg == "--url" && i + 1 < argc) {
      options.url = argv[++i];
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options.screenshot = argv[++i];
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) {
    std::fprintf(stderr, "usage: %s FOLDER [LAYOUT.xml] [--rows N] [--url ADDRESS] [--screenshot FILE.png]\n",
                 argv[0]);
    return 2;
  }
  options.folder = positional[0];
  if (positional.size() > 1) options.layout = positional[1];

  // The toolkit starts before any window exists; if it cannot, UseWx ends the process with code 1.
  kit::UseWx();
  kit::SetResourcePath(options.folder);
  ViewerWindow window(options);
  if (!window.Create(nullptr, options.layout, kit::WS_POPUP, 0, 100, 100, 0, 0)) return 1;
  window.CenterWindow();
  window.ShowWindow(true, true);
  window.NavigateBrowsers();
  // The exit code is the one given to PostQuitMessage, 0 both on close and after a screenshot.
  return kit::MessageLoop();
}
