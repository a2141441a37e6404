/*
 * Tests FindGameTables on a synthetic PE image with code, read-only data and data sections.
 * GameImage puts sixteen ones followed by a file-system table in .data. It puts the search string
 * in .rdata, with savegame tables 120 bytes before it and 196 bytes after it. Each case changes
 * one detail and checks what is found, where, and what is logged.
 */
#include "redirector/game/game_tables.h"

#include <functional>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/pe_image.h"

namespace varnlode {
namespace {

using testing_support::kCode;
using testing_support::kData;
using testing_support::kReadOnly;
using testing_support::PeImage;

const char kSearch[] =
    "d:\\veltrix\\palewind\\soft\\pw\\source\\main\\platform\\pc\\FileReaderPC_DLC";
const std::string kNoCriTable =
    "<c>ERROR: Could not find CriFsIoWinVmt! Unsupported version of application?\n";
const std::string kNoSavegameTable =
    "<c>ERROR: Could not find SavegameVmt! Unsupported version of application?\n";

// The game's image as far as the search sees it: code, the file-system table after sixteen ones
// in ".data", the savegame tables around the game's source file name in ".rdata".
struct GameImage {
  GameImage() : Pe({{".text", kCode}, {".rdata", kReadOnly}, {".data", kData}}) {
    // Sixteen 32-bit ones at .data+0x100; the table follows at Ones+64.
    for (int i = 0; i < 16; ++i) Pe.Put(Ones + 4 * i, 1);
    for (int i = 0; i < kCriFsIoEntries; ++i) Pe.Put(CriTable + 4 * i, Method(i));
    // Written past the 17 entries that are read, at byte 72, where the game keeps its read block
    // size.
    Pe.Put(CriTable + kReadBlockSizeOffset, kGameReadBlockSize);
    Pe.PutBytes(Search, kSearch, sizeof kSearch - 1);
    PutSavegame(Search - 120);
    PutSavegame(Search + 196);
  }
  // Distinct nonzero addresses inside .text, so every entry passes the pointer check.
  std::uint32_t Method(int i) const { return Pe.Address(".text", 0x10 * (i + 1)); }
  // Entry 0 is first when it is given, so a case can make one copy differ; the other entries are
  // Method(21) onward.
  void PutSavegame(std::uint32_t at, std::uint32_t first = 0) {
    for (int i = 0; i < kSavegameEntries; ++i)
      Pe.Put(at + 4 * i, i ? Method(20 + i) : first ? first : Method(20));
  }
  bool Find(bool withSavegame, TGameTables& tables) const {
    return FindGameTables(THostImage(Pe.Memory.data(), PeImage::kBase), withSavegame, tables);
  }

