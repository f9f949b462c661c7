/*
 * Reads a zip skin archive into memory and checks it against a fixed table of the launcher's
 * windows, each with one file or three variant files. Layout XML is parsed with wxXmlDocument into
 * a Layout whose Controls are flattened in document order, and the checks look controls up by
 * name. Image sizes come from PNG and BMP headers. Each public check reloads what it needs from
 * the Archive, and only static tables are shared, so the checks can run in any order. Parse faults
 * are reported only by CheckLayouts and absent files only by CheckFiles; the other checks skip
 * what they cannot load.
 */
#include "skin_check.h"

#include <unzip.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace skincheck {

namespace {

// Rectangle with its top-left at x,y; Right and Bottom are exclusive edges, so x 10 with w 90 ends
// at 100 and still lies Inside a width of 100.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
  bool Inside(int width, int height) const {
    return x >= 0 && y >= 0 && Right() <= width && Bottom() <= height;
  }
  bool Overlaps(const Rect& o) const {
    // Strict comparisons: two rectangles that only share an edge (one's Right equals the other's
    // x) do not overlap.
    return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom();
  }
  std::string Text() const {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
  }
};

struct Point {
  int x, y;
};

// ---- What the launcher expects -------------------------------------------------------------------

enum class Kind { Any, Clickable, Option, Progress, List, Browser };

// A control name a window looks up, with the kind of element it must be.
struct Expected {
  const char* name;
  Kind kind;
};

// One launcher window: the file name stem and the controls it needs. The controls are checked in
// every file of the window.
struct WindowRule {
  const char* base;  // file name without ".xml"
  bool variants;     // three files (plain, "_720", "_600") or one for all
  std::vector<Expected> controls;
};

// Built once on first call. Its order sets the order of ExpectedSkinFiles, RequiredControls and
// the problems each check reports.
const std::vector<WindowRule>& WindowRules() {
  static const std::vector<WindowRule> rules = {
      {"launcherSkin",
       true,
       {{"CloseBtn", Kind::Clickable},
        {"MinBtn", Kind::Clickable},
        {"WebBtn", Kind::Clickable},
        {"RechargeBtn", Kind::Clickable},
        {"ForumBtn", Kind::Clickable},
        {"CustServiceBtn", Kind::Clickable},
        {"RegisterBtn", Kind::Clickable},
        {"GameSetBtn", Kind::Clickable},
        {"EnterGameBtn", Kind::Clickable}}},
      {"server",
       true,
       {{"CurVersionTxt", Kind::Any},
        {"ProgressTxt", Kind::Any},
        {"UpdateStatusTxt", Kind::Any},
        {"ProgressCtrl", Kind::Progress},
        {"ProgressImg", Kind::Any},
        {"ServerBtn", Kind::Option},
        {"FirstServer", Kind::Clickable},
        {"DServer", Kind::Clickable},
        {"WServer", Kind::Clickable},
        {"FullScreenOption", Kind::Clickable}}},
      {"news", true, {{"IE", Kind::Browser}}},
      {"news2", true, {{"IE", Kind::Browser}}},
      {"top", true, {{"IE", Kind::Browser}}},
      {"serverList", false, {{"domainlist", Kind::List}}},
      {"backGround", false, {}},
      {"setting",
       false,
       {{"FullScreenOption", Kind::Clickable},
        {"OptionVoice", Kind::Clickable},
        {"pel800_600", Kind::Option},
        {"pel1024_768", Kind::Option},
        {"pel1280_800", Kind::Option},
        {"pel1280_768", Kind::Option},
        {"LangZhOption", Kind::Option},
        {"LangEnOption", Kind::Option},
        {"LimitNone", Kind::Option},
        {"Limit512", Kind::Option},
        {"Limit1024", Kind::Option},
        {"Limit2048", Kind::Option},
        {"OpenLogBtn", Kind::Clickable},
        {"CopyInfoBtn", Kind::Clickable},
        {"RepairBtn", Kind::Clickable},
        {"OkBtn", Kind::Clickable},
        {"CancelBtn", Kind::Clickable}}},
      {"msgbox",
       false,
       {{"CaptionTxt", Kind::Any},
        {"MessageTxt", Kind::Any},
        {"OkBtn", Kind::Clickable},
        {"YesBtn", Kind::Clickable},
        {"NoBtn", Kind::Clickable}}},
  };
  return rules;
}

