#include "redirector/archive/varnlode.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/virtual_archive_fixture.h"

namespace varnlode {
namespace {

using testing_support::BuildGameArchive;
using testing_support::GameFile;

class RegistryTest : public testing_support::VirtualArchiveTest {
 protected:
  // Two archives, each changed by a mod.
  RegistryTest() {
    for (const char* name : {"a", "b"})
      Game.Write(std::string("disk\\") + name + ".cpk",
                 BuildGameArchive({{"", "f.bin", std::string(100, *name), 1}}));
    Game.ModsDb({"m"}, false);
    Game.Write("mods\\m\\mod.ini", "[Main]\nIncludeDir0=.\n");
    Game.Write("mods\\m\\a\\f.bin", "mod's a");
    Game.Write("mods\\m\\b\\f.bin", "mod's b");
    Start();
  }
  std::string A = Game.Path("disk\\a.cpk"), B = Game.Path("disk\\b.cpk");
  testing_support::LogCapture Log;
};

TEST_F(RegistryTest, AClosedArchiveIsReleasedAtTheNextOpenUnlessItIsReopened) {
  const std::intptr_t a = Open("disk\\a.cpk");
  ASSERT_TRUE(Log.Has("<a>Handling file \"" + A + "\"!")) << Log.Text();
  ASSERT_EQ(Redirector->FindByHandle(a), 0);
  EXPECT_EQ(Redirector->GetFileName(a), A);
  const TFileInfoList* built = Record(a).FileList.get();

  Close("disk\\a.cpk", a);
  // The closed handle may be given to the next file the game opens: it no longer finds the
  // archive, which stays built.
  EXPECT_EQ(Redirector->FindByHandle(a), -1);
  EXPECT_EQ(Redirector->GetFileName(a), "");
  EXPECT_EQ(Redirector->Count(), 1);

  Log.Clear();
  const std::intptr_t again = Open("disk\\a.cpk");
  EXPECT_TRUE(Log.Has("<b>Still handling file \"" + A + "\"!")) << Log.Text();
  EXPECT_EQ(Record(again).FileList.get(), built);
  EXPECT_EQ(Read(again, Record(again).FileList->GetItem(0).Offset, 7), "mod's a");

  Close("disk\\a.cpk", again);
  Log.Clear();
  Open("disk\\b.cpk");
  EXPECT_TRUE(Log.Has("<6>File \"" + A + "\" no longer handled")) << Log.Text();
  EXPECT_EQ(Redirector->Count(), 1);
  EXPECT_EQ(Redirector->GetCpkRec(0).FileName, B);
  EXPECT_EQ(Redirector->GetCpkRec(1).FileName, "");

  Redirector->Clear();
  EXPECT_EQ(Redirector->Count(), 0);
}

// The game may open an archive again before it closes it: both handles read the virtual archive,
// and the archive is released only after the last of them is closed.
TEST_F(RegistryTest, AnArchiveOpenTwiceStaysUntilItsLastClose) {
  const std::intptr_t first = Open("disk\\a.cpk"), second = Open("disk\\a.cpk");
  ASSERT_NE(first, second);
  const std::int64_t at = Record(first).FileList->GetItem(0).Offset;
  EXPECT_EQ(Read(first, at, 7), "mod's a");
  EXPECT_EQ(Read(second, at, 7), "mod's a");
  EXPECT_EQ(Record(second).VirtualSize, Record(first).VirtualSize);

  Close("disk\\a.cpk", first);
  EXPECT_EQ(Redirector->FindByHandle(first), -1);
  EXPECT_EQ(Read(second, at, 7), "mod's a");
  Log.Clear();
  Open("disk\\b.cpk");
  EXPECT_FALSE(Log.Has("<6>File \"" + A + "\" no longer handled")) << Log.Text();

  Close("disk\\a.cpk", second);
  EXPECT_EQ(Read(second, at, 7), std::nullopt);
  Open("disk\\c.cpk");  // not there: the failed open releases what was pending
  EXPECT_TRUE(Log.Has("<6>File \"" + A + "\" no longer handled")) << Log.Text();
  EXPECT_EQ(Redirector->Count(), 1);
}

TEST_F(RegistryTest, WhatIsNotHandled) {
  Redirector->HandleFile(Game.Path("disk\\a.txt"), true);
  EXPECT_TRUE(
      Log.Has("<6>Not handling file \"" + Game.Path("disk\\a.txt") + "\", wrong file extension"));

  Open("disk\\a.cpk");
  Redirector->HandleFile(A, true);
  EXPECT_TRUE(Log.Has("<c>File \"" + A + "\" is already handled!"));

  Game.Write("disk\\short.cpk", "CPK ");
  EXPECT_EQ(Record(Open("disk\\short.cpk")).FileName, "");
  EXPECT_TRUE(Log.Has("<c>ERROR: Couldn't read header or TOC"));
  EXPECT_TRUE(Log.Has("<e>Not handling file \"" + Game.Path("disk\\short.cpk") + "\""));
  EXPECT_EQ(Redirector->Count(), 1);

  EXPECT_FALSE(Redirector->SetHandle(Game.Path("disk\\short.cpk"), 5));
  EXPECT_FALSE(Redirector->ReleaseAt(7));
}

// A TOC the virtual archive cannot be built from: the archive is not handled, and the game reads
// it as it is.
TEST_F(RegistryTest, TocsThatCannotBeServedAreNotHandled) {
  using namespace testing_support;
  const struct {
    std::vector<UtfColumn> Columns;
    std::string Log;
  } cases[] = {
      {{{"DirName", 10, 0x5, {}, {S("")}},
        {"FileName", 10, 0x5, {}, {S("f.bin")}},
        {"FileSize", 4, 0x5, {}, {N(1)}}},
       "<c>ERROR: TOC is missing at least one required field! (ColCount=3)"},
      // Served, the offset would overflow a signed position.
      {{{"DirName", 10, 0x5, {}, {S("")}},
        {"FileName", 10, 0x5, {}, {S("f.bin")}},
        {"FileSize", 4, 0x5, {}, {N(4096)}},
        {"FileOffset", 6, 0x5, {}, {N(0x7FFFFFFFFFFFF7FF)}}},
       "<c>ERROR: TOC places \"f.bin\" outside the archive (offset 9223372036854773759, size "
       "4096)"},
      // One byte past the end of the archive's 4096 bytes.
      {{{"DirName", 10, 0x5, {}, {S("d")}},
        {"FileName", 10, 0x5, {}, {S("f.bin")}},
        {"FileSize", 4, 0x5, {}, {N(2049)}},
        {"FileOffset", 6, 0x5, {}, {N(0)}}},
       "<c>ERROR: TOC places \"d\\f.bin\" outside the archive (offset 0, size 2049)"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    UtfBuilder toc("CpkTocInfo", 1);
    for (const UtfColumn& column : c.Columns) toc.Column(column);
    const Bytes tocChunk = Chunk("TOC ", toc.Build(), false);
    UtfBuilder head("CpkHeader", 1);
    head.Column({"TocOffset", 6, 0x5, {}, {N(2048)}})
        .Column({"TocSize", 6, 0x5, {}, {N(tocChunk.size())}});
    std::string archive(2048, '\0');
    const Bytes headChunk = Chunk("CPK ", head.Build(), false);
    std::copy(headChunk.begin(), headChunk.end(), archive.begin());
    archive.append(tocChunk.begin(), tocChunk.end());
    archive.resize(4096, '\0');
    const std::string name = "disk\\bad" + std::to_string(i) + ".cpk";
    Game.Write(name, archive);
    Log.Clear();
    EXPECT_EQ(Record(Open(name)).FileName, "") << c.Log;
    EXPECT_TRUE(Log.Has(c.Log)) << Log.Text();
    EXPECT_TRUE(Log.Has("<e>Not handling file \"" + Game.Path(name) + "\"")) << Log.Text();
  }
}

TEST_F(RegistryTest, AnArchiveOfAnyLetterCaseIsHandled) {
  Game.Write("disk\\C.CPK", BuildGameArchive({{"", "f.bin", "c", 1}}));
  Game.Write("mods\\m\\C\\f.bin", "mod's c");
  EXPECT_NE(Record(Open("disk\\C.CPK")).FileName, "");
}

TEST_F(RegistryTest, AHeaderTooLargeForItsSectorIsNotServed) {
  Game.Write("disk\\a.cpk",
             BuildGameArchive({{"", "f.bin", "a", 1}}, {.Comment = std::string(3000, 'c')}));
  EXPECT_EQ(Record(Open("disk\\a.cpk")).FileName, "");
  EXPECT_TRUE(Log.Has("<c>ERROR: header does not fit its 2048 bytes!")) << Log.Text();
}

// Where the files of a virtual archive go: aligned slots in name order after the header (TOC
// last), or after the TOC.
struct LayoutCase {
  std::uint16_t Align;
  bool TocAtEnd;
  std::vector<std::int64_t> Offsets;  // of the files of sizes 10, 0 and 4096; T: the TOC's size
  std::int64_t DataEnd;
};

class LayoutTest : public testing_support::VirtualArchiveTest,
                   public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, FilesGetAlignedSlots) {
  const LayoutCase& c = GetParam();
  Game.Write("disk\\a.cpk", BuildGameArchive({{"", "1.bin", std::string(10, '1'), 1},
                                              {"", "2.bin", "", 2},
                                              {"", "3.bin", std::string(4096, '3'), 3}},
                                             {.Align = c.Align}));
  // A command file that changes nothing still asks for a virtual archive.
  Game.ModsDb({"m"}, false);
  Game.Mod("m", "[Main]\nCommandCount=0\n");
  Game.Write("mods\\m\\mod.ini", "[Main]\n[CPKs]\na.cpk=cmds.ini\n");
  Start(c.TocAtEnd);
  const TCpkFileRec record = Record(Open("disk\\a.cpk"));
  ASSERT_TRUE(record.FileList);
  const std::int64_t shift = c.TocAtEnd ? 0 : record.TocSize;
  std::vector<std::int64_t> offsets;
  for (const TFileInfoRec& file : *record.FileList) offsets.push_back(file.Offset - shift);
  EXPECT_EQ(offsets, c.Offsets);
  EXPECT_EQ(record.TocOffset, c.TocAtEnd ? c.DataEnd : 2048);
  EXPECT_EQ(record.VirtualSize, c.DataEnd + record.TocSize);
  TCriUtfTable& toc = *record.Analyzer->GetUtf(cpkToc);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(toc.GetDataUint64(toc.FindColumn("FileOffset"), row),
              static_cast<std::uint64_t>(offsets[row] + shift - 2048));
  TCriUtfTable& header = *record.Analyzer->GetUtf(cpkHead);
  EXPECT_EQ(header.GetDataUint64(header.FindColumn("ContentOffset"), 0), 2048u + shift);
}

INSTANTIATE_TEST_SUITE_P(Alignments, LayoutTest,
                         ::testing::Values(LayoutCase{2048, true, {2048, 4096, 6144}, 10240},
                                           LayoutCase{2048, false, {2048, 4096, 6144}, 10240},
                                           LayoutCase{0, true, {2048, 2058, 2059}, 6155},
                                           LayoutCase{1, false, {2048, 2058, 2059}, 6155}));

// The load order a mods database gives stays for the next database that gives none, but only
// within one redirector: another has its own.
TEST(TwoRedirectors, KeepTheirOwnLoadOrder) {
  // Two games, each with a mod that deletes the archive's f.bin and supplies its own: in the
  // normal order the command file runs first, so the mod's f.bin stays; in the reverse order it
  // runs last.
  testing_support::ModdedGame games;
  const std::string mods = "ActiveModCount=1\nActiveMod0=m\n[Mods]\nm=m\\mod.ini\n";
  for (const char* game : {"reverse", "unsaid"}) {
    const std::string folder = std::string(game) + "\\";
    games.Write(folder + "stage.cpk",
                BuildGameArchive({{"", "f.bin", "game's", 1}, {"", "g.bin", "g", 2}}));
    games.Write(folder + "mods\\m\\mod.ini", "[Main]\nIncludeDir0=.\n[CPKs]\nstage.cpk=cmds.ini\n");
    games.Write(folder + "mods\\m\\cmds.ini", "[Main]\nCommand0=delete:D\n[D]\nf.bin\n");
    games.Write(folder + "mods\\m\\stage\\f.bin", "mod's");
  }
  games.Write("reverse\\mods\\modsDB.ini", "[Main]\nReverseLoadOrder=1\n" + mods);
  games.Write("unsaid\\mods\\modsDB.ini", "[Main]\n" + mods);
  auto files = [](const TVarnlode& redirector) {
    std::vector<std::string> list;
    for (const TFileInfoRec& file : *redirector.GetCpkRec(0).FileList) list.push_back(file.Name);
    return list;
  };
  TVarnlode first(games.Path("reverse\\mods\\modsDB.ini"), false, true);
  TVarnlode second(games.Path("unsaid\\mods\\modsDB.ini"), false, true);
  first.HandleFile(games.Path("reverse\\stage.cpk"), true);
  second.HandleFile(games.Path("unsaid\\stage.cpk"), true);
  EXPECT_EQ(files(first), std::vector<std::string>{"g.bin"});
  EXPECT_EQ(files(second), (std::vector<std::string>{"f.bin", "g.bin"}));
  // The first keeps its reverse order for a database that gives none.
  first.Clear();
  games.Write("reverse\\mods\\modsDB.ini", "[Main]\n" + mods);
  first.HandleFile(games.Path("reverse\\stage.cpk"), true);
  EXPECT_EQ(files(first), std::vector<std::string>{"g.bin"});
}

}  // namespace
}  // namespace varnlode
