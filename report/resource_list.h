// A fixed number of slots holding distinct file names in their order of first arrival; the empty
// text marks a free slot. The last slot is never filled, so a list of 1000 slots holds 999 names.
#ifndef MEDREFS_REPORT_RESOURCE_LIST_H_
#define MEDREFS_REPORT_RESOURCE_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/analyse_command.h"
#include "script/text_index.h"

namespace medrefs {

constexpr std::size_t kListSlots = 1000;
constexpr std::size_t kFontSlots = 200;

class ResourceList {
 public:
  explicit ResourceList(std::size_t capacity);
  std::size_t capacity() const { return slots_.size(); }
  // Slots numbered from 1 to capacity().
  const std::string& slot(std::size_t number) const { return slots_[number - 1]; }
  // Writing a slot from outside (the sort does) may break the arrangement the index relies on,
  // so from then on add_resource searches the slots one by one from slot 1.
  std::string& slot(std::size_t number) {
    indexed_ = false;
    return slots_[number - 1];
  }

 private:
  friend void add_resource(ResourceList& list, std::string_view name);
  friend bool holds_resource(const ResourceList& list, std::string_view name);
  std::vector<std::string> slots_;
  // While indexed_ holds, only add_resource has written the slots: slots 1 to used_ hold the
  // names in stored_, every later slot is free.
  bool indexed_ = true;
  std::size_t used_ = 0;
  TextIndex stored_;
  bool stores(std::string_view name) const;
};

// Stores a copy of name in the first free slot unless an equal name is already there, the name
// is empty, or the first free slot is the last one. Reports nothing.
void add_resource(ResourceList& list, std::string_view name);

// True when a slot holds name, as the report would list it. Never for the empty name.
bool holds_resource(const ResourceList& list, std::string_view name);

// The four lists of a run, created once at its start and never cleared.
struct ResourceLists : ResourceSink {
  ResourceList pictures{kListSlots};
  ResourceList animations{kListSlots};
  ResourceList fonts{kFontSlots};
  ResourceList speech{kListSlots};
  void add_resource(ResourceKind kind, std::string_view name) override;
};

}  // namespace medrefs

#endif  // MEDREFS_REPORT_RESOURCE_LIST_H_
