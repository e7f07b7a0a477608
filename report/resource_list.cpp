#include "report/resource_list.h"

#include "script/text.h"

namespace medrefs {

namespace {

// The search from slot 1: the equality test comes first, so the empty name meets the first
// free slot as if it were already present and is never stored.
void add_by_search(std::vector<std::string>& slots, std::string_view name) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::string& slot = slots[i];
    if (text_equal(slot, name)) return;
    if (slot.empty()) {
      // The last slot stays free: a list of n slots holds n - 1 names.
      if (i + 1 < slots.size()) slot.assign(name);
      return;
    }
  }
}

}  // namespace

ResourceList::ResourceList(std::size_t capacity) : slots_(capacity), stored_(capacity) {}

bool ResourceList::stores(std::string_view name) const {
  return stored_.find(name, [this](std::size_t slot) -> std::string_view { return slots_[slot]; }) !=
         TextIndex::kNone;
}

// While the slots are as add_resource left them, the search from slot 1 would stop at a slot
// holding the name exactly when the index holds it, and otherwise at slot used_ + 1; the index
// gives the same outcome without the search.
void add_resource(ResourceList& list, std::string_view name) {
  if (!list.indexed_) {
    add_by_search(list.slots_, name);
    return;
  }
  if (name.empty() || list.stores(name)) return;
  if (list.used_ + 1 >= list.slots_.size()) return;
  std::string& free_slot = list.slots_[list.used_];
  free_slot.assign(name);
  list.stored_.add(name, list.used_);
  ++list.used_;
}

bool holds_resource(const ResourceList& list, std::string_view name) {
  if (name.empty()) return false;
  if (list.indexed_) return list.stores(name);
  for (const std::string& slot : list.slots_) {
    if (text_equal(slot, name)) return true;
  }
  return false;
}

void ResourceLists::add_resource(ResourceKind kind, std::string_view name) {
  switch (kind) {
    case ResourceKind::kPicture:
      medrefs::add_resource(pictures, name);
      break;
    case ResourceKind::kAnimation:
      medrefs::add_resource(animations, name);
      break;
    case ResourceKind::kFont:
      medrefs::add_resource(fonts, name);
      break;
    case ResourceKind::kSpeech:
      medrefs::add_resource(speech, name);
      break;
  }
}

}  // namespace medrefs
