// The searches of a resource list at their longest, and the sort of full and empty lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "report/resource_list.h"
#include "report/sort_resources.h"

namespace medrefs::bench {
namespace {

// Names of one length, so every comparison of a search reads a name to its end.
std::string numbered(std::size_t n) {
  std::string digits = std::to_string(n);
  return "picture_" + std::string(4 - digits.size(), '0') + digits + ".pcx";
}

ResourceList list_holding(std::size_t capacity, std::size_t names) {
  ResourceList list(capacity);
  for (std::size_t n = 1; n <= names; ++n) add_resource(list, numbered(n));
  return list;
}

// Argument: the list's capacity (1000, or 200 as fonts). The list holds capacity - 2 names
// and gets the name in its last used slot, found after a comparison with every other one.
void BM_AddResourceFoundLast(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  ResourceList list = list_holding(capacity, capacity - 2);
  const std::string name = numbered(capacity - 2);
  for (auto _ : state) {
    add_resource(list, name);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AddResourceFoundLast)->Arg(1000)->Arg(200);

// The empty name meets the first free slot after capacity - 2 names, and is not stored.
void BM_AddResourceEmptyName(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  ResourceList list = list_holding(capacity, capacity - 2);
  for (auto _ : state) {
    add_resource(list, "");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AddResourceEmptyName)->Arg(1000)->Arg(200);

// A full list (capacity - 1 names) gets a new name: searched for, then dropped.
void BM_AddResourceDropped(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  ResourceList list = list_holding(capacity, capacity - 1);
  const std::string name = numbered(capacity + 1);
  for (auto _ : state) {
    add_resource(list, name);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AddResourceDropped)->Arg(1000)->Arg(200);

enum Arrival { kEmpty, kAscending, kDescending, kShuffled };

// Arguments: the capacity, and the order in which capacity - 1 names arrived (or none).
void BM_SortResources(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const auto arrival = static_cast<Arrival>(state.range(1));
  std::vector<std::size_t> order;
  if (arrival != kEmpty) {
    for (std::size_t n = 1; n < capacity; ++n) order.push_back(n);
  }
  if (arrival == kDescending) std::reverse(order.begin(), order.end());
  if (arrival == kShuffled) std::shuffle(order.begin(), order.end(), std::mt19937(5));
  ResourceList unsorted(capacity);
  for (std::size_t n : order) add_resource(unsorted, numbered(n));
  for (auto _ : state) {
    state.PauseTiming();
    ResourceList list = unsorted;
    state.ResumeTiming();
    sort_resources(list);
    benchmark::DoNotOptimize(list.slot(capacity));
  }
}
BENCHMARK(BM_SortResources)
    ->ArgNames({"slots", "empty_asc_desc_shuffled"})
    ->ArgsProduct({{1000, 200}, {kEmpty, kAscending, kDescending, kShuffled}});

}  // namespace
}  // namespace medrefs::bench
