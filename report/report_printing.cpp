#include "report/report_printing.h"

#include <string>

#include "report/sort_resources.h"
#include "script/text.h"

namespace medrefs {

namespace {

// The counter starts at 1 but restarts at the name's length plus 1 after a break, so the first
// line holds at most 77 characters and every later one 78. Old reports have exactly this shape.
constexpr std::size_t kBreakColumn = 79;

}  // namespace

void print_resource_report(ResourceList& list, std::string_view title, OutputChannel& channel) {
  std::size_t column = 1;
  sort_resources(list);
  channel.write_text(title);
  channel.end_line();
  std::size_t count = 0;
  for (std::size_t number = 1; number <= list.capacity(); ++number) {
    const std::string& name = list.slot(number);
    if (name.empty()) continue;
    column += name.size() + 1;
    if (column >= kBreakColumn) {
      channel.end_line();
      column = name.size() + 1;
    }
    channel.write_text(name);
    channel.write_text(" ");
    ++count;
  }
  channel.end_line();
  channel.write_text(format_number(static_cast<long>(count)));
  channel.write_text("files.");
  channel.end_line();
  channel.end_line();
}

void print_report(ResourceLists& lists, OutputChannel& channel) {
  print_resource_report(lists.pictures, "Pictures:", channel);
  print_resource_report(lists.animations, "Animations:", channel);
  print_resource_report(lists.fonts, "Fonts:", channel);
  print_resource_report(lists.speech, "Speech:", channel);
}

}  // namespace medrefs
