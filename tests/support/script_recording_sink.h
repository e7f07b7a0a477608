// A resource sink that keeps every name handed to it, in order, the empty name included.
#ifndef MEDREFS_TESTS_SUPPORT_SCRIPT_RECORDING_SINK_H_
#define MEDREFS_TESTS_SUPPORT_SCRIPT_RECORDING_SINK_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/analyse_command.h"

namespace medrefs {

class RecordingSink : public ResourceSink {
 public:
  using Call = std::pair<ResourceKind, std::string>;
  void add_resource(ResourceKind kind, std::string_view name) override {
    calls_.emplace_back(kind, std::string(name));
  }
  const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
};

// "picture", "animation", "font" or "speech", for readable failures.
const char* kind_name(ResourceKind kind);
void PrintTo(ResourceKind kind, std::ostream* out);

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_SCRIPT_RECORDING_SINK_H_
