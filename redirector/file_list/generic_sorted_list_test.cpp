/*
 * Tests the sorted list with records keyed by an int: lookup, the duplicates modes, descending
 * order, capacity steps, order checks in SetItem, the set operations of Assign, and re-sorting on
 * a new comparison. ListOf builds a list by adding keys one at a time, Keys reads its order back,
 * and ErrorOf turns a thrown list error into its message, or "no error" when nothing is thrown.
 */
#include "redirector/file_list/generic_sorted_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnlode {
namespace {

struct Rec {
  int Key = 0;
  std::string Value;
  bool operator==(const Rec&) const = default;
};

// Compares Key alone, so records with equal keys but different values count as the same key.
int ByKey(const Rec& a, const Rec& b) { return a.Key < b.Key ? -1 : a.Key > b.Key ? 1 : 0; }

std::vector<int> Keys(const TGenericSortedList<Rec>& list) {
  std::vector<int> keys;
  for (const Rec& r : list) keys.push_back(r.Key);
  return keys;
}

TGenericSortedList<Rec> ListOf(std::vector<int> keys, int duplicates = dupError) {
  TGenericSortedList<Rec> list(ByKey, duplicates);
  for (int k : keys) list.Add({k, "v" + std::to_string(k)});
  return list;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EGenericSortedListError& error) {
    return error.what();
  }
  return "no error";
}

TEST(GenericSortedList, KeepsRecordsSortedAndFindsThem) {
  auto list = ListOf({5, 1, 9, 3});
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 3, 5, 9}));
  int index;
  EXPECT_TRUE(list.Search({5, ""}, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Search({4, ""}, index));
  EXPECT_EQ(index, 2);  // where 4 would go
  EXPECT_EQ(list.IndexOf({10, ""}), -1);

  // Find overwrites its argument: the stored Value replaces "ignored", and on a miss the whole
  // record becomes Rec{}.
  Rec probe{3, "ignored"};
  EXPECT_TRUE(list.Find(probe));
  EXPECT_EQ(probe.Value, "v3");
  probe = {4, "stays?"};
  EXPECT_FALSE(list.Find(probe));
  EXPECT_EQ(probe, Rec{});

  Rec extracted;
  EXPECT_TRUE(list.Extract({9, ""}, extracted));
  EXPECT_EQ(extracted.Value, "v9");
  EXPECT_FALSE(list.Extract({9, ""}, extracted));
  EXPECT_EQ(extracted, Rec{});
  EXPECT_EQ(list.Remove({1, ""}), 0);
  EXPECT_EQ(list.Remove({1, ""}), -1);
  EXPECT_EQ(Keys(list), (std::vector<int>{3, 5}));
}

TEST(GenericSortedList, DuplicatesAreIgnoredReplacedOrRefused) {
  auto ignore = ListOf({1, 2}, dupIgnore);
  EXPECT_EQ(ignore.Add({2, "new"}), 1);
  EXPECT_EQ(ignore.GetItem(1).Value, "v2");
  auto replace = ListOf({1, 2}, dupReplace);
  replace.Add({2, "new"});
  EXPECT_EQ(replace.GetItem(1).Value, "new");
  auto refuse = ListOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // Key 11 already sits at index 10, which the message shows in hexadecimal as A.
  EXPECT_EQ(ErrorOf([&] { refuse.Add({11, ""}); }), "List does not allow duplicates ($0A)");
  // A refused add leaves the count unchanged.
  EXPECT_EQ(refuse.Count(), 11);
}

TEST(GenericSortedList, DescendingInvertsTheOrder) {
  TGenericSortedList<Rec> list(ByKey, dupError, true);
  for (int k : {2, 7, 4}) list.Add({k, ""});
  EXPECT_EQ(Keys(list), (std::vector<int>{7, 4, 2}));
  EXPECT_EQ(list.IndexOf({4, ""}), 1);
  list.SetDescending(false);
  EXPECT_EQ(Keys(list), (std::vector<int>{2, 4, 7}));
}

TEST(GenericSortedList, CapacityGrowsByTheStatedSteps) {
  TGenericSortedList<Rec> list(ByKey);
  std::vector<int> capacities;
  for (int k = 0; k < 100; ++k) {
    list.Add({k, ""});
    if (capacities.empty() || capacities.back() != list.Capacity())
      capacities.push_back(list.Capacity());
  }
  // Starting from 0: +4 gives 4, 8 and 12; +16 while Cap is 9 to 64 gives 28 to 76; then a quarter
  // is added, 76 + 19 = 95 and 95 + 23 = 118.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // 99 is below the 100 records held, so it is refused.
  EXPECT_EQ(ErrorOf([&] { list.SetCapacity(99); }), "List capacity out of bounds (99)");
}

TEST(GenericSortedList, SetItemKeepsTheOrder) {
  auto list = ListOf({10, 20, 30});
  list.SetItem(1, {25, "moved"});
  EXPECT_EQ(list.GetItem(1).Value, "moved");
  // 35 would sort after the next record, 30.
  EXPECT_EQ(ErrorOf([&] { list.SetItem(1, {35, ""}); }), "Sorting order violated!");
  // 26 would sort after the next record, now 25.
  EXPECT_EQ(ErrorOf([&] { list.SetItem(0, {26, ""}); }), "Sorting order violated!");
  EXPECT_EQ(ErrorOf([&] { list.GetItem(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ErrorOf([&] { list.Delete(-1); }), "List index out of bounds (-1)");
}

TEST(GenericSortedList, AssignCombinesByKey) {
  const struct {
    int Operation;
    std::vector<int> Expected;
  } cases[] = {{laCopy, {3, 4, 5}},   {laAnd, {3}},          {laOr, {1, 2, 3, 4, 5}},
               {laXor, {1, 2, 4, 5}}, {laSrcUnique, {4, 5}}, {laDestUnique, {1, 2}}};
  for (const auto& c : cases) {
    auto list = ListOf({1, 2, 3});
    // In every case the list holds 1, 2, 3 and the source holds 3, 4, 5.
    list.Assign(ListOf({3, 4, 5}), c.Operation);
    EXPECT_EQ(Keys(list), c.Expected) << c.Operation;
  }
  auto list = ListOf({1});
  // Operation 6 lies past laDestUnique.
  EXPECT_EQ(ErrorOf([&] { list.Assign(ListOf({}), 6); }), "Argument out of range");
}

TEST(GenericSortedList, ANewComparisonSortsAgain) {
  auto list = ListOf({1, 2, 3});
  // The reversed comparison re-sorts the records already held.
  list.SetComparer([](const Rec& a, const Rec& b) { return ByKey(b, a); });
  EXPECT_EQ(Keys(list), (std::vector<int>{3, 2, 1}));
  TGenericSortedList<Rec> unsorted;
  // A list built with no comparison refuses its first add.
  EXPECT_EQ(ErrorOf([&] { unsorted.Add({1, ""}); }), "Comparison function is not assigned!");
}

}  // namespace
}  // namespace varnlode
