#include "kit/wx/painter.h"

#include <wx/font.h>

#include <map>
#include <utility>

#include "kit/core.h"
#include "kit/wx/image_cache.h"

namespace kit::wxb {

const char kFontFace[] = "WenQuanYi Micro Hei";

namespace {

// List rows keep their text off the row's left and right edges.
constexpr int kRowTextInset = 6;
// The loading surface's text where the layout gives the browser no colour of its own.
constexpr Colour kLoadingTextColour = 0xFFB8A078;

const wxFont& FontFor(int pixelSize, bool bold) {
  static auto* fonts = new std::map<std::pair<int, bool>, wxFont>;
  if (pixelSize <= 0) pixelSize = 12;
  auto key = std::make_pair(pixelSize, bold);
  auto it = fonts->find(key);
  if (it == fonts->end()) {
    wxFont font(wxFontInfo(wxSize(0, pixelSize)).FaceName(kFontFace).Bold(bold));
    it = fonts->emplace(key, font).first;
  }
  return it->second;
}

wxRect WxRect(const Rect& r) {
  return wxRect(r.left, r.top, r.Width(), r.Height());
}

void Fill(wxDC& dc, const Rect& rect, Colour colour) {
  if ((colour >> 24) == 0 || rect.IsEmpty()) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(ToWx(colour)));
  dc.DrawRectangle(WxRect(rect));
}

// seeThrough: the window's see-through colour (0 for none); pixels of that colour are not drawn.
void DrawImage(wxDC& dc, const std::string& name, const Rect& rect, Colour seeThrough) {
  if (name.empty() || rect.IsEmpty()) return;
  const wxBitmap& bitmap = (seeThrough >> 24) != 0
                               ? Images().GetMasked(name, rect.Width(), rect.Height(), ToWx(seeThrough))
                               : Images().Get(name, rect.Width(), rect.Height());
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, rect.left, rect.top, true);
}

int AlignFlags(Align align) {
  switch (align) {
    case Align::Center:
      return wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
    case Align::Right:
      return wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL;
    case Align::Left:
    default:
      return wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL;
  }
}

void DrawText(wxDC& dc, const std::string& text, const Rect& rect, int size, bool bold, Colour colour,
              int alignFlags) {
  if (text.empty() || rect.IsEmpty() || (colour >> 24) == 0) return;
  wxDCClipper clip(dc, WxRect(rect));
  dc.SetFont(FontFor(size, bold));
  dc.SetTextForeground(ToWx(colour));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawLabel(wxString::FromUTF8(text), WxRect(rect), alignFlags);
}

Colour ListColour(const List& list, const std::string& attribute, Colour fallback) {
  if (!list.HasAttribute(attribute)) return fallback;
  return detail::ParseColour(list.GetAttribute(attribute));
}

void PaintRow(wxDC& dc, ListRow& row, Colour seeThrough) {
  const Rect& pos = row.GetPos();
  List* list = row.GetList();
  if (!list) return;
  Colour bk = row.IsSelected() ? ListColour(*list, "itemselectedbkcolor", 0)
              : row.IsHot()    ? ListColour(*list, "itemhotbkcolor", 0)
                               : 0;
  if (bk == 0) bk = ListColour(*list, "itembkcolor", row.GetBkColor());
  Fill(dc, pos, bk);
  DrawImage(dc, row.CurrentImage(), pos, seeThrough);

  Colour colour = ListColour(*list, "itemtextcolor", row.GetTextColor());
  if (row.IsSelected()) {
    colour = ListColour(*list, "itemselectedtextcolor", colour);
  } else if (row.IsHot()) {
    colour = ListColour(*list, "itemhottextcolor", colour);
  }
  if (!row.IsEnabled()) colour = row.GetDisabledTextColor();
  int size = list->HasAttribute("itemfont") ? detail::ParseInt(list->GetAttribute("itemfont"), 12)
                                            : row.GetFontSize();
  Align align = row.HasAttribute("align") ? row.GetAlign() : Align::Left;
  Rect textRect{pos.left + kRowTextInset, pos.top, pos.right - kRowTextInset, pos.bottom};
  DrawText(dc, row.GetText(), textRect, size,
           row.IsBold() || detail::ParseBool(list->GetAttribute("itembold")), colour, AlignFlags(align));
}