// Per variant, the screen it must fit and where the main window puts its overlaid children, the
// server popup's x and the settings backdrop. All are in main-window coordinates.
struct Variant {
  const char* label;
  const char* suffix;
  int screenW, screenH;  // the smallest screen of the class the variant is chosen for
  Point news, news2, top, update;
  int popupX;
  Point backdrop;
  int backdropW, backdropH;  // 0: the backdrop keeps its layout's size
};

// The child offsets and backdrop placement the main window uses for each variant.
const Variant kVariants[] = {
    {"Full", "", 1024, 768, {199, 323}, {499, 323}, {189, 197}, {106, 580}, 566, {190, 200}, 0, 0},
    {"Medium", "_720", 1280, 720, {186, 286}, {492, 286}, {190, 186}, {105, 545}, 567, {180, 180}, 615, 370},
    {"Small", "_600", 800, 600, {132, 236}, {383, 236}, {128, 148}, {70, 453}, 420, {130, 140}, 510, 310},
};

// The popup counts rows as this high and shows at most this many; its lower edge is kPopupBottom below
// the update strip's top.
constexpr int kRowHeight = 27;
constexpr int kMaxRows = 5;
constexpr int kPopupBottom = 46;
// ServerBtn starts at most this far below the popup's lower edge ("just above the button").
constexpr int kServerBtnSlack = 6;
// The size of the skin's body text (the message box's and the settings' texts). The strip's status line
// is read as often as they are.
constexpr int kBodyFont = 13;
// The browser of a web panel fills at least this share of the panel (the rest is frame).
constexpr double kBrowserShare = 0.8;

// A registration bitmap's entry name with the exact size it must have.
struct Bitmap {
  const char* name;
  int w, h;
};

// CheckFiles requires each of these entries, and CheckRegisterImages requires each to be a BMP of
// the listed size.
const Bitmap kRegisterBitmaps[] = {
    {"registerpage-BK.bmp", 554, 351},    {"register-BK.bmp", 554, 351},
    {"registerclose-normal.bmp", 32, 32}, {"registerclose-click.bmp", 32, 32},
    {"registerclose-hot.bmp", 32, 32},    {"registerbtn-normal.bmp", 130, 33},
    {"registerbtn-pushed.bmp", 130, 33},
};

// ---- Layouts -------------------------------------------------------------------------------------

struct Control {
  // Element name, such as Button or Option, which KindMatches compares.
  std::string tag;
  // From the "name" attribute; empty when the element has none.
  std::string name;
  // Set only when "pos" gave four integers with positive w and h; otherwise it stays all zeros and
  // hasPos is false.
  Rect pos;
  bool hasPos = false;
  std::map<std::string, std::string> attrs;

  // An absent attribute and an empty one both give an empty string, so callers treat a missing
  // value like an empty one.
  std::string Attr(const std::string& key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
  }
};

// A parsed layout. Controls holds every element below the root, nested ones included, parents
// before their children.
struct Layout {
  std::string file;
  int width = 0;
  int height = 0;
  std::map<std::string, std::string> attrs;
  std::vector<Control> controls;

  // Linear search returning the first match, so a later control with the same name is never found.
  // CheckLayouts reports such duplicates.
  const Control* Find(const std::string& name) const {
    for (const Control& c : controls)
      if (c.name == name) return &c;
    return nullptr;
  }
};

// Converts through UTF-8 so non-ASCII names and values survive.
std::string Std(const wxString& s) {
  return std::string(s.utf8_str());
}

// Splits at commas and parses each part with strtol in base 10. Leading whitespace is accepted by
// strtol and trailing spaces are skipped; anything else fails. For example, "10, 20,30 ,40" with
// count 4 gives 10,20,30,40, while "10,20," fails on its empty last part and "" fails outright. On
// a count mismatch it returns false, but out keeps the values it parsed.
bool ParseInts(const std::string& text, size_t count, std::vector<int>& out) {
  out.clear();
  size_t start = 0;
  // The <= also parses the part after the last comma, or the whole text when there is no comma.
  // start then becomes size+1 and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = text.substr(start, comma - start);
    char* end = nullptr;
    const long value = std::strtol(part.c_str(), &end, 10);
    // end still at the start means the part has no digits at all, e.g. "x".
    if (part.empty() || end == part.c_str()) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    out.push_back(static_cast<int>(value));
    start = comma + 1;
  }
  return out.size() == count;
}

