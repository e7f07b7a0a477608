// medrefs-check's own work: collecting the references of a whole script with their records and
// warnings, and matching names against the files of a large production.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bench/script_corpus.h"
#include "check/name_match.h"
#include "check/references.h"

namespace medrefs::bench {
namespace {

void BM_CollectReferencesTypical(benchmark::State& state) {
  const std::vector<std::string> commands =
      typical_commands(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ReferenceCollector collector;
    for (const std::string& text : commands) collector.read_command(text);
    benchmark::DoNotOptimize(collector.references());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetLabel("per command");
}
BENCHMARK(BM_CollectReferencesTypical)->Arg(1000)->Arg(100000);

// The parts appended one after the other. Building names with operator+ on a literal trips g++
// 12's false overlap warning inside std::string (its bug 105651) at -O3.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// files files in 100 folders, in capitals as DOS left them; every second one a picture.
MediaFiles production(std::size_t files) {
  MediaFiles media;
  media.folders = {"media"};
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name =
        joined({i % 2 == 0 ? "PIC" : "VOICE", std::to_string(i), i % 2 == 0 ? ".PCX" : ".VOC"});
    media.files.push_back({0, joined({"D", std::to_string(i % 100), "/", name}), {1, i + 1}});
  }
  return media;
}

void BM_MatchNames(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  const MediaFiles media = production(files);
  const NameMatcher matcher(media);
  // A name with an extension, one without, one with a folder part, and one that is missing.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 1000; ++i) {
    const std::size_t n = (i * 7919) % files;
    names.push_back(n % 2 == 0 ? joined({"pic", std::to_string(n), ".pcx"})
                               : joined({"voice", std::to_string(n)}));
    names.push_back(joined({"d", std::to_string(n % 100), "\\pic", std::to_string(n), ".pcx"}));
    names.push_back(joined({"gone", std::to_string(n)}));
  }
  const std::vector<std::string> none;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(matcher.match(names[next], none));
    next = next + 1 == names.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("per name");
}
BENCHMARK(BM_MatchNames)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace medrefs::bench
