#ifndef MEDREFS_REPORT_REPORT_PRINTING_H_
#define MEDREFS_REPORT_REPORT_PRINTING_H_

#include <string_view>

#include "report/output_channel.h"
#include "report/resource_list.h"

namespace medrefs {

// Sorts the list and writes one section to the channel: the title, the names in lines, the
// count line and an empty line.
void print_resource_report(ResourceList& list, std::string_view title, OutputChannel& channel);

// The four sections, in the report's order: pictures, animations, fonts, speech.
void print_report(ResourceLists& lists, OutputChannel& channel);

}  // namespace medrefs

#endif  // MEDREFS_REPORT_REPORT_PRINTING_H_