std::map<std::string, std::string> Attributes(const wxXmlNode& node) {
  std::map<std::string, std::string> attrs;
  for (const wxXmlAttribute* a = node.GetAttributes(); a; a = a->GetNext())
    attrs[Std(a->GetName())] = Std(a->GetValue());
  return attrs;
}

// Walks depth-first and skips text and comment nodes. A bad pos is reported, but the control is
// still kept without a position, so later checks can still find it by name.
void Collect(const wxXmlNode& parent, Layout& layout, Problems& problems) {
  for (const wxXmlNode* node = parent.GetChildren(); node; node = node->GetNext()) {
    if (node->GetType() != wxXML_ELEMENT_NODE) continue;
    Control c;
    c.tag = Std(node->GetName());
    c.attrs = Attributes(*node);
    c.name = c.Attr("name");
    if (c.attrs.count("pos")) {
      std::vector<int> v;
      // Zero or negative width or height counts as a bad pos, e.g. "0,0,0,20".
      if (ParseInts(c.Attr("pos"), 4, v) && v[2] > 0 && v[3] > 0) {
        c.pos = {v[0], v[1], v[2], v[3]};
        c.hasPos = true;
      } else {
        problems.push_back(layout.file + ": <" + c.tag + "> " + c.name + " has a bad pos \"" + c.Attr("pos") +
                           "\"");
      }
    }
    layout.controls.push_back(c);
    Collect(*node, layout, problems);
  }
}

// Gives a Layout only when the XML parses, the root is <Window> and its "size" holds two positive
// integers. Each refusal adds exactly one problem.
std::optional<Layout> ParseLayout(const std::string& file, const std::string& xml, Problems& problems) {
  wxMemoryInputStream stream(xml.data(), xml.size());
  wxXmlDocument doc;
  {
    wxLogNull quiet;  // the parser's own message would only go to stderr
    if (!doc.Load(stream, "UTF-8") || !doc.GetRoot()) {
      problems.push_back(file + ": not well-formed XML");
      return std::nullopt;
    }
  }
  const wxXmlNode& root = *doc.GetRoot();
  if (root.GetName() != "Window") {
    problems.push_back(file + ": the root element is <" + Std(root.GetName()) + ">, not <Window>");
    return std::nullopt;
  }
  Layout layout;
  layout.file = file;
  layout.attrs = Attributes(root);
  std::vector<int> size;
  // When "size" is absent, operator[] inserts it as an empty value, which ParseInts rejects, and
  // the problem text shows "".
  if (!ParseInts(layout.attrs["size"], 2, size) || size[0] <= 0 || size[1] <= 0) {
    problems.push_back(file + ": the Window has no usable size (\"" + layout.attrs["size"] + "\")");
    return std::nullopt;
  }
  layout.width = size[0];
  layout.height = size[1];
  Collect(root, layout, problems);
  return layout;
}

// An absent file yields nullopt without any problem, so only CheckFiles names it.
std::optional<Layout> LoadLayout(const Archive& archive, const std::string& file, Problems& problems) {
  const std::string* xml = FindEntry(archive, file);
  if (!xml) return std::nullopt;  // CheckFiles reports it
  return ParseLayout(file, *xml, problems);
}

// For example, "server" with variants gives server.xml, server_720.xml and server_600.xml in
// kVariants order; a rule without variants gives one file.
std::vector<std::string> FilesOf(const WindowRule& rule) {
  std::vector<std::string> files;
  if (rule.variants) {
    for (const Variant& v : kVariants) files.push_back(std::string(rule.base) + v.suffix + ".xml");
  } else {
    files.push_back(std::string(rule.base) + ".xml");
  }
  return files;
}

// Clickable accepts either a Button or an Option element; Any accepts every tag.
bool KindMatches(const std::string& tag, Kind kind) {
  switch (kind) {
    case Kind::Any:
      return true;
    case Kind::Clickable:
      return tag == "Button" || tag == "Option";
    case Kind::Option:
      return tag == "Option";
    case Kind::Progress:
      return tag == "Progress";
    case Kind::List:
      return tag == "List";
    case Kind::Browser:
      return tag == "Browser";
  }
  return false;
}

