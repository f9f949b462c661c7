// The kit's own message box: a small window of the skin, modal over the window the player is using
// while the kit's loop goes on, so that every other window keeps painting and workers' posts keep running.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "kit/core.h"

namespace kit {

namespace {

// The box of a skin without "msgbox.xml" (or with a broken one): plain colours, the same names.
const char kPlainLayout[] = R"(<Window size="360,170" caption="0,0,0,32" bkcolor="#FF141A28">
  <Control pos="0,0,360,32" bkcolor="#FF222C42"/>
  <Text name="CaptionTxt" pos="14,6,332,20" font="14" bold="true" textcolor="#FFF0E0B0"/>
  <Text name="MessageTxt" pos="20,44,320,68" font="13" textcolor="#FFE8E8E8" align="center"/>
  <Button name="OkBtn" pos="130,124,100,32" bkcolor="#FF3A4A6A" textcolor="#FFFFFFFF"/>
  <Button name="YesBtn" pos="68,124,100,32" bkcolor="#FF3A4A6A" textcolor="#FFFFFFFF"/>
  <Button name="NoBtn" pos="192,124,100,32" bkcolor="#FF3A4A6A" textcolor="#FFFFFFFF"/>
</Window>)";

// The kit's own words, in the system's wording; the translator gives them in the player's language.
const char kOkText[] = "确定";
const char kYesText[] = "是";
const char kNoText[] = "否";

// However long its text, a box leaves this much of the work area's height free.
constexpr int kWorkAreaMargin = 80;

bool IsYesNo(const platform::MessageBoxRequest& request) {
  return request.buttons == platform::MessageButtons::YesNo;
}

// What closing the box without a button means, as Windows answers a box closed by its close button.
int CancelAnswer(const platform::MessageBoxRequest& request) {
  return IsYesNo(request) ? platform::kAnswerNo : platform::kAnswerOk;
}

// ---- Wrapping ------------------------------------------------------------------------------------

std::size_t CodePointLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::uint32_t CodePointAt(const std::string& text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 4:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    default:
      return byte(0);
  }
}

// Chinese and Japanese text may break after any character; other text only at blanks.
bool BreaksAnywhere(std::uint32_t codePoint) {
  return codePoint >= 0x2E80;
}

// The code points of a text, each as its bytes.
std::vector<std::string> CodePoints(const std::string& text) {
  std::vector<std::string> points;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length =
        std::min(CodePointLength(static_cast<unsigned char>(text[i])), text.size() - i);
    points.push_back(text.substr(i, length));
    i += length;
  }
  return points;
}

// Pieces a line may end after: a word with the blanks behind it, or one character that breaks anywhere.
std::vector<std::string> BreakUnits(const std::string& paragraph) {
  std::vector<std::string> units;
  std::string unit;
  bool inBlanks = false;
  for (const std::string& point : CodePoints(paragraph)) {
    const bool blank = point == " ";
    const bool anywhere = !blank && BreaksAnywhere(CodePointAt(
                                        point, 0, CodePointLength(static_cast<unsigned char>(point[0]))));
    if (!unit.empty() && !blank && (inBlanks || anywhere)) {
      units.push_back(unit);
      unit.clear();
    }
    unit += point;
    inBlanks = blank;
    if (anywhere) inBlanks = true;  // the next character starts a unit of its own
  }
  if (!unit.empty()) units.push_back(unit);
  return units;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Breaks text into lines no wider than width; explicit line breaks stay. A word wider than a line is cut
// between characters.
std::vector<std::string> WrapLines(const std::string& text, int width, int pixelSize, bool bold) {
  Backend& backend = CurrentBackend();
  auto fits = [&](const std::string& line) {
    return backend.MeasureText(TrimRight(line), pixelSize, bold).cx <= width;
  };
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    std::string line;
    for (const std::string& unit : BreakUnits(paragraph)) {
      if (fits(line + unit)) {
        line += unit;
        continue;
      }
      if (!line.empty()) lines.push_back(TrimRight(line));
      line.clear();
      if (fits(unit)) {
        line = unit;
        continue;
      }
      for (const std::string& point : CodePoints(unit)) {
        if (!line.empty() && !fits(line + point)) {
          lines.push_back(TrimRight(line));
          line.clear();
        }
        line += point;
      }
    }
    lines.push_back(TrimRight(line));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  return joined;
}

// ---- The window ----------------------------------------------------------------------------------

class MessageBoxWindow : public Window, public INotify {
 public:
  explicit MessageBoxWindow(platform::MessageBoxRequest request)
      : request_(std::move(request)), answer_(CancelAnswer(request_)) {}
  ~MessageBoxWindow() override { manager_.RemoveNotifier(this); }

  std::string GetWindowClassName() const override { return kMessageBoxClass; }
  int Answer() const { return answer_; }

  LResult HandleMessage(Msg msg, WParam wParam, LParam lParam) override {
    switch (msg) {
      case WM_CREATE:
        return Build() ? 0 : -1;
      case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) SetRoundRegion(manager_.GetRoundCorner());
        break;
      case WM_NCHITTEST:
        return manager_.CaptionHitTest(ScreenToClient(PointFromLParam(lParam)), {"ButtonUI"});
      case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
          Finish(IsYesNo(request_) ? platform::kAnswerYes : platform::kAnswerOk);
          return 0;
        }
        if (wParam == VK_ESCAPE) {
          Finish(CancelAnswer(request_));
          return 0;
        }
        break;
      case WM_SYSCOMMAND:
        // A minimised box would hide the question while its owner stays disabled.
        if ((wParam & 0xFFF0) == SC_MINIMIZE || (wParam & 0xFFF0) == SC_MAXIMIZE) return 0;
        break;
      default:
        break;
    }
    LResult result = 0;
    if (manager_.MessageHandler(msg, wParam, lParam, result)) return result;
    return DefaultHandleMessage(msg, wParam, lParam);
  }

  void Notify(Notification& notification) override {
    if (notification.type != "click" || !notification.sender) return;
    const std::string& name = notification.sender->GetName();
    if (name == "OkBtn") {
      Finish(platform::kAnswerOk);
    } else if (name == "YesBtn") {
      Finish(platform::kAnswerYes);
    } else if (name == "NoBtn") {
      Finish(platform::kAnswerNo);
    } else if (name == "CloseBtn") {
      Finish(CancelAnswer(request_));
    }
  }

 private:
  void Finish(int answer) {
    answer_ = answer;
    // Once the program's loop has ended nothing more is queued; the box must still go.
    if (!PostMessage(WM_CLOSE, static_cast<WParam>(answer))) Destroy();
  }

  bool Build() {
    manager_.Init(this);
    LayoutBuilder builder;
    std::unique_ptr<Control> root = builder.Create(kMessageBoxSkin, manager_);
    if (!root) root = builder.CreateFromText(kPlainLayout, manager_);
    if (!manager_.AttachLayout(std::move(root))) return false;
    manager_.AddNotifier(this);

    if (Control* caption = manager_.FindControl("CaptionTxt")) caption->SetText(request_.caption);
    const bool yesNo = IsYesNo(request_);
    auto button = [this](const char* name, const char* label, bool shown) {
      if (Control* b = manager_.FindControl(name)) {
        b->SetText(Translate(label));
        b->SetVisible(shown);
      }
    };
    button("OkBtn", kOkText, !yesNo);
    button("YesBtn", kYesText, yesNo);
    button("NoBtn", kNoText, yesNo);
    FitText();
    return true;
  }

  // Wraps the text to its control's width; when it needs more lines than the control holds, the control
  // and the window grow, and what lies below the text moves down with the window's lower edge.
  void FitText() {
    Control* text = manager_.FindControl("MessageTxt");
    if (!text) return;
    const Rect pos = text->GetPos();
    const std::vector<std::string> lines =
        WrapLines(request_.text, pos.Width(), text->GetFontSize(), text->IsBold());
    text->SetText(JoinLines(lines));
    const int lineHeight = CurrentBackend().MeasureText("Ag", text->GetFontSize(), text->IsBold()).cy;
    const int needed = static_cast<int>(lines.size()) * lineHeight;
    const int height = GetClientRect().Height();
    const int room = std::max(0, GetWorkArea().Height() - kWorkAreaMargin - height);
    const int grow = std::min(std::max(0, needed - pos.Height()), room);
    if (grow == 0) return;
    Control* root = manager_.GetRoot();
    root->ForEach([&](Control& c) {
      if (&c == root) return;
      if (&c == text) {
        c.SetFixedPos({pos.left, pos.top, pos.right, pos.bottom + grow});
      } else if (c.GetPos().top >= pos.bottom) {
        c.SetFixedPos(c.GetPos().Offset(0, grow));
      }
    });
    ResizeClient(-1, height + grow);
  }

  platform::MessageBoxRequest request_;
  int answer_;
  PaintManager manager_;
};

