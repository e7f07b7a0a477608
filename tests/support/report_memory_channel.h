// An output channel that keeps what is written in memory, "\n" standing for each line end.
#ifndef MEDREFS_TESTS_SUPPORT_REPORT_MEMORY_CHANNEL_H_
#define MEDREFS_TESTS_SUPPORT_REPORT_MEMORY_CHANNEL_H_

#include <string>
#include <string_view>
#include <vector>

#include "report/output_channel.h"

namespace medrefs {

class MemoryChannel : public OutputChannel {
 public:
  void write_text(std::string_view text) override { bytes_.append(text); }
  void end_line() override { bytes_.push_back('\n'); }

  // Everything written so far, each line end as "\n".
  const std::string& bytes() const { return bytes_; }
  // The ended lines, without their "\n"; a last line that was not ended is included too.
  std::vector<std::string> lines() const;

 private:
  std::string bytes_;
};

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_REPORT_MEMORY_CHANNEL_H_
