#include "report/resource_list.h"

#include "script/text.h"

namespace medrefs {

ResourceList::ResourceList(std::size_t capacity) : slots_(capacity) {}

void add_resource(ResourceList& list, std::string_view name) {
  for (std::size_t i = 0; i < list.slots_.size(); ++i) {
    std::string& slot = list.slots_[i];
    // The equality test comes first, so the empty name meets the first free slot as if it were
    // already present and is never stored.
    if (text_equal(slot, name)) return;
    if (slot.empty()) {
      // The last slot stays free: a list of n slots holds n - 1 names.
      if (i + 1 < list.slots_.size()) slot.assign(name);
      return;
    }
  }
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
