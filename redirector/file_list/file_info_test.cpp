#include "redirector/file_list/file_info.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varnlode
