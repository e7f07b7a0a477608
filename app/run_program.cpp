/*
 * Takes a run from the names to the finished report: it gets the data base and output names from
 * the command tail or by asking, opens the output, scans the data base into the tables and prints
 * what was gathered. run_stages does the work and returns early when no data base is named or the
 * user declines; run_program turns a break, a system failure and exhausted memory into a message
 * and an exit code.
 */
#include "app/run_program.h"

#include <memory>
#include <new>
#include <string>

#include "app/command_tail.h"
#include "app/failure.h"
#include "report/report_printing.h"
#include "report/resource_list.h"
#include "script/analyse_command.h"
#include "script/variable_table.h"

namespace medrefs {
namespace {

constexpr std::string_view kHelpText[] = {
    "This program scans an Orvane data base and reports",
    "the pictures, animations, fonts and speech files used.",
    "Usage - medrefs <database> <outfile>",
    "or simply type medrefs to be prompted.",
    "Press return now to end, or type a data base name",
    "and press return.",
    "",
};

// "it's" is what users of the old tool have always read here.
constexpr std::string_view kOutputLines[] = {
    "To output to the printer type LPT1:",
    "To use the screen, just press return.",
    "To use a file, enter it's name and press return.",
    "",
};

template <std::size_t N>
void show_lines(Console& console, const std::string_view (&lines)[N]) {
  for (std::string_view line : lines) console.show_line(line);
}

// The stages of a run in order; stage names what is under way, for a report of exhausted memory.
int run_stages(std::string_view command_tail, Console& console, Destinations& destinations,
               RecordManagerCall& record_manager, std::string& stage) {
  stage = "while setting up the tables";
  auto variables = std::make_unique<VariableTable>();
  auto lists = std::make_unique<ResourceLists>();
  stage = "while asking for the names";
  console.clear_screen();
  CommandNames names;
  // An answer to the prompt is taken whole as the data base name; only a command tail is split
  // into two names.
  if (command_tail.empty()) {
    names.database_name = console.ask_answer("Data base scan");
  } else {
    names = split_command_tail(command_tail);
  }
  // Also reached when a command tail gives no data base name. An empty answer here ends the run.
  if (names.database_name.empty()) {
    show_lines(console, kHelpText);
    names.database_name = console.ask_answer("Data Base to Scan");
  }
  if (names.database_name.empty()) return kExitOrderly;
  // An empty answer stays empty, which open_output_destination takes as the screen.
  if (names.output_name.empty()) {
    show_lines(console, kOutputLines);
    names.output_name = console.ask_answer("Output file name");
  }

  stage = "while opening the output";
  // Opening the output empties it: were it the data base, the scan would find nothing and the
  // user's data would be gone.
  const std::string database_file = normalise_database_name(names.database_name);
  const std::string output_file = output_file_name(names.output_name);
  // output_file is empty for the screen and the printers, which need no comparison.
  if (!output_file.empty() && destinations.same_file(output_file, database_file)) {
    console.show_line("\"" + database_file +
                      "\" is the data base to scan: the report is not written over it.");
    return kExitFailure;
  }
  std::unique_ptr<Destination> channel =
      open_output_destination(names.output_name, console, destinations);
  if (!channel) return kExitOrderly;
  console.clear_screen();

  stage = "while scanning the data base";
  const bool scanned =
      scan_database(names.database_name, record_manager, console,
                    [&](std::string_view text) { analyse_command(text, *variables, *lists); });
  // When the scan gives false there is no report, but the channel is still closed and the run
  // counts as orderly.
  if (scanned) {
    console.clear_screen();
    stage = "while printing the report";
    print_report(*lists, *channel);
  }
  stage = "while closing the output";
  // Closed explicitly because the destructor reports nothing: what is still held goes out here,
  // and a failure to write it must reach the user.
  channel->close();
  return kExitOrderly;
}

void show_failure(Console& console, int error_number, std::string_view where) {
  console.show_failure(failure_report(error_number, where));
  console.hold_for_key();
}

}  // namespace

int run_program(std::string_view command_tail, Console& console, Destinations& destinations,
                RecordManagerCall& record_manager) {
  // Lives outside the try block so that the handler can read it after run_stages is unwound. That
  // unwinding destroys an open channel first, so what it can still write goes out before the
  // message is shown.
  std::string stage;
  try {
    return run_stages(command_tail, console, destinations, record_manager, stage);
  } catch (const BreakRequested&) {
    console.show_line("*Break*");
    console.hold_for_key();
    return kExitOrderly;
  } catch (const SystemFailure& failure) {
    show_failure(console, failure.error_number(), failure.where());
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    show_failure(console, kErrorOutOfMemory, stage);
    return kExitFailure;
  }
}

}  // namespace medrefs