// What a browser host shows until its first page has painted: the skin's ground and a word that the page
// is on its way, where the browser would show an empty white page.
void PaintLoadingSurface(wxDC& dc, BrowserHost& host) {
  Fill(dc, host.GetPos(), LoadingGround(host));
  const Colour text = host.HasAttribute("textcolor") ? host.GetTextColor() : kLoadingTextColour;
  DrawText(dc, Translate(BrowserHost::kLoadingText), host.GetPos(), host.GetFontSize(), false, text,
           AlignFlags(Align::Center));
}

void PaintControl(wxDC& dc, Control& control, const Rect& dirty, Colour seeThrough);

void PaintChildren(wxDC& dc, Container& container, const Rect& dirty, Colour seeThrough) {
  for (int i = 0; i < container.GetCount(); ++i) PaintControl(dc, *container.GetItemAt(i), dirty, seeThrough);
}

bool Intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Only what meets the area being repainted is drawn; containers are entered whatever their place, since
// one without a place only groups its children.
void PaintControl(wxDC& dc, Control& control, const Rect& dirty, Colour seeThrough) {
  if (!control.IsVisible()) return;
  const Rect& pos = control.GetPos();
  auto* container = dynamic_cast<Container*>(&control);
  if (!container && !Intersects(pos, dirty)) return;

  if (auto* row = dynamic_cast<ListRow*>(&control)) {
    PaintRow(dc, *row, seeThrough);
    return;
  }
  if (auto* browser = dynamic_cast<BrowserHost*>(&control); browser && !browser->PagePainted()) {
    PaintLoadingSurface(dc, *browser);
    return;
  }

  Fill(dc, pos, control.GetBkColor());
  DrawImage(dc, control.GetBkImage(), pos, seeThrough);

  if (auto* progress = dynamic_cast<Progress*>(&control)) {
    // The filled part shows the bar's image as it lies at full width, cut at the value.
    Rect fore = progress->GetForeRect();
    if (!fore.IsEmpty() && !pos.IsEmpty()) {
      wxDCClipper clip(dc, WxRect(fore));
      DrawImage(dc, progress->GetAttribute("foreimage"), pos, seeThrough);
    }
  }

  DrawImage(dc, control.CurrentImage(), pos, seeThrough);

  if (auto* list = dynamic_cast<List*>(&control)) {
    if (!pos.IsEmpty()) {
      wxDCClipper clip(dc, WxRect(pos));
      PaintChildren(dc, *list, dirty, seeThrough);
    }
    return;
  }

  // Buttons centre their text unless the layout says otherwise, as skinned buttons usually do.
  Align align = control.GetAlign();
  if (!control.HasAttribute("align") && dynamic_cast<Button*>(&control)) align = Align::Center;
  DrawText(dc, control.GetText(), pos, control.GetFontSize(), control.IsBold(),
           control.IsEnabled() ? control.GetTextColor() : control.GetDisabledTextColor(), AlignFlags(align));

  if (container) {
    // A placed container clips its children; one without a place only groups them.
    if (container->HasAttribute("pos")) {
      if (!Intersects(pos, dirty)) return;
      wxDCClipper clip(dc, WxRect(pos));
      PaintChildren(dc, *container, dirty, seeThrough);
    } else {
      PaintChildren(dc, *container, dirty, seeThrough);
    }
  }
}

}  // namespace

wxColour ToWx(Colour colour) {
  return wxColour(static_cast<unsigned char>((colour >> 16) & 0xFF),
                  static_cast<unsigned char>((colour >> 8) & 0xFF), static_cast<unsigned char>(colour & 0xFF),
                  static_cast<unsigned char>((colour >> 24) & 0xFF));
}

void PaintWindow(wxDC& dc, Window& window, const Rect& dirty) {
  Rect client = window.GetClientRect();
  PaintManager* manager = window.GetPaintManager();
  Control* root = manager ? manager->GetRoot() : nullptr;
  // Whatever the skin leaves uncovered is black rather than left over from an earlier frame.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawRectangle(WxRect(client));
  if (root) PaintControl(dc, *root, dirty, SeeThroughColour(window));
}

Colour LoadingGround(BrowserHost& host) {
  if ((host.GetBkColor() >> 24) != 0) return host.GetBkColor();
  PaintManager* manager = host.GetManager();
  Control* root = manager ? manager->GetRoot() : nullptr;
  return root ? root->GetBkColor() : 0;
}

Colour SeeThroughColour(Window& window) {
  PaintManager* manager = window.GetPaintManager();
  Control* root = manager ? manager->GetRoot() : nullptr;
  if (!root || !root->HasAttribute("seethrough")) return 0;
  return detail::ParseColour(root->GetAttribute("seethrough"));
}

}  // namespace kit::wxb