  PeImage Pe;
  std::uint32_t Ones = Pe.Address(".data", 0x100);
  std::uint32_t CriTable = Ones + 64;
  std::uint32_t Search = Pe.Address(".rdata", 0x200);
};

TEST(GameTablesTest, FindsTheTablesAndCopiesTheirEntries) {
  GameImage game;
  testing_support::LogCapture log;
  TGameTables tables;
  ASSERT_TRUE(game.Find(true, tables));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(tables.CriFsIoVmt, game.CriTable);
  for (int i = 0; i < kCriFsIoEntries; ++i) EXPECT_EQ(tables.CriFsIoMethods[i], game.Method(i));
  EXPECT_EQ(tables.SavegameVmt, game.Search - 120);
  EXPECT_EQ(tables.SavegameVmt2, game.Search + 196);
  for (int i = 0; i < kSavegameEntries; ++i)
    EXPECT_EQ(tables.SavegameMethods[i], game.Method(20 + i));
}

TEST(GameTablesTest, FileSystemTable) {
  const struct {
    const char* What;
    std::function<void(GameImage&)> Change;
    bool Found;
    std::string Log;
  } cases[] = {
      {"entries other than 3, 4 and 6 may be 0",
       [](GameImage& g) {
         // Entries 0, 1, 2, 5 and 16 are not checked for 0, unlike entries 3, 4 and 6.
         for (int i : {0, 1, 2, 5, 16}) g.Pe.Put(g.CriTable + 4 * i, 0);
       },
       true, ""},
      {"entry 3 is 0", [](GameImage& g) { g.Pe.Put(g.CriTable + 12, 0); }, false, kNoCriTable},
      {"entry 4 is 0", [](GameImage& g) { g.Pe.Put(g.CriTable + 16, 0); }, false, kNoCriTable},
      {"entry 6 is 0", [](GameImage& g) { g.Pe.Put(g.CriTable + 24, 0); }, false, kNoCriTable},
      {"no sixteen ones", [](GameImage& g) { g.Pe.Put(g.Ones + 60, 2); }, false, kNoCriTable},
      {"the ones off the 4-byte step",
       [](GameImage& g) {
         // The ones and the table, 64 + 68 bytes, are copied two bytes later, so the search, which
         // steps by 4, no longer finds them at an aligned offset.
         std::vector<std::uint8_t> moved(g.Pe.Memory.begin() + (g.Ones - PeImage::kBase),
                                         g.Pe.Memory.begin() + (g.Ones - PeImage::kBase) + 64 + 68);
         g.Pe.PutBytes(g.Ones + 2, moved.data(), moved.size());
         g.Pe.Put16(g.Ones - PeImage::kBase, 0);
       },
       false, kNoCriTable},
      // The first match decides, even when a later one would hold a good table.
      {"an entry points into data",
       [](GameImage& g) {
         // Entry 2 points into .data, which is not executable, so the first table fails
         // validation; the good copy at .data+0x900 is never reached.
         g.Pe.Put(g.CriTable + 8, g.Pe.Address(".data", 0x800));
         for (int i = 0; i < 16; ++i) g.Pe.Put(g.Pe.Address(".data", 0x900 + 4 * i), 1);
         for (int i = 0; i < kCriFsIoEntries; ++i)
           g.Pe.Put(g.Pe.Address(".data", 0x940 + 4 * i), g.Method(i));
       },
       false, "<c>ERROR: bad method pointer ($00403800) in VMT!\n" + kNoCriTable},
  };
  // Searched without savegame tables, so SavegameVmt must stay 0 in every case.
  for (const auto& c : cases) {
    GameImage game;
    c.Change(game);
    testing_support::LogCapture log;
    TGameTables tables;
    EXPECT_EQ(game.Find(false, tables), c.Found) << c.What;
    EXPECT_EQ(log.Text(), c.Log) << c.What;
    EXPECT_EQ(tables.CriFsIoVmt, c.Found ? game.CriTable : 0) << c.What;
    EXPECT_EQ(tables.SavegameVmt, 0u) << "not looked for";
  }
}

TEST(GameTablesTest, SavegameTables) {
  const struct {
    const char* What;
    std::function<void(GameImage&)> Change;
    int PrimaryBefore;  // 0: not found
    std::string Log;
  } cases[] = {
      {"the bytes at -120 differ: the primary at -112",
       [](GameImage& g) {
         // Ten zero words over the table at -120, then a full table at -112: only the second
         // distance matches the copy at +196.
         for (int i = 0; i < 10; ++i) g.Pe.Put(g.Search - 120 + 4 * i, 0);
         g.PutSavegame(g.Search - 112);
       },
       112, ""},
      {"no equal copy", [](GameImage& g) { g.PutSavegame(g.Search - 120, g.Method(30)); }, 0,
       kNoSavegameTable},
      {"no search string", [](GameImage& g) { g.Pe.PutBytes(g.Search, "D", 1); }, 0,
       kNoSavegameTable},
      {"the search string off the 4-byte step",
       [](GameImage& g) {
         // The first bytes are overwritten and the string now starts two bytes past a 4-byte step,
         // so the aligned search misses it.
         g.Pe.PutBytes(g.Search, "xx", 2);
         g.Pe.PutBytes(g.Search + 2, kSearch, sizeof kSearch - 1);
       },
       0, kNoSavegameTable},
      // Only the primary is checked; the secondary is its copy.
      {"a bad pointer in both copies",
       [](GameImage& g) {
         // Both copies hold the same pointer into .rdata, so they match; the primary then fails
         // validation with one logged line, and -112 is not tried.
         g.PutSavegame(g.Search - 120, g.Pe.Address(".rdata", 4));
         g.PutSavegame(g.Search + 196, g.Pe.Address(".rdata", 4));
       },
       0, "<c>ERROR: bad method pointer ($00402004) in VMT!\n" + kNoSavegameTable},
  };
  for (const auto& c : cases) {
    GameImage game;
    c.Change(game);
    testing_support::LogCapture log;
    TGameTables tables;
    // The search succeeds exactly when a primary distance is expected.
    EXPECT_EQ(game.Find(true, tables), c.PrimaryBefore != 0) << c.What;
    EXPECT_EQ(log.Text(), c.Log) << c.What;
    EXPECT_EQ(tables.SavegameVmt, c.PrimaryBefore ? game.Search - c.PrimaryBefore : 0) << c.What;
    EXPECT_EQ(tables.SavegameVmt2, c.PrimaryBefore ? game.Search + 196 : 0) << c.What;
  }
}

TEST(GameTablesTest, SavegameTablesAreNotLookedForWithoutTheFileSystemTable) {
  GameImage game;
  // With entry 3 zeroed, the file-system search fails and the savegame search never runs, so only
  // one error is logged.
  game.Pe.Put(game.CriTable + 12, 0);
  testing_support::LogCapture log;
  TGameTables tables;
  EXPECT_FALSE(game.Find(true, tables));
  EXPECT_EQ(log.Text(), kNoCriTable);
  EXPECT_EQ(tables.SavegameVmt, 0u);
}

}  // namespace
}  // namespace varnlode
