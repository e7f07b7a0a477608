// The one stream the report is written to. It is opened once per run (the screen, a printer or
// a text file) and closed at the run's end. How a line ends (LF on the screen, CR LF in a file
// or on a printer) is the channel's business. A channel that cannot write throws; the report
// printing neither catches nor reports anything itself.
#ifndef MEDREFS_REPORT_OUTPUT_CHANNEL_H_
#define MEDREFS_REPORT_OUTPUT_CHANNEL_H_

#include <string_view>

namespace medrefs {

class OutputChannel {
 public:
  virtual ~OutputChannel() = default;
  // Writes the text where the line stands, without ending the line.
  virtual void write_text(std::string_view text) = 0;
  // Ends the current line.
  virtual void end_line() = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_REPORT_OUTPUT_CHANNEL_H_