// The wording used in CheckLayouts' "it must be" problem.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Any:
      return "any control";
    case Kind::Clickable:
      return "a Button or Option";
    case Kind::Option:
      return "an Option";
    case Kind::Progress:
      return "a Progress";
    case Kind::List:
      return "a List";
    case Kind::Browser:
      return "a Browser";
  }
  return "";
}

// Options that must exclude each other share one non-empty group.
void CheckGroup(const Layout& layout, const std::vector<std::string>& names, Problems& problems) {
  // Options absent from the layout are skipped here, because CheckLayouts reports them. A missing
  // group reads as "". For example, groups {"res",""} or {""} are reported, while no option found
  // at all leaves the set empty and reports nothing.
  std::set<std::string> groups;
  for (const std::string& name : names)
    if (const Control* c = layout.Find(name)) groups.insert(c->Attr("group"));
  if (groups.size() > 1 || (groups.size() == 1 && groups.begin()->empty()))
    problems.push_back(layout.file + ": the options " + names.front() + " .. " + names.back() +
                       " must share one non-empty group");
}

// Window-specific rules, applied after CheckLayouts has checked names and kinds. Each rule quietly
// skips controls that are absent or unpositioned.
void CheckWindowSpecifics(const std::string& base, const Layout& layout, Problems& problems) {
  const std::string& f = layout.file;
  if (base == "launcherSkin") {
    std::vector<int> caption;
    // Needs four integers, the fourth above the second, and the first plus the third below the
    // window width. For example, "0,0,0,30" in a 900-wide window passes.
    if (!ParseInts(layout.attrs.count("caption") ? layout.attrs.at("caption") : "", 4, caption) ||
        caption[3] <= caption[1] || caption[0] + caption[2] >= layout.width)
      problems.push_back(f + ": the main window needs a caption rectangle to be dragged by");
  }
  if (base == "server") {
    const Control* bar = layout.Find("ProgressCtrl");
    if (bar && bar->tag == "Progress") {
      // An absent min reads as 0 and an absent max defaults to 100, so a bare Progress passes; min
      // 50 with max 40 fails.
      const double lo = std::atof(bar->Attr("min").c_str());
      const double hi = bar->attrs.count("max") ? std::atof(bar->Attr("max").c_str()) : 100.0;
      if (hi <= 0 || hi <= lo) problems.push_back(f + ": ProgressCtrl needs a max above 0 and above its min");
    }
    const Control* marker = layout.Find("ProgressImg");
    if (bar && marker && bar->hasPos && marker->hasPos) {
      // The marker's left edge sits 5 pixels before the end of the filled bar, from empty to full.
      const Rect atStart{bar->pos.x - 5, marker->pos.y, marker->pos.w, marker->pos.h};
      // The marker's y, width and height stay as laid out; only x moves with the bar.
      const Rect atEnd{bar->pos.Right() - 5, marker->pos.y, marker->pos.w, marker->pos.h};
      if (!atStart.Inside(layout.width, layout.height) || !atEnd.Inside(layout.width, layout.height))
        problems.push_back(f + ": ProgressImg leaves the window when it follows the bar from 0 to 100%");
      // The status line, and the launcher's notes in its place, stay clear of the marker's whole way.
      const Rect way{atStart.x, atStart.y, atEnd.Right() - atStart.x, atStart.h};
      for (const char* name : {"UpdateStatusTxt", "NoticeTxt"}) {
        const Control* line = layout.Find(name);
        if (line && line->hasPos && line->pos.Overlaps(way))
          problems.push_back(f + ": " + name + " lies where ProgressImg passes");
      }
    }
    for (const char* name : {"UpdateStatusTxt", "NoticeTxt"}) {
      const Control* line = layout.Find(name);
      // An absent font reads as 0 through atoi and is reported, but only for a line that exists.
      if (line && std::atoi(line->Attr("font").c_str()) < kBodyFont)
        problems.push_back(f + ": " + name + " is smaller than the body size (font " +
                           std::to_string(kBodyFont) + ")");
    }
    CheckGroup(layout, {"FirstServer", "DServer", "WServer"}, problems);
  }
  if (base == "news" || base == "news2" || base == "top") {
    const Control* ie = layout.Find("IE");
    // Compares areas. For example, a 300x200 panel needs at least 48000; an IE of 240x190 (45600)
    // is reported.
    if (ie && ie->hasPos && ie->pos.w * ie->pos.h < kBrowserShare * layout.width * layout.height)
      problems.push_back(f + ": IE (" + ie->pos.Text() + ") does not fill the panel");
    // Without one, a panel whose page cannot load shows the browser's own error page.
    if (ie && ie->Attr("offlinepage").empty()) problems.push_back(f + ": IE names no offlinepage");
  }
  if (base == "serverList") {
    const Control* list = layout.Find("domainlist");
    if (list && list->tag == "List") {
      // A text comparison, so "027" or " 27" fails as well as any other number.
      if (list->Attr("itemheight") != std::to_string(kRowHeight))
        problems.push_back(f + ": domainlist rows must be " + std::to_string(kRowHeight) +
                           " pixels high (itemheight), as the popup is sized for them");
      // At most 2 pixels from the top, and at least 27*5 = 135 high.
      if (list->hasPos && (list->pos.y > 2 || list->pos.h < kRowHeight * kMaxRows))
        problems.push_back(f + ": domainlist must start at the top and hold " + std::to_string(kMaxRows) +
                           " rows");
    }
  }
  if (base == "setting") {
    CheckGroup(layout, {"pel800_600", "pel1024_768", "pel1280_800", "pel1280_768"}, problems);
    CheckGroup(layout, {"LangZhOption", "LangEnOption"}, problems);
    CheckGroup(layout, {"LimitNone", "Limit512", "Limit1024", "Limit2048"}, problems);
  }
  if (base == "msgbox") {
    // The kit grows the box for a long text and moves what lies below the text down with it.
    const Control* text = layout.Find("MessageTxt");
    for (const char* name : {"OkBtn", "YesBtn", "NoBtn"}) {
      const Control* button = layout.Find(name);
      // Each button's top must be at or below the text's exclusive bottom edge.
      if (text && button && text->hasPos && button->hasPos && button->pos.y < text->pos.Bottom())
        problems.push_back(f + ": " + name + " must lie below MessageTxt");
    }
  }
}

