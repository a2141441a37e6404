/*
 * Checks that IsListDir matches folders by whole, case-insensitive names only.
 */
#include "redirector/mods/varnlode_ini_mgr.h"

#include <gtest/gtest.h>

namespace varnlode {
namespace {

TEST(IsListDir, FindsFoldersByWholeNamesOnly) {
  TFileInfoList list = NewFileInfoList();
  for (const char* name : {"chr\\a.bin", "chr2\\x.bin", "stage\\b.bin", "top.bin"}) {
    TFileInfoRec record;
    record.Name = name;
    list.Add(record);
  }
  // "ch" is a prefix of "chr" but no folder, and file names such as "top.bin" are not folders.
  const struct {
    const char* Path;
    bool Expected;
  } cases[] = {{"", true},     {"chr", true},           {"CHR", true},      {"ch", false},
               {"chr2", true}, {"stage\\b.bin", false}, {"top.bin", false}, {"zzz", false}};
  for (const auto& c : cases)
    EXPECT_EQ(TVarnlodeIniMgr::IsListDir(list, c.Path), c.Expected) << c.Path;
}

}  // namespace
}  // namespace varnlode
