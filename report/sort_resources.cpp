#include "report/sort_resources.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "script/text.h"

namespace medrefs {

namespace {

using Slot = std::ptrdiff_t;  // slot numbers from 1; j may fall to first - 1

struct Range {
  Slot first;
  Slot last;
};

// (first + last) / 2 rounded to the nearest whole number, a half going to the even neighbour:
// 1 and 1000 give 500, 3 and 4 give 4. The pivot choice decides the exchanges, so it is kept.
Slot middle_slot(Slot first, Slot last) {
  const Slot sum = first + last;
  const Slot lower = sum / 2;
  if (sum % 2 == 0) return lower;
  return lower % 2 == 0 ? lower : lower + 1;
}

class Sorter {
 public:
  explicit Sorter(ResourceList& list) : list_(list) {}

  // Returns the most ranges that waited at one time.
  std::size_t run() {
    Range range{1, static_cast<Slot>(list_.capacity())};
    // The upper part always waits and the lower part always goes on, whatever their sizes, so
    // some arrival orders keep more than 25 ranges waiting: the stack grows as needed.
    std::vector<Range> waiting;
    waiting.reserve(25);
    std::size_t most_waiting = 0;
    for (;;) {
      const auto [i, j] = partition(range);
      if (i < range.last) {
        waiting.push_back({i, range.last});
        most_waiting = std::max(most_waiting, waiting.size());
      }
      range.last = j;
      if (range.first < range.last) continue;
      if (waiting.empty()) return most_waiting;
      range = waiting.back();
      waiting.pop_back();
    }
  }

 private:
  std::string& at(Slot number) { return list_.slot(static_cast<std::size_t>(number)); }

  // Both scans stop at a text equal to the pivot, so a run of equal texts (the free slots) is
  // split near its middle instead of being passed over.
  std::pair<Slot, Slot> partition(Range range) {
    const std::string pivot = at(middle_slot(range.first, range.last));
    Slot i = range.first;
    Slot j = range.last;
    for (;;) {
      while (text_less(at(i), pivot)) ++i;
      while (text_less(pivot, at(j))) --j;
      if (j < i) break;
      if (j > i) std::swap(at(i), at(j));
      ++i;
      --j;
      if (j < i) break;
    }
    return {i, j};
  }

  ResourceList& list_;
};

}  // namespace

void sort_resources(ResourceList& list) { sort_resources_counting_waits(list); }

std::size_t sort_resources_counting_waits(ResourceList& list) {
  if (list.capacity() == 0) return 0;
  return Sorter(list).run();
}

}  // namespace medrefs