// "background", or any key longer than five characters ending in "image", e.g. "hotimage". The
// bare key "image" does not count.
bool IsImageAttribute(const std::string& key) {
  return key == "background" || (key.size() > 5 && key.compare(key.size() - 5, 5, "image") == 0);
}

// ---- Image headers -------------------------------------------------------------------------------

std::uint32_t Be32(const std::string& b, size_t at) {
  // Big-endian as PNG stores it; callers make sure four bytes exist at at.
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// Little-endian as BMP stores it, then read as signed, so a negative BMP height stays negative
// until abs.
std::int32_t Le32(const std::string& b, size_t at) {
  return static_cast<std::int32_t>(
      std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
      (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24));
}

// Width and height from a PNG or BMP header; nullopt for anything else.
std::optional<std::pair<int, int>> ImageSize(const std::string& bytes) {
  // Needs the eight-byte PNG signature and the IHDR chunk type at offset 12. Width and height
  // follow at 16 and 20, so 24 bytes are required.
  if (bytes.size() >= 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
      bytes.compare(12, 4, "IHDR") == 0)
    return std::make_pair(static_cast<int>(Be32(bytes, 16)), static_cast<int>(Be32(bytes, 20)));
  if (bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0)  // a negative height means rows stored top-down
    return std::make_pair(static_cast<int>(Le32(bytes, 18)), std::abs(Le32(bytes, 22)));
  return std::nullopt;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Backslashes are replaced first so a leading ".\" also gets stripped. For example, ".\Img\A.PNG"
// becomes "img/a.png".
std::string Normalise(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  return Lower(name);
}

std::string Size(int w, int h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

// ---- Archive -------------------------------------------------------------------------------------

std::optional<Archive> ReadArchive(const std::string& path, std::string* error) {
  // Reads every entry fully into memory with minizip. A failure on any entry rejects the whole
  // archive as damaged, not only that entry.
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) {
    if (error) *error = "cannot open " + path + " as a zip archive";
    return std::nullopt;
  }
  Archive archive;
  bool ok = true;
  // Ends when unzGoToNextFile reports no further entry or after the first failure.
  for (int step = unzGoToFirstFile(zip); ok && step == UNZ_OK; step = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    std::string bytes;
    char buffer[16384];
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(got));
    // A negative got is a read error; the partial bytes are still stored, but the archive is then
    // refused.
    if (unzCloseCurrentFile(zip) != UNZ_OK || got < 0) ok = false;
    // Entries with the same stored name keep the bytes of the later one.
    archive[name] = std::move(bytes);
  }
  unzClose(zip);
  if (!ok) {
    if (error) *error = path + " is damaged";
    return std::nullopt;
  }
  return archive;
}

// Linear scan that normalises every entry. When names differ only in case or slashes, the first in
// the map's byte-wise order wins.
const std::string* FindEntry(const Archive& archive, const std::string& name) {
  const std::string wanted = Normalise(name);
  for (const auto& [entry, bytes] : archive)
    if (Normalise(entry) == wanted) return &bytes;
  return nullptr;
}

std::vector<std::string> ExpectedSkinFiles() {
  std::vector<std::string> files;
  for (const WindowRule& rule : WindowRules())
    for (const std::string& f : FilesOf(rule)) files.push_back(f);
  return files;
}

// A window whose rule lists no controls, such as backGround, gets no key at all.
std::map<std::string, std::vector<std::string>> RequiredControls() {
  std::map<std::string, std::vector<std::string>> required;
  for (const WindowRule& rule : WindowRules())
    for (const std::string& f : FilesOf(rule))
      for (const Expected& e : rule.controls) required[f].push_back(e.name);
  return required;
}

// ---- Checks --------------------------------------------------------------------------------------

Problems CheckFiles(const Archive& archive) {
  // Presence only; whether files parse or have the right size is left to the later checks.
  Problems problems;
  for (const std::string& file : ExpectedSkinFiles())
    if (!FindEntry(archive, file)) problems.push_back(file + ": missing from the archive");
  for (const Bitmap& b : kRegisterBitmaps)
    if (!FindEntry(archive, b.name)) problems.push_back(std::string(b.name) + ": missing from the archive");
  return problems;
}

Problems CheckLayouts(const Archive& archive) {
  Problems problems;
  for (const WindowRule& rule : WindowRules()) {
    for (const std::string& file : FilesOf(rule)) {
      std::optional<Layout> layout = LoadLayout(archive, file, problems);
      if (!layout) continue;
      std::set<std::string> seen;
      for (const Control& c : layout->controls) {
        // Unnamed controls are exempt; a name used three times is reported twice.
        if (!c.name.empty() && !seen.insert(c.name).second)
          problems.push_back(file + ": two controls are named " + c.name +
                             "; the window finds only the first");
        if (c.hasPos && !c.pos.Inside(layout->width, layout->height))
          problems.push_back(file + ": " + (c.name.empty() ? "<" + c.tag + ">" : c.name) + " at " +
                             c.pos.Text() + " lies outside the window (" +
                             Size(layout->width, layout->height) + ")");
      }
      for (const Expected& e : rule.controls) {
        const Control* c = layout->Find(e.name);
        if (!c) {
          problems.push_back(file + ": no control named " + e.name);
        } else if (!KindMatches(c->tag, e.kind)) {
          problems.push_back(file + ": " + e.name + " is <" + c->tag + ">, it must be " + KindName(e.kind));
        } else if (!c->hasPos && c->tag != "Container") {
          problems.push_back(file + ": " + e.name + " has no position");
        }
      }
      CheckWindowSpecifics(rule.base, *layout, problems);
    }
  }
  return problems;
}

Problems CheckImages(const Archive& archive) {
  Problems problems;
  for (const std::string& file : ExpectedSkinFiles()) {
    // Missing files also give nullopt here, since CheckFiles reports them.
    Problems ignored;  // parse errors are CheckLayouts' business
    std::optional<Layout> layout = LoadLayout(archive, file, ignored);
    if (!layout) continue;
    auto check = [&](const std::map<std::string, std::string>& attrs) {
      for (const auto& [key, value] : attrs)
        if ((IsImageAttribute(key) || key == "offlinepage") && !value.empty() && !FindEntry(archive, value))
          problems.push_back(file + ": " + key + " \"" + value + "\" is not in the archive");
    };
    check(layout->attrs);
    for (const Control& c : layout->controls) check(c.attrs);
  }
  return problems;
}

Problems CheckImageSizes(const Archive& archive) {
  Problems problems;
  for (const std::string& file : ExpectedSkinFiles()) {
    Problems ignored;
    std::optional<Layout> layout = LoadLayout(archive, file, ignored);
    if (!layout) continue;
    // Missing images are skipped because CheckImages reports them; anything that is neither PNG
    // nor BMP is reported once per use.
    auto check = [&](const std::string& key, const std::string& image, int w, int h) {
      const std::string* bytes = FindEntry(archive, image);
      if (!bytes) return;
      std::optional<std::pair<int, int>> size = ImageSize(*bytes);
      if (!size)
        problems.push_back(file + ": " + image + " is neither PNG nor BMP");
      else if (size->first != w || size->second != h)
        problems.push_back(file + ": " + key + " " + image + " is " + Size(size->first, size->second) +
                           ", drawn at " + Size(w, h));
    };
    // The Window's background must match the window size exactly.
    if (layout->attrs.count("background"))
      check("background", layout->attrs["background"], layout->width, layout->height);
    for (const Control& c : layout->controls) {
      // Without a pos there is no drawn size to compare with.
      if (!c.hasPos) continue;
      for (const auto& [key, value] : c.attrs) {
        if (!IsImageAttribute(key) || value.empty()) continue;
        // Image keys starting with "item", such as "itemimage", are drawn once per row: control
        // width by itemheight. A missing itemheight reads as 0 and so never matches.
        if (key.compare(0, 4, "item") == 0)
          check(key, value, c.pos.w, std::atoi(c.Attr("itemheight").c_str()));
        else
          check(key, value, c.pos.w, c.pos.h);
      }
    }
  }
  return problems;
}

Problems CheckPlacement(const Archive& archive) {
  Problems problems;
  Problems ignored;
  // These layouts are shared by every variant and loaded once.
  const std::optional<Layout> popup = LoadLayout(archive, "serverList.xml", ignored);
  const std::optional<Layout> backdrop = LoadLayout(archive, "backGround.xml", ignored);
  const std::optional<Layout> settings = LoadLayout(archive, "setting.xml", ignored);
  for (const Variant& v : kVariants) {
    const std::string sfx = v.suffix;
    const std::string label = std::string(" (") + v.label + ")";
    const std::optional<Layout> main = LoadLayout(archive, "launcherSkin" + sfx + ".xml", ignored);
    if (!main) continue;
    const std::string& mf = main->file;
    // Compared with the smallest screen of the variant's class, e.g. 800x600 for Small.
    if (main->width > v.screenW || main->height > v.screenH)
      problems.push_back(mf + ": " + Size(main->width, main->height) + " does not fit a " +
                         Size(v.screenW, v.screenH) + " screen");

    // An overlaid window's file and its top-left inside the main window.
    struct Child {
      std::string file;
      Point at;
    };
    const Child children[] = {{"top" + sfx + ".xml", v.top},
                              {"news" + sfx + ".xml", v.news},
                              {"news2" + sfx + ".xml", v.news2},
                              {"server" + sfx + ".xml", v.update}};
    std::vector<std::pair<std::string, Rect>> placed;
    for (const Child& child : children) {
      const std::optional<Layout> layout = LoadLayout(archive, child.file, ignored);
      if (!layout) continue;
      // A child takes its own layout's size at the variant's fixed offset.
      const Rect r{child.at.x, child.at.y, layout->width, layout->height};
      if (!r.Inside(main->width, main->height))
        problems.push_back(child.file + ": at " + r.Text() + " it sticks out of " + mf + " (" +
                           Size(main->width, main->height) + ")");
      placed.emplace_back(child.file, r);
    }
    for (size_t i = 0; i < placed.size(); ++i)
      for (size_t j = i + 1; j < placed.size(); ++j)
        if (placed[i].second.Overlaps(placed[j].second))
          problems.push_back(placed[i].first + " and " + placed[j].first + " overlap" + label);
    // A main-window control under an overlaid window can never be clicked.
    for (const Control& c : main->controls) {
      // Main-window controls are already in main-window coordinates, so they compare directly with
      // the placed children.
      if (!c.hasPos || c.tag == "Container") continue;
      for (const auto& [file, r] : placed)
        if (c.pos.Overlaps(r))
          problems.push_back(mf + ": " + (c.name.empty() ? "<" + c.tag + ">" : c.name) + " is covered by " +
                             file);
    }

    // The popup keeps its lower edge kPopupBottom below the strip's top, whatever the number of rows.
    const std::optional<Layout> strip = LoadLayout(archive, "server" + sfx + ".xml", ignored);
    const Control* serverBtn = strip ? strip->Find("ServerBtn") : nullptr;
    if (serverBtn && serverBtn->hasPos) {
      // ServerBtn lies in the strip, whose origin sits at v.update, so the popup's x is shifted
      // into strip coordinates. For Full, 566 - 106 = 460.
      const int wantX = v.popupX - v.update.x;
      const int bottom = kPopupBottom;
      if (serverBtn->pos.x != wantX)
        problems.push_back(strip->file + ": ServerBtn starts at x " + std::to_string(serverBtn->pos.x) +
                           ", the popup at " + std::to_string(wantX) + label);
      // Accepts a top from 46 to 52 inclusive.
      if (serverBtn->pos.y < bottom || serverBtn->pos.y > bottom + kServerBtnSlack)
        problems.push_back(strip->file + ": ServerBtn's top (y " + std::to_string(serverBtn->pos.y) +
                           ") must sit just below the popup's lower edge at y " + std::to_string(bottom));
    }
    if (popup) {
      for (int rows = 1; rows <= kMaxRows; ++rows) {
        // Each row is 27 high plus 4 pixels. The bottom stays fixed, so more rows push the top
        // upward. For Full with 5 rows, h is 139, giving y 580 + 46 - 139 = 487 at x 566.
        const int h = kRowHeight * rows + 4;
        const Rect r{v.popupX, v.update.y + kPopupBottom - h, popup->width, h};
        if (!r.Inside(main->width, main->height)) {
          problems.push_back("serverList.xml: with " + std::to_string(rows) + " rows the popup (" + r.Text() +
                             ") sticks out of " + mf);
          // Only the smallest failing row count is reported.
          break;
        }
      }
    }

    if (backdrop) {
      // A zero in the variant means the backdrop's own layout size; Medium forces 615x370.
      const int bw = v.backdropW ? v.backdropW : backdrop->width;
      const int bh = v.backdropH ? v.backdropH : backdrop->height;
      const Rect r{v.backdrop.x, v.backdrop.y, bw, bh};
      if (!r.Inside(main->width, main->height))
        problems.push_back("backGround.xml: the backdrop at " + r.Text() + " sticks out of " + mf);
      // Both the width and the height of the settings window must fit the backdrop's size.
      if (settings && (settings->width > bw || settings->height > bh))
        problems.push_back("setting.xml: " + Size(settings->width, settings->height) +
                           " is larger than its backdrop " + Size(bw, bh) + label);
    }
  }
  return problems;
}

Problems CheckRegisterImages(const Archive& archive) {
  Problems problems;
  for (const Bitmap& b : kRegisterBitmaps) {
    const std::string* bytes = FindEntry(archive, b.name);
    if (!bytes) continue;  // CheckFiles reports it
    std::optional<std::pair<int, int>> size = ImageSize(*bytes);
    // ImageSize also accepts PNG, so the BMP prefix is tested separately.
    if (!size || bytes->compare(0, 2, "BM") != 0)
      problems.push_back(std::string(b.name) + ": not a BMP file");
    else if (size->first != b.w || size->second != b.h)
      problems.push_back(std::string(b.name) + ": " + Size(size->first, size->second) + ", must be " +
                         Size(b.w, b.h));
  }
  return problems;
}

Problems CheckAll(const Archive& archive) {
  Problems all;
  // Runs every check in this fixed order and concatenates their problems, so an empty result means
  // the skin passes all of them.
  for (Problems (*check)(const Archive&) :
       {CheckFiles, CheckLayouts, CheckImages, CheckImageSizes, CheckPlacement, CheckRegisterImages}) {
    Problems p = check(archive);
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

}  // namespace skincheck
