/*
 * Passes report text to write_all and turns its error number into a SystemFailure naming the
 * stage.
 */
#include "app/screen_channel.h"

#include "app/failure.h"
#include "app/posix_io.h"

namespace medrefs {

void ScreenChannel::write_text(std::string_view text) {
  const int error = write_all(fd_, text);
  if (error != 0) throw_system_failure(error, "while writing the report to the screen");
}

}  // namespace medrefs
