// The analysis of one command, and the searches of the variable table at their longest.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bench/script_corpus.h"
#include "report/resource_list.h"
#include "script/analyse_command.h"
#include "script/variable_table.h"

namespace medrefs::bench {
namespace {

// 64 scenes: after one pass every file name of the typical script has arrived once, so the
// timed passes see the lists as a long run sees them.
constexpr std::size_t kTypicalCycle = 64 * 40;

void run_commands(benchmark::State& state, const std::vector<std::string>& warm_up,
                  const std::vector<std::string>& timed) {
  VariableTable variables;
  ResourceLists lists;
  for (const std::string& text : warm_up) analyse_command(text, variables, lists);
  std::size_t next = 0;
  for (auto _ : state) {
    analyse_command(timed[next], variables, lists);
    next = next + 1 == timed.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("per command");
}

void BM_AnalyseCommandTypical(benchmark::State& state) {
  const std::vector<std::string> commands = typical_commands(kTypicalCycle);
  run_commands(state, commands, commands);
}
BENCHMARK(BM_AnalyseCommandTypical);

void BM_AnalyseCommandWorstCase(benchmark::State& state) {
  const std::size_t setup = worst_case_setup_lines();
  const std::vector<std::string> all = worst_case_commands(setup + 7);
  const std::vector<std::string> warm_up(all.begin(), all.begin() + static_cast<long>(setup));
  const std::vector<std::string> repeated(all.begin() + static_cast<long>(setup), all.end());
  run_commands(state, warm_up, repeated);
}
BENCHMARK(BM_AnalyseCommandWorstCase);

// A table holding 999 variables, as the worst case leaves it.
VariableTable full_table() {
  VariableTable table;
  ResourceLists lists;
  for (std::size_t i = 0; i < 999; ++i) {
    analyse_command(command_text(worst_case_line(i)), table, lists);
  }
  return table;
}

void BM_LookupVariable(benchmark::State& state) {
  const VariableTable table = full_table();
  // 0: the last row; 1: a name that is not there; 2: the empty name, which meets row 1000.
  const std::string names[] = {worst_case_last_variable(), "worst_variable_x00", ""};
  const std::string& name = names[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(lookup_variable(table, name));
}
BENCHMARK(BM_LookupVariable)->ArgName("last_missing_empty")->DenseRange(0, 2);

void BM_SetVariable(benchmark::State& state) {
  VariableTable table = full_table();
  // 0: a new value for the last row; 1: a 1000th name, dropped.
  const std::string names[] = {worst_case_last_variable(), "worst_variable_x00"};
  const std::string& name = names[state.range(0)];
  for (auto _ : state) {
    set_variable(table, name, "worst_picture_999.pcx");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetVariable)->ArgName("last_dropped")->DenseRange(0, 1);

}  // namespace
}  // namespace medrefs::bench
