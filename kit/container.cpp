/*
 * Keeps a container's owned children in a vector, bottom to top, and walks them for hit tests,
 * name lookups and visits. Adding wires the child's parent and paint manager; removing destroys
 * the child.
 */
#include <algorithm>

#include "kit/kit.h"

namespace kit {

bool Container::Add(std::unique_ptr<Control> child) {
  if (!child) return false;
  child->SetParent(this);
  child->SetManager(GetManager());
  // Marks the child's area for repaint, which needs the manager set just above.
  child->Invalidate();
  items_.push_back(std::move(child));
  return true;
}

bool Container::Remove(Control* child) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == child; });
  if (it == items_.end()) return false;
  std::unique_ptr<Control> removed = std::move(*it);
  items_.erase(it);
  // Marks the old area for repaint before removed goes out of scope and destroys the child.
  removed->Invalidate();
  return true;
}

void Container::RemoveAll() {
  // Empty the list before the children go, so nothing finds a half-destroyed child through it.
  std::vector<std::unique_ptr<Control>> removed;
  removed.swap(items_);
  Invalidate();
}

Control* Container::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

int Container::GetItemIndex(const Control* child) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == child) return static_cast<int>(i);
  }
  return -1;
}

Control* Container::FindAt(Point p) {
  if (!IsVisible()) return nullptr;
  // A container without a position only groups: it clips nothing and is never found itself.
  bool placed = !GetPos().IsEmpty();
  if (placed && !GetPos().Contains(p)) return nullptr;
  // Last child first, so the topmost one wins where children overlap.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (Control* found = (*it)->FindAt(p)) return found;
  }
  // A point inside a placed container but on no child returns the container itself.
  return placed ? this : nullptr;
}

Control* Container::FindByName(const std::string& name) {
  // Depth-first with parents before children, so the first match in layout order wins.
  if (GetName() == name) return this;
  for (const auto& item : items_) {
    if (Control* found = item->FindByName(name)) return found;
  }
  return nullptr;
}

void Container::ForEach(const std::function<void(Control&)>& f) {
  f(*this);
  for (const auto& item : items_) item->ForEach(f);
}

void Container::SetManager(PaintManager* manager) {
  Control::SetManager(manager);
  for (const auto& item : items_) item->SetManager(manager);
}

}  // namespace kit
