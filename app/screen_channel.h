// The screen as an output channel: the report written to the standard output, lines ending with
// a line feed.
#ifndef MEDREFS_APP_SCREEN_CHANNEL_H_
#define MEDREFS_APP_SCREEN_CHANNEL_H_

#include <string_view>

#include "app/output_destination.h"

namespace medrefs {

// Writes straight through to fd, which it does not own. A write that fails throws
// SystemFailure (the process ignores SIGPIPE, so a closed pipe fails the write too).
class ScreenChannel : public Destination {
 public:
  explicit ScreenChannel(int fd) : fd_(fd) {}
  void write_text(std::string_view text) override;
  void end_line() override { write_text("\n"); }
  void close() override {}

 private:
  int fd_;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_SCREEN_CHANNEL_H_
