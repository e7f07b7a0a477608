// The whole run of medrefs, from the command tail to the exit status.
#ifndef MEDREFS_APP_RUN_PROGRAM_H_
#define MEDREFS_APP_RUN_PROGRAM_H_

#include <string_view>

#include "app/console.h"
#include "app/output_destination.h"
#include "db/record_manager_call.h"

namespace medrefs {

constexpr int kExitOrderly = 0;
constexpr int kExitFailure = 255;

// Takes the data base name and the output name from command_tail (see command_tail.h) or asks
// for them, opens the output destination, scans the data base through record_manager and
// prints the four report sections, clearing the screen at the start, after the destination is
// open and after the scan. Returns kExitOrderly at the end and at every orderly early end (no
// data base name, a replacement declined, a data base that cannot be opened, Ctrl-C while a
// question waits, which shows "*Break*"). A failure of the system underneath (SystemFailure, or
// memory exhausted) is reported on the console and gives kExitFailure; so does an output file
// that is the data base itself, refused with a line naming it before either file is touched.
int run_program(std::string_view command_tail, Console& console, Destinations& destinations,
                RecordManagerCall& record_manager);

}  // namespace medrefs

#endif  // MEDREFS_APP_RUN_PROGRAM_H_
