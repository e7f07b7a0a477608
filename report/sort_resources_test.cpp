#include "report/sort_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "script/text.h"

namespace medrefs {
namespace {

// "n001", "n002", ...: numbering order and text order agree.
std::string numbered(std::size_t n) {
  std::string digits = std::to_string(n);
  // g++ 12 warns of an overlapping copy inside std::string that cannot happen
  // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return "n" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
#pragma GCC diagnostic pop
}

ResourceList list_of(std::size_t capacity, const std::vector<std::string>& arrivals) {
  ResourceList list(capacity);
  for (const std::string& name : arrivals) add_resource(list, name);
  return list;
}

// After the sort: every free slot first, then the names ascending, the last in the last slot.
void expect_sorted(const ResourceList& list, std::vector<std::string> names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return text_less(a, b); });
  const std::size_t free_slots = list.capacity() - names.size();
  for (std::size_t n = 1; n <= free_slots; ++n) {
    ASSERT_TRUE(list.slot(n).empty()) << "slot " << n << " holds " << list.slot(n);
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    ASSERT_EQ(list.slot(free_slots + 1 + k), names[k]) << "slot " << free_slots + 1 + k;
  }
}

std::vector<std::string> ascending(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= count; ++n) out.push_back(numbered(n));
  return out;
}

std::vector<std::string> descending(std::size_t count) {
  std::vector<std::string> out = ascending(count);
  std::reverse(out.begin(), out.end());
  return out;
}

// Every second name (the 1st, 3rd, ...) first in ascending order, then the others descending.
// Pushing every upper part keeps more than 25 ranges waiting for this order.
std::vector<std::string> alternating(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= count; n += 2) out.push_back(numbered(n));
  for (std::size_t n = count; n >= 1; --n) {
    if (n % 2 == 0) out.push_back(numbered(n));
  }
  return out;
}

TEST(SortResources, PutsFreeSlotsFirstAndNamesInByteOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    std::size_t capacity;
    Names arrivals;
    Names sorted;  // the last slots afterwards
  };
  const std::string a_nul("a\0", 2);
  const Case cases[] = {
      {kListSlots, {}, {}},
      {kFontSlots, {}, {}},
      {kListSlots, {"only.pcx"}, {"only.pcx"}},
      {kFontSlots, {"only"}, {"only"}},
      {kListSlots, {"b.pcx", "A.PCX", "a.pcx"}, {"A.PCX", "a.pcx", "b.pcx"}},  // capitals first
      {kListSlots, {"first", "Second"}, {"Second", "first"}},
      {kListSlots, {"logo.pcx", "logo"}, {"logo", "logo.pcx"}},  // the shorter first
      {kListSlots, {"a1.pcx", "a.pcx"}, {"a.pcx", "a1.pcx"}},    // "." is below the digits
      {kListSlots, {"\xe9t\xe9", "zebra", a_nul, "a"}, {"a", a_nul, "zebra", "\xe9t\xe9"}},
      {kFontSlots, {"cam50", "cam24"}, {"cam24", "cam50"}},
      {2, {"x"}, {"x"}},
      {1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.arrivals.size()) + " names in " + std::to_string(c.capacity));
    ResourceList list = list_of(c.capacity, c.arrivals);
    sort_resources(list);
    const std::size_t free_slots = c.capacity - c.sorted.size();
    Names tail;
    for (std::size_t n = 1; n <= c.capacity; ++n) {
      if (n <= free_slots) {
        EXPECT_TRUE(list.slot(n).empty()) << "slot " << n;
      } else {
        tail.push_back(list.slot(n));
      }
    }
    EXPECT_EQ(tail, c.sorted);
  }
}

TEST(SortResources, AnyArrivalOrderSorts) {
  std::mt19937 random(1234);
  struct Case {
    const char* order;
    std::size_t capacity;
    std::vector<std::string> arrivals;
  };
  std::vector<Case> cases = {
      {"ascending 999", kListSlots, ascending(999)},
      {"descending 999", kListSlots, descending(999)},
      {"ascending 199", kFontSlots, ascending(199)},
      {"descending 199", kFontSlots, descending(199)},
      {"alternating 300", kListSlots, alternating(300)},
      {"alternating 999", kListSlots, alternating(999)},
      {"alternating 199", kFontSlots, alternating(199)},
  };
  for (std::size_t count : {2u, 17u, 500u, 999u}) {
    std::vector<std::string> shuffled = ascending(count);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    cases.push_back({"shuffled", kListSlots, shuffled});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order) + ", " + std::to_string(c.arrivals.size()) + " names");
    ResourceList list = list_of(c.capacity, c.arrivals);
    sort_resources(list);
    expect_sorted(list, c.arrivals);
  }
}

TEST(SortResources, AlternatingArrivalsKeepMoreThan25RangesWaiting) {
  ResourceList list = list_of(kListSlots, alternating(300));
  EXPECT_GT(sort_resources_counting_waits(list), 25u);
  expect_sorted(list, alternating(300));
}

// The pivot (the middle slot, a half rounded to the even neighbour) and the partition decide how
// many ranges wait; these are the figures of the sort the old reports came from.
TEST(SortResources, RangesWaitingForSortedArrivals) {
  struct Case {
    std::size_t capacity;
    bool descending;
    std::size_t most_waiting;  // over every number of names the list can hold
  };
  const Case cases[] = {
      {kListSlots, false, 17},
      {kListSlots, true, 9},
      {kFontSlots, false, 12},
      {kFontSlots, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) +
                 (c.descending ? " slots, descending" : " slots, ascending"));
    std::size_t most = 0;
    for (std::size_t count = 0; count < c.capacity; ++count) {
      // Filled slot by slot: the same arrangement add_resource leaves, without its searches.
      ResourceList list(c.capacity);
      for (std::size_t k = 1; k <= count; ++k) {
        list.slot(k) = numbered(c.descending ? count + 1 - k : k);
      }
      most = std::max(most, sort_resources_counting_waits(list));
    }
    EXPECT_EQ(most, c.most_waiting);
  }
}

}  // namespace
}  // namespace medrefs
