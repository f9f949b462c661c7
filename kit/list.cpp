/*
 * Lays out and selects the rows of a list. A List takes only ListRow children and places them as
 * strips of itemHeight_ from its top, shifted up by scrollRow_ rows. SelectItem keeps the index
 * curSel_ in step with each row's selected flag and then sends itemselect with the new and the
 * previous index. A row pressed with the left button selects itself through its list and then
 * sends itemclick; the row's image comes from the list's item image attributes.
 */
#include <algorithm>

#include "kit/core.h"
#include "kit/kit.h"

namespace kit {

// ---- ListRow -------------------------------------------------------------------------------------

List* ListRow::GetList() const {
  // Null when the row is not in a List, and then GetIndex gives -1.
  return dynamic_cast<List*>(GetParent());
}

int ListRow::GetIndex() const {
  List* list = GetList();
  return list ? list->GetItemIndex(this) : -1;
}

std::string ListRow::CurrentImage() const {
  List* list = GetList();
  if (!list) return Control::CurrentImage();
  // Selected wins over hot, and hot over plain; each case falls through when the list lacks its
  // attribute.
  if (selected_ && list->HasAttribute("itemselectedimage")) return list->GetAttribute("itemselectedimage");
  if (IsHot() && list->HasAttribute("itemhotimage")) return list->GetAttribute("itemhotimage");
  if (list->HasAttribute("itemimage")) return list->GetAttribute("itemimage");
  return Control::CurrentImage();
}

void ListRow::HandleEvent(const ControlEvent& event) {
  if (event.type != kEventButtonDown || !IsEnabled()) {
    Control::HandleEvent(event);
    return;
  }
  // The itemselect handler may remove or destroy this row, so nothing of it is touched once it has
  // gone.
  std::weak_ptr<void> alive = Lifetime();
  if (List* list = GetList()) list->SelectItem(GetIndex());
  if (alive.expired()) return;
  if (PaintManager* manager = GetManager()) manager->SendNotify(this, "itemclick");
}

// ---- List ----------------------------------------------------------------------------------------

bool List::Add(std::unique_ptr<Control> row) {
  // A control that is not a ListRow is refused and, since the pointer was passed by value,
  // destroyed.
  if (!dynamic_cast<ListRow*>(row.get())) return false;
  Container::Add(std::move(row));
  LayoutRows();
  return true;
}

bool List::Remove(Control* row) {
  int index = GetItemIndex(row);
  if (index < 0) return false;
  // Keeps the selection on the same row: with the selection at 3, removing row 1 makes it 2, and
  // removing row 3 clears it.
  if (index == curSel_) curSel_ = -1;
  if (index < curSel_) --curSel_;
  Container::Remove(row);
  // Clamps the scroll again for the shorter list and lays the rows out again.
  SetScrollRow(scrollRow_);
  return true;
}

void List::RemoveAll() {
  curSel_ = -1;
  scrollRow_ = 0;
  Container::RemoveAll();
}

bool List::SelectItem(int index) {
  // -1 is allowed and clears the selection; an unchanged index sends no notification.
  if (index < -1 || index >= GetCount()) return false;
  if (index == curSel_) return true;
  int previous = curSel_;
  curSel_ = index;
  for (int i = 0; i < GetCount(); ++i) {
    auto* row = static_cast<ListRow*>(GetItemAt(i));
    if (row->IsSelected() != (i == index)) {
      row->SetSelectedFlag(i == index);
      row->Invalidate();
    }
  }
  if (PaintManager* manager = GetManager()) {
    manager->SendNotify(this, "itemselect", static_cast<WParam>(index), static_cast<LParam>(previous));
  }
  return true;
}

void List::SetScrollRow(int firstRow) {
  // With a height of 100, itemheight 24 and 10 rows, 4 rows fit and the first row shown can be 0
  // to 6; without a row height every row counts as visible and the scroll stays 0.
  int visibleRows = itemHeight_ > 0 ? GetPos().Height() / itemHeight_ : GetCount();
  int last = std::max(0, GetCount() - visibleRows);
  scrollRow_ = std::clamp(firstRow, 0, last);
  LayoutRows();
}

void List::SetPos(const Rect& pos) {
  Container::SetPos(pos);
  LayoutRows();
}

void List::SetAttribute(const std::string& name, const std::string& value) {
  Container::SetAttribute(name, value);
  if (name == "itemheight") {
    // The row height never goes below 1.
    itemHeight_ = std::max(1, detail::ParseInt(value, itemHeight_));
    LayoutRows();
  }
}

Control* List::FindAt(Point p) {
  // Rows scrolled out of the list's rectangle are out of reach.
  if (!IsVisible() || !GetPos().Contains(p)) return nullptr;
  return Container::FindAt(p);
}

void List::HandleEvent(const ControlEvent& event) {
  if (event.type == kEventScrollWheel) {
    // The wheel delta sits in the high word; +240 scrolls two rows towards the top, clamped by
    // SetScrollRow.
    int delta = HighWord(static_cast<LParam>(event.wParam));
    SetScrollRow(scrollRow_ - delta / 120);
    return;
  }
  Container::HandleEvent(event);
}

void List::LayoutRows() {
  Rect pos = GetPos();
  for (int i = 0; i < GetCount(); ++i) {
    // Rows above scrollRow_ get tops above the list; FindAt's rectangle check keeps them from
    // being hit.
    int top = pos.top + (i - scrollRow_) * itemHeight_;
    GetItemAt(i)->SetPos({pos.left, top, pos.right, top + itemHeight_});
  }
  Invalidate();
}

}  // namespace kit
