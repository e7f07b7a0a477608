#include "app/output_destination.h"

#include "script/text.h"

namespace medrefs {

int printer_port(std::string_view name) {
  if (name.size() == 5 && name[4] != ':') return 0;
  if (name.size() != 4 && name.size() != 5) return 0;
  if (!text_equal(text_prefix(name, 3), "lpt")) return 0;
  if (name[3] < '1' || name[3] > '3') return 0;
  return name[3] - '0';
}

std::string output_file_name(std::string_view output_name) {
  std::string name = lower_case(output_name.empty() ? "scrn:" : output_name);
  if (text_equal(text_prefix(name, 5), "scrn:") || printer_port(name) != 0) return {};
  return name;
}

std::unique_ptr<Destination> open_output_destination(std::string_view output_name,
                                                     Console& console,
                                                     Destinations& destinations) {
  const std::string name = lower_case(output_name.empty() ? "scrn:" : output_name);
  if (text_equal(text_prefix(name, 5), "scrn:")) return destinations.open_screen();
  // Only the three printer ports skip the existence test. DOS let every name beginning "lpt"
  // skip it, so a file such as lpt_notes.txt was replaced without a question; here any other
  // name is a file like the rest.
  if (const int port = printer_port(name); port != 0) return destinations.open_printer(name, port);
  // An existing empty file counts as new, and is emptied again without a question.
  if (destinations.probe_file(name) != 0) {
    const std::string answer = console.ask_answer("File already exists, replace it (Y/N)");
    if (!text_equal(lower_case(text_prefix(answer, 1)), "y")) return nullptr;
  }
  return destinations.open_file(name);
}

}  // namespace medrefs
