#include "report/resource_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "script/analyse_command.h"
#include "script/variable_table.h"
#include "tests/support/worked_script.h"

namespace medrefs {
namespace {

std::string numbered(std::size_t n) { return "file" + std::to_string(n) + ".pcx"; }

// The stored names, slot 1 upward, up to the first free slot.
std::vector<std::string> names(const ResourceList& list) {
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= list.capacity() && !list.slot(n).empty(); ++n) {
    out.push_back(list.slot(n));
  }
  return out;
}

TEST(AddResource, KeepsDistinctExactNamesInArrivalOrder) {
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {{"logo.pcx", "logo.pcx"}, {"logo.pcx"}},
      {{"logo.pcx", "LOGO.PCX"}, {"logo.pcx", "LOGO.PCX"}},
      {{"logo.pcx", "logo.pcx "}, {"logo.pcx", "logo.pcx "}},
      {{"b.pcx", "a.pcx", "b.pcx"}, {"b.pcx", "a.pcx"}},
      {{""}, {}},
      {{"a", "", "b", ""}, {"a", "b"}},
      {{std::string("a\0b", 3), "a"}, {std::string("a\0b", 3), "a"}},
  };
  for (const Case& c : cases) {
    ResourceList list(kListSlots);
    std::string trace;
    for (const std::string& name : c.added) {
      add_resource(list, name);
      trace += "[" + name + "]";
    }
    SCOPED_TRACE("added " + trace);
    EXPECT_EQ(names(list), c.stored);
  }
}

class FullListTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullListTest, TheLastSlotStaysFree) {
  const std::size_t capacity = GetParam();
  ResourceList list(capacity);
  for (std::size_t n = 1; n <= capacity; ++n) add_resource(list, numbered(n));
  ASSERT_EQ(names(list).size(), capacity - 1);
  EXPECT_EQ(list.slot(capacity - 1), numbered(capacity - 1));
  EXPECT_TRUE(list.slot(capacity).empty());

  // A stored name is still recognised, the dropped one is dropped again, and so is a new one.
  for (int round = 0; round < 3; ++round) {
    add_resource(list, numbered(1));
    add_resource(list, numbered(capacity));
    add_resource(list, "new.pcx");
    add_resource(list, "");
  }
  EXPECT_EQ(names(list).size(), capacity - 1);
  EXPECT_TRUE(list.slot(capacity).empty());
}

INSTANTIATE_TEST_SUITE_P(PicturesAndFonts, FullListTest, ::testing::Values(kListSlots, kFontSlots));

TEST(ResourceLists, RouteEachKindToItsList) {
  ResourceLists lists;
  EXPECT_EQ(lists.pictures.capacity(), 1000u);
  EXPECT_EQ(lists.fonts.capacity(), 200u);
  ResourceSink& sink = lists;
  sink.add_resource(ResourceKind::kPicture, "p");
  sink.add_resource(ResourceKind::kAnimation, "a");
  sink.add_resource(ResourceKind::kFont, "f");
  sink.add_resource(ResourceKind::kSpeech, "s");
  sink.add_resource(ResourceKind::kSpeech, "");
  EXPECT_EQ(names(lists.pictures), std::vector<std::string>{"p"});
  EXPECT_EQ(names(lists.animations), std::vector<std::string>{"a"});
  EXPECT_EQ(names(lists.fonts), std::vector<std::string>{"f"});
  EXPECT_EQ(names(lists.speech), std::vector<std::string>{"s"});
}

TEST(ResourceLists, CollectTheWorkedScript) {
  VariableTable variables;
  ResourceLists lists;
  for (const std::string& command : kWorkedScript) {
    std::string text(command);
    text.resize(100, ' ');
    analyse_command(text, variables, lists);
  }
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(lists.pictures), (Names{"pict1.pcx", "picvar.pcx", "UnDetermined"}));
  EXPECT_EQ(names(lists.animations), (Names{"myfli", "varfli"}));
  EXPECT_EQ(names(lists.fonts), (Names{"cam50"}));
  EXPECT_EQ(names(lists.speech), (Names{"first", "Second", "spvar"}));
  EXPECT_EQ(lookup_variable(variables, "count"), "");
  EXPECT_TRUE(variables.row(6).name.empty());
}

