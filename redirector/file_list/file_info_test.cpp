#include "redirector/file_list/file_info.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace varnlode {
namespace {

TEST(FileInfoList, NamesCompareWithoutCaseAndStandOnce) {
  TFileInfoList list = NewFileInfoList();
  TFileInfoRec a, b;
  a.Name = "Data\\Hero.bin";
  b.Name = "data\\HERO.BIN";
  list.Add(a);
  EXPECT_THROW(list.Add(b), EGenericSortedListError);
  EXPECT_EQ(list.IndexOf(b), 0);
}

// A merge gives what entering the records one by one gives: each new name at its place while
// there is room, each name both have settled by the rule. Lists and records of every size against
// each other, names of one letter to many in common, the rule taking either side.
TEST(MergeFileInfos, GivesWhatEnteringEachRecordGives) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto keepOdd = [](const TFileInfoRec& existing, TFileInfoRec& added) {
    added.ID += 1000;
    return existing.ID % 2 == 1;
  };
  for (int round = 0; round < 300; ++round) {
    const int names = 1 + pick(500), listSize = pick(names), newSize = pick(names);
    auto randomRecords = [&](int count, std::uint32_t firstId) {
      std::vector<TFileInfoRec> records;
      for (int i = 0; i < count; ++i) {
        TFileInfoRec record;
        const std::string name = "Dir\\f" + std::to_string(pick(names));
        record.Name = pick(2) ? name : "dir\\F" + name.substr(5);
        record.ID = firstId + static_cast<std::uint32_t>(i);
        records.push_back(record);
      }
      SortFileInfos(records);
      return records;
    };
    TFileInfoList list = NewFileInfoList();
    list.AssignSorted(randomRecords(listSize, 1));
    const std::vector<TFileInfoRec> records = randomRecords(newSize, 5001);
    const size_t maxCount = pick(2) ? kMaxArchiveFiles : list.Count() + pick(newSize + 1);

    TFileInfoList expected = list;
    size_t expectedLeft = 0;
    for (TFileInfoRec record : records) {
      const int index = expected.IndexOf(record);
      if (index >= 0) {
        if (!keepOdd(expected.GetItem(index), record)) expected.SetItem(index, record);
      } else if (static_cast<size_t>(expected.Count()) < maxCount) {
        expected.Add(record);
      } else {
        ++expectedLeft;
      }
    }
    EXPECT_EQ(MergeFileInfos(list, records, keepOdd, maxCount), expectedLeft);
    ASSERT_EQ(list.Count(), expected.Count()) << "round " << round;
    for (int i = 0; i < list.Count(); ++i)
      ASSERT_EQ(list.GetItem(i), expected.GetItem(i)) << "round " << round << ", record " << i;
  }
}

// Records out of order are refused as the list refuses them, not taken into a list out of order.
TEST(MergeFileInfos, RefusesRecordsOutOfOrder) {
  TFileInfoList list = NewFileInfoList();
  TFileInfoRec a, b;
  a.Name = "b.bin";
  b.Name = "a.bin";
  EXPECT_THROW(MergeFileInfos(list, {a, b}, [](const auto&, auto&) { return true; }),
               EGenericSortedListError);
}

}  // namespace
}  // namespace varnlode