// ---- Owner and place -----------------------------------------------------------------------------

Window* FindWindow(const void* pointer) {
  if (!pointer) return nullptr;
  for (Window* w : ZOrder()) {
    if (w == pointer) return w;
  }
  return nullptr;
}

Window* RootOf(Window* window) {
  while (window && window->GetOwner()) window = window->GetOwner();
  return window;
}

// The topmost shown window that nobody owns: the program's main window.
Window* MainWindow() {
  for (Window* w : ZOrder()) {
    if (!w->GetOwner() && detail::ShownOnScreen(w) && w->GetWindowClassName() != kMessageBoxClass) return w;
  }
  return nullptr;
}

// The window the box is modal over: the one asked for, unless a modal window lies above it (the box must
// be answerable, and its owner is enabled again when it closes); for a box without one, the innermost
// modal window or the main window of what the player is using. None when that is not on the screen.
Window* ModalOwner(Window* asked) {
  Window* owner = asked;
  if (!owner || !owner->IsWindowEnabled()) {
    if (Window* modal = LookupWindow(detail::InnermostModal())) owner = modal;
  }
  if (!owner) {
    owner = RootOf(GetActiveWindow());
    if (!owner) owner = MainWindow();
  }
  if (owner && (!detail::ShownOnScreen(owner) || !owner->IsWindowEnabled())) return nullptr;
  return owner;
}

void Place(Window& box, Window* around) {
  const Rect area = GetWorkArea();
  const Rect centre = around ? around->GetWindowRect() : area;
  const Rect rect = box.GetWindowRect();
  int x = centre.left + (centre.Width() - rect.Width()) / 2;
  int y = centre.top + (centre.Height() - rect.Height()) / 2;
  x = std::max(area.left, std::min(x, area.right - rect.Width()));
  y = std::max(area.top, std::min(y, area.bottom - rect.Height()));
  box.SetWindowPos(x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int RunMessageBox(const platform::MessageBoxRequest& request) {
  Window* asked = FindWindow(request.owner);
  if (asked && !detail::ShownOnScreen(asked)) asked = nullptr;
  Window* owner = ModalOwner(asked);
  Window* around = asked ? asked : RootOf(owner);

  MessageBoxWindow box(request);
  if (!box.Create(owner, request.caption, WS_POPUP, 0, 0, 0, 0, 0)) return CancelAnswer(request);
  Place(box, around);
  box.ShowModal();
  // A quit message ends the modal loop with the box still open; it goes with the loop.
  if (box.IsCreated()) box.Destroy();
  return box.Answer();
}

}  // namespace kit