// The list answers by an index; these are the rules it must keep, slot by slot from slot 1.
void add_slot_by_slot(std::vector<std::string>& slots, const std::string& name) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == name) return;
    if (slots[i].empty()) {
      if (i + 1 < slots.size()) slots[i] = name;
      return;
    }
  }
}

TEST(ResourceListRules, AgreeWithTheSlotBySlotSearchThroughOverflow) {
  for (std::size_t capacity : {kListSlots, kFontSlots, std::size_t{5}, std::size_t{1}}) {
    std::vector<std::string> pool = {"", "a", "A", "a ", std::string("a\0", 2)};
    for (std::size_t n = 1; n <= capacity + 40; ++n) pool.push_back(numbered(n));
    std::mt19937 random(static_cast<unsigned>(capacity));
    ResourceList list(capacity);
    std::vector<std::string> model(capacity);
    for (std::size_t step = 0; step < 6 * capacity + 50; ++step) {
      const std::string& name = pool[random() % std::min(pool.size(), step / 2 + 6)];
      add_resource(list, name);
      add_slot_by_slot(model, name);
      const ResourceList& seen = list;
      for (std::size_t n = 1; n <= capacity; ++n) {
        ASSERT_EQ(seen.slot(n), model[n - 1])
            << "capacity " << capacity << ", step " << step << " added [" << name << "], slot "
            << n;
      }
    }
  }
}

TEST(ResourceListRules, SlotsRearrangedFromOutsideAreSearchedFromSlotOne) {
  // The sort leaves the free slots in front: the search from slot 1 stops at once, so a name
  // already stored further on is stored again. Nothing adds after the sort in a run; this
  // keeps the list's answer the same as the search's whatever was done to its slots.
  ResourceList list(5);
  add_resource(list, "b.pcx");
  add_resource(list, "a.pcx");
  list.slot(4) = "a.pcx";
  list.slot(5) = "b.pcx";
  list.slot(1).clear();
  list.slot(2).clear();
  add_resource(list, "a.pcx");
  add_resource(list, "c.pcx");
  const ResourceList& seen = list;
  const std::vector<std::string> expected = {"a.pcx", "c.pcx", "", "a.pcx", "b.pcx"};
  for (std::size_t n = 1; n <= 5; ++n) EXPECT_EQ(seen.slot(n), expected[n - 1]) << "slot " << n;
}

TEST(ResourceListRules, AListHoldsTheNamesItStoredAndNoneItDropped) {
  ResourceList list(3);
  add_resource(list, "a.pcx");
  add_resource(list, "b.pcx");
  add_resource(list, "c.pcx");  // the last slot stays free: dropped
  add_resource(list, "");
  EXPECT_TRUE(holds_resource(list, "a.pcx"));
  EXPECT_TRUE(holds_resource(list, "b.pcx"));
  EXPECT_FALSE(holds_resource(list, "c.pcx"));
  EXPECT_FALSE(holds_resource(list, "A.PCX"));
  EXPECT_FALSE(holds_resource(list, ""));
  // The same answers once the slots were rearranged from outside, as the sort does.
  list.slot(3) = "b.pcx";
  list.slot(2) = "a.pcx";
  list.slot(1).clear();
  EXPECT_TRUE(holds_resource(list, "a.pcx"));
  EXPECT_TRUE(holds_resource(list, "b.pcx"));
  EXPECT_FALSE(holds_resource(list, "c.pcx"));
  EXPECT_FALSE(holds_resource(list, ""));
}

}  // namespace
}  // namespace medrefs
