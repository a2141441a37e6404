// The redirector's virtual archives, checked from the outside: vcpk reads an archive through the
// redirector as the game would, and the result is analysed as an ordinary archive whose every
// file must hold the bytes of the loose file or archive file that supplies it.
#include "tools/vcpk/vcpk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "redirector/cri/cri_cpk.h"
#include "tests/support/log_capture.h"
#include "tests/support/modded_game.h"
#include "tools/vcpk/progress.h"

namespace varnlode {
namespace {

using testing_support::BuildGameArchive;
using testing_support::ContentCrc;
using testing_support::GameArchiveOptions;
using testing_support::GameFile;
using testing_support::ModdedGameSettings;

// Each seed gives different bytes, so a file placed in the wrong spot shows up. The i/251 term
// adds 1 or 2 between byte i and byte i+256, so the content never repeats with a period of 256.
// For example, seed 1 starts with 31, then 38.
std::string Pattern(int seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed * 31 + i * 7 + i / 251);
  return bytes;
}

// What a file of the virtual archive must hold.
struct Expected {
  std::string Content;
  // Zero for a loose file that replaces nothing.
  std::uint32_t Id = 0;
  // The archive row's extra cells follow the archive's bytes; a loose file has none.
  std::uint32_t Crc = 0;
};
using ExpectedFiles = std::map<std::string, Expected>;

// An archive file unchanged keeps its ID and the CRC of its bytes.
Expected FromArchive(const GameFile& file) {
  return {file.Content, file.Id, ContentCrc(file.Content)};
}
// A new loose file has neither an ID nor a CRC.
Expected Loose(std::string content) { return {std::move(content), 0, 0}; }
// A loose file in an archive file's place keeps that file's ID.
Expected Replacing(const GameFile& file, std::string content) {
  // CRC 0, because the bytes now come from a loose file and not from the archive.
  return {std::move(content), file.Id, 0};
}

// The sizes are chosen to test layout. 3000, 5000 and 2100 bytes run past one 2048-byte alignment
// block, c.bin is tiny, and top.bin sits at the root and is empty, which exercises the one-byte
// minimum span in CheckVirtualArchive. The IDs are 10 to 14 in order.
const std::vector<GameFile> kArchiveFiles = {
    {"chr", "a.bin", Pattern(1, 3000), 10}, {"chr", "b.bin", Pattern(2, 5000), 11},
    {"chr2", "c.bin", Pattern(3, 10), 12},  {"", "top.bin", "", 13},
    {"se", "d.bin", Pattern(5, 2100), 14},
};

// Keys join folder and name with a backslash; a root file gets no prefix, so the key is "top.bin"
// and not "\top.bin".
ExpectedFiles ArchiveAsItIs() {
  ExpectedFiles files;
  for (const GameFile& file : kArchiveFiles)
    files[(file.Dir.empty() ? "" : file.Dir + "\\") + file.Name] = FromArchive(file);
  return files;
}

// Compares size with the room left after at, so at + size is never computed where it could wrap
// past the end.
std::string Text(const std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t size) {
  if (at > bytes.size() || size > bytes.size() - at) return "<outside the archive>";
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Analyses the bytes as an ordinary archive and checks its header and TOC against the layout and
// every file against what must supply it.
void CheckVirtualArchive(const std::vector<std::uint8_t>& bytes, const ExpectedFiles& expected,
                         bool tocAtEnd, std::uint16_t align = 2048) {
  TCriMemoryStream stream(bytes);
  TCriCpkAnalyzer analyzer;
  ASSERT_TRUE(analyzer.Analyze(stream));
  TCriUtfTable* header = analyzer.GetUtf(cpkHead);
  TCriUtfTable* toc = analyzer.GetUtf(cpkToc);
  ASSERT_TRUE(header && toc);
  auto head = [&](const char* name) { return header->GetDataUint64(header->FindColumn(name), 0); };
  // Header cells are read from the header table's single row, row 0.
  const std::uint64_t tocOffset = head("TocOffset"), tocSize = head("TocSize");
  EXPECT_EQ(tocSize % 32, 0u);
  EXPECT_EQ(header->GetDataString(header->FindColumn("Tvers"), 0), "Tolvin's virtual CPK");
  EXPECT_EQ(header->GetDataString(header->FindColumn("Comment"), 0), "stage archive");
  EXPECT_EQ(head("Files"), expected.size());
  EXPECT_EQ(head("Align"), align);
  EXPECT_EQ(head("EtocOffset"), 0u);
  EXPECT_EQ(head("Revision"), 0u);
  // There are two layouts. With the TOC at the end, content starts at 2048 and the TOC ends
  // exactly at the last byte. Otherwise the TOC sits at 2048 and content follows straight after
  // it.
  if (tocAtEnd) {
    EXPECT_EQ(tocOffset + tocSize, bytes.size());
    EXPECT_EQ(head("ContentOffset"), 2048u);
  } else {
    EXPECT_EQ(tocOffset, 2048u);
    EXPECT_EQ(head("ContentOffset"), 2048u + tocSize);
  }

  // Column indices are looked up once and used for every row below.
  const int dir = toc->FindColumn("DirName"), name = toc->FindColumn("FileName"),
            size = toc->FindColumn("FileSize"), extract = toc->FindColumn("ExtractSize"),
            offset = toc->FindColumn("FileOffset"), id = toc->FindColumn("ID"),
            crc = toc->FindColumn("CRC");
  ASSERT_EQ(toc->RowCount, static_cast<int>(expected.size()));
  // previousEnd starts where content starts, so the first file may not overlap the TOC or the
  // header block.
  std::uint64_t dataSum = 0, previousEnd = tocAtEnd ? 2048 : 2048 + tocSize;
  for (int row = 0; row < toc->RowCount; ++row) {
    std::string path = toc->GetDataString(dir, row);
    // The TOC stores "/" between folders, while the expected names use "\".
    std::replace(path.begin(), path.end(), '/', '\\');
    path += (path.empty() ? "" : "\\") + toc->GetDataString(name, row);
    SCOPED_TRACE(path);
    auto it = expected.find(path);
    ASSERT_NE(it, expected.end()) << "a file nothing supplies";
    // FileOffset is counted from byte 2048 in both layouts.
    const std::uint64_t at = toc->GetDataUint64(offset, row) + 2048;
    EXPECT_EQ(toc->GetDataUint64(size, row), it->second.Content.size());
    EXPECT_EQ(toc->GetDataUint64(extract, row), it->second.Content.size());
    EXPECT_EQ(toc->GetDataUint64(id, row), it->second.Id);
    EXPECT_EQ(toc->GetDataUint64(crc, row), it->second.Crc);
    EXPECT_TRUE(Text(bytes, at, it->second.Content.size()) == it->second.Content)
        << "the bytes at " << at << " are not the file's";
    // Alignment is measured from the start of content. For example, with the TOC first and tocSize
    // 64, a file at 2112 gives (2112 - 64) % 2048 = 0.
    EXPECT_EQ((at - (tocAtEnd ? 0 : tocSize)) % align, 0u) << at;
    // Rows must come in ascending data order, so the TOC's name order is also the order of the
    // data.
    EXPECT_GE(at, previousEnd) << "files in name order, apart";
    // An empty file still takes one byte here, so two files can never share an offset.
    previousEnd = at + std::max<std::uint64_t>(it->second.Content.size(), 1);
    EXPECT_TRUE(tocAtEnd || at > tocOffset) << at;
    dataSum += it->second.Content.size();
  }
  // With the TOC at the end, the last file must end no later than where the TOC starts.
  EXPECT_TRUE(!tocAtEnd || previousEnd <= tocOffset) << previousEnd;
  // EnabledDataSize must equal the sum of the file sizes, with no padding counted.
  EXPECT_EQ(head("EnabledDataSize"), dataSum);
}

class VcpkTest : public ::testing::Test {
 protected:
  // Errors is overwritten on every call and holds only the last run's error stream.
  int Vcpk(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::ostringstream out, err;
    const int result = VcpkMain(args, out, err);
    if (output) *output = out.str();
    Errors = err.str();
    return result;
  }
  // What the game reads of disk\stage.cpk, in reads of this many bytes (0: the default).
  std::vector<std::uint8_t> Materialize(int block, int exitCode = 0) {
    // A block of 0 leaves out --block, so the configured read block size is used.
    std::vector<std::string> args = {"materialize", "--game", Game.Dir.Path.string(), "--archive",
                                     Archive,       "--out",  Game.Path("seen.cpk")};
    if (block > 0) args.insert(args.end(), {"--block", std::to_string(block)});
    EXPECT_EQ(Vcpk(args), exitCode) << Errors;
    const std::string seen = testing_support::ReadFile(Game.Path("seen.cpk"));
    return std::vector<std::uint8_t>(seen.begin(), seen.end());
  }
  // Materialises with blocks that straddle the header, the TOC and the files; every block size
  // must give the same bytes, which are then checked.
  void CheckEveryBlockSize(const ExpectedFiles& expected, bool tocAtEnd) {
    // The whole-size read is checked in full; other sizes only need to match it byte for byte.
    const std::vector<std::uint8_t> whole = Materialize(0);
    CheckVirtualArchive(whole, expected, tocAtEnd);
    // These sizes exercise block boundaries: 7 gives many tiny reads, 2047 and 2049 fall just
    // either side of the 2048 boundary, and 4109 ends partway into a block.
    for (int block : {7, 1000, 2047, 2049, 4096 + 13}) {
      SCOPED_TRACE(block);
      EXPECT_TRUE(Materialize(block) == whole) << "reads of " << block << " bytes differ";
    }
  }
  void StandardArchive(const GameArchiveOptions& options = {}) {
    // The archive is rewritten each time, so a test that changes the settings can rebuild it in a
    // loop.
    Game.Write(Archive, BuildGameArchive(kArchiveFiles, options));
  }
  // The standard archive, and mod "m" whose chr\a.bin replaces the archive's.
  void OneModReplacingAFile() {
    // Default settings, where the TOC is placed at the end, as ListShowsWhereEveryFileComesFrom
    // and CheckVirtualArchive with tocAtEnd true rely on.
    Game.Settings({});
    StandardArchive();
    Game.ModsDb({"m"}, false);
    Game.Mod("m");
    Game.Write("mods\\m\\stage\\chr\\a.bin", "mod a");
  }

  testing_support::ModdedGame Game;
  std::string Archive = "disk\\stage.cpk";
  std::string Errors;
};

// Both TOC placements, both load orders: ActiveMod0's file wins, new names join in name order,
// the archive's own files stay where no mod replaces them.
class VcpkMergeTest : public VcpkTest,
                      public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(VcpkMergeTest, TwoModsOverTheArchive) {
  // The four instantiations cover both TOC placements, each with the mods database in forward and
  // reverse order.
  const auto [tocAtEnd, reverse] = GetParam();
  Game.Settings({.PlaceTocAtEnd = tocAtEnd});
  StandardArchive();
  Game.ModsDb({"first", "second"}, reverse);
  Game.Mod("first");
  Game.Mod("second");
  Game.Write("mods\\first\\stage\\chr\\a.bin", "first's a");
  Game.Write("mods\\first\\stage\\new\\n.bin", Pattern(7, 70000));
  Game.Write("mods\\second\\stage\\chr\\a.bin", "second's a");
  Game.Write("mods\\second\\stage\\top.bin", Pattern(8, 777));
  Game.Write("mods\\second\\stage\\chr\\b.bin", "second's b");

  ExpectedFiles expected = ArchiveAsItIs();
  // first and second both supply chr\a.bin; first's wins in either order, and the ID 10 of the
  // archive file stays.
  expected["chr\\a.bin"] = Replacing(kArchiveFiles[0], "first's a");
  // 70000 bytes span many alignment blocks and every tested read size.
  expected["new\\n.bin"] = Loose(Pattern(7, 70000));
  // top.bin was empty in the archive; second's 777 bytes replace it under ID 13.
  expected["top.bin"] = Replacing(kArchiveFiles[3], Pattern(8, 777));
  expected["chr\\b.bin"] = Replacing(kArchiveFiles[1], "second's b");
  CheckEveryBlockSize(expected, tocAtEnd);
}

INSTANTIATE_TEST_SUITE_P(PlacementsAndOrders, VcpkMergeTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// Each kind of command line is applied in order, checked in both TOC placements.
TEST_F(VcpkTest, CommandFilesOfEveryKind) {
  for (bool tocAtEnd : {true, false}) {
    SCOPED_TRACE(tocAtEnd);
    Game.Settings({.PlaceTocAtEnd = tocAtEnd});
    StandardArchive();
    Game.ModsDb({"cmd"}, false);
    // "COPY" in capitals is expected to work like "copy". The commands apply in order: add, copy,
    // move, delete, swap, then size0 on chr2\c.bin.
    Game.Mod("cmd",
             "[Main]\nCommandCount=6\nCommand0=add:Add\nCommand1=COPY:Copy\nCommand2=move:Move\n"
             "Command3=delete:Delete\nCommand4=swap:Swap\nCommand5=size0:Size0\n"
             "[Add]\nchr\\b.bin=files\\b2.bin\nextra\\x.bin=files\\x.bin\n"
             "[Copy]\ncopies\\c.bin=chr2\\c.bin\n"
             "[Move]\nmoved\\d.bin=se\\d.bin\n"
             "[Delete]\ntop.bin\n"
             "[Swap]\nchr\\a.bin=copies\\c.bin\n"
             "[Size0]\nchr2\\c.bin\n");
    Game.Write("mods\\cmd\\files\\b2.bin", "b, from the command file");
    Game.Write("mods\\cmd\\files\\x.bin", Pattern(9, 4097));

    // Kept to name the bytes that the swap exchanges.
    const std::string a = kArchiveFiles[0].Content, c = kArchiveFiles[2].Content;
    // top.bin (deleted) and se\d.bin (moved) have no entry, so the check fails if either still
    // appears.
    ExpectedFiles expected = {
        // "add" over an archive file keeps its ID.
        {"chr\\b.bin", {"b, from the command file", 11, 0}},
        {"extra\\x.bin", Loose(Pattern(9, 4097))},
        // The swap exchanged the files' bytes; names and IDs stay.
        {"chr\\a.bin", {c, 10, ContentCrc(c)}},
        {"copies\\c.bin", {a, 12, ContentCrc(a)}},
        {"chr2\\c.bin", {"", 12, 0}},
        {"moved\\d.bin", FromArchive(kArchiveFiles[4])},
    };
    CheckEveryBlockSize(expected, tocAtEnd);
  }
}

// With the setting off, a mod that gives this archive no files leaves it untouched: exit code 2
// and no output file. With the setting on, the archive is served as it is.
TEST_F(VcpkTest, ArchivesWithoutModFilesPassThroughOrAreFollowed) {
  StandardArchive();
  Game.ModsDb({"other"}, false);
  Game.Write("mods\\other\\mod.ini", "[Main]\nIncludeDir0=.\n[CPKs]\n");
  Game.Settings({.HandleCpksWithoutExtFiles = false});
  {
    testing_support::LogCapture log;
    // Expects exit code 2: the archive is passed through and seen.cpk is not written.
    Materialize(0, 2);
    EXPECT_TRUE(log.Has("<e>no external files")) << log.Text();
    EXPECT_TRUE(log.Has("<e>Not handling file \"disk\\stage.cpk\"")) << log.Text();
  }
  EXPECT_FALSE(std::filesystem::exists(Game.Path("seen.cpk")));

  Game.Settings({.HandleCpksWithoutExtFiles = true});
  // Passed through, so every read size must still reproduce the archive's bytes exactly.
  const std::vector<std::uint8_t> seen = Materialize(1000);
  const std::string original = testing_support::ReadFile(Game.Path(Archive));
  EXPECT_TRUE(std::string(seen.begin(), seen.end()) == original);
  std::string listing;
  // list still works on an archive nothing changes, and shows every file as coming from the
  // archive.
  EXPECT_EQ(Vcpk({"list", "--game", Game.Dir.Path.string(), "--archive", Archive}, &listing), 0);
  EXPECT_NE(listing.find("\tchr\\a.bin\tarchive@"), std::string::npos) << listing;
}

// DirName stored once for all rows, and a masked TOC: the rewritten TOC still gives every file
// its own folder.
TEST_F(VcpkTest, ConstantColumnsBecomePerRow) {
  const std::vector<GameFile> files = {{"data", "one.bin", Pattern(1, 100), 1},
                                       {"data", "two.bin", Pattern(2, 200), 2}};
  // The archive is built with DirName stored once for all rows and with a masked TOC.
  Game.Write(Archive, BuildGameArchive(files, {.ConstantDirName = true, .Masked = true}));
  Game.Settings({});
  Game.ModsDb({"m"}, false);
  Game.Mod("m");
  Game.Write("mods\\m\\stage\\other\\deep\\z.bin", "zzz");
  Game.Write("mods\\m\\stage\\root.bin", "at the root");
  // Passing true means the TOC is expected at the end, as the default settings place it.
  CheckEveryBlockSize({{"data\\one.bin", FromArchive(files[0])},
                       {"data\\two.bin", FromArchive(files[1])},
                       {"other\\deep\\z.bin", Loose("zzz")},
                       {"root.bin", Loose("at the root")}},
                      true);
}

TEST_F(VcpkTest, ListShowsWhereEveryFileComesFrom) {
  OneModReplacingAFile();
  std::string listing;
  ASSERT_EQ(Vcpk({"list", "--game", Game.Dir.Path.string(), "--archive", Archive}, &listing), 0)
      << Errors;
  // The first line of the listing is a tab-separated header.
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "offset\tsize\tname\tsource");
  // "mod a" is 5 bytes, and the source column gives the full path of the loose file.
  EXPECT_NE(listing.find("4096\t5\tchr\\a.bin\t" + Game.Path("mods\\m\\stage\\chr\\a.bin") + "\n"),
            std::string::npos)
      << listing;
  // An archive file keeps its original 5000-byte size, and its source starts with "archive@".
  EXPECT_NE(listing.find("\t5000\tchr\\b.bin\tarchive@"), std::string::npos) << listing;
}

// Without a mods database the folder beside the archive supplies loose files, which keep the IDs
// of the files they replace. The same happens when an active mod's description is missing: what
// the mods before it changed is dropped with them.
TEST_F(VcpkTest, TheArchivesOwnFolderWithoutUsableMods) {
  // Both runs below expect the same result: only the folder beside the archive changes chr\a.bin.
  StandardArchive();
  Game.Write("disk\\stage\\chr\\a.bin", "beside the archive");
  ExpectedFiles expected = ArchiveAsItIs();
  expected["chr\\a.bin"] = {"beside the archive", 10, 0};

  // No mods database, so disk\stage supplies chr\a.bin under the replaced file's ID 10.
  Game.Settings({.WithModsDb = false});
  CheckVirtualArchive(Materialize(0), expected, true);

  Game.Settings({});
  // "missing" has no description, so first's delete of chr\b.bin and its se\d.bin are both
  // expected to be dropped.
  Game.ModsDb({"first", "missing"}, false);
  Game.Mod("first", "[Main]\nCommandCount=1\nCommand0=delete:D\n[D]\nchr\\b.bin\n");
  Game.Write("mods\\first\\stage\\se\\d.bin", "first's d");
  // Captures the log lines of the run below.
  testing_support::LogCapture log;
  CheckVirtualArchive(Materialize(0), expected, true);
}

TEST_F(VcpkTest, ArchiveWithATocNameTwiceIsNotHandled) {
  Game.Settings({.HandleCpksWithoutExtFiles = true});
  // The two names differ only in case and are expected to count as one name listed twice.
  Game.Write(Archive, BuildGameArchive({{"chr", "a.bin", "one", 1}, {"CHR", "A.BIN", "two", 2}}));
  testing_support::LogCapture log;
  // Even with HandleCpksWithoutExtFiles on, the archive is not handled: exit code 2.
  Materialize(0, 2);
  EXPECT_NE(log.Text().find("<c>ERROR: TOC lists \"CHR\\A.BIN\" twice"), std::string::npos)
      << log.Text();
  EXPECT_TRUE(log.Has("<e>Not handling file \"disk\\stage.cpk\""));
}

// Downloaded mods: names of 10,000 characters, paths that climb out of the mod, a folder that
// loops back on itself. The archive is still built whole, and only from the mod's own files.
TEST_F(VcpkTest, HostileModsStayInside) {
  Game.Settings({});
  StandardArchive();
  Game.Write("secret.bin", "outside the mods");
  Game.ModsDb({"bad"}, false);
  const std::string longName(10000, 'n');
  // The add lines give a 10,000-character name, a source that climbs three folders up to
  // secret.bin, and a target that starts with "..". The move lines have an empty target and an
  // empty source.
  Game.Mod("bad",
           "[Main]\nCommandCount=2\nCommand0=add:A\nCommand1=move:M\n"
           "[A]\n" +
               longName +
               "=files\\x.bin\nstolen.bin=..\\..\\..\\secret.bin\n"
               "..\\..\\up.bin=files\\x.bin\n"
               "[M]\n=chr\\a.bin\nchr\\b.bin=\n");
  Game.Write("mods\\bad\\files\\x.bin", "x");
#ifndef _WIN32
  // Not built on Windows. "again" points back at its parent folder, so a walk that follows it
  // would never end.
  std::filesystem::create_directories(Game.Path("mods\\bad\\stage\\loop"));
  std::filesystem::create_directory_symlink("..", Game.Path("mods\\bad\\stage\\loop\\again"));
  Game.Write("mods\\bad\\stage\\loop\\l.bin", "in the loop");
#endif
  ExpectedFiles expected = ArchiveAsItIs();
  // The long name and the name starting with ".." are kept as archive names at the root.
  // stolen.bin and both move lines leave nothing behind.
  expected[longName] = Loose("x");
  expected["..\\..\\up.bin"] = Loose("x");
#ifndef _WIN32
  // The loop folder contributes l.bin once.
  expected["loop\\l.bin"] = Loose("in the loop");
#endif
  // A block of 4096 reads the whole archive in two-block steps.
  CheckVirtualArchive(Materialize(4096), expected, true);
}

// The output is written beside its place and moved there whole; an output that is one of the
// files the archive is made of is refused, and that file stays as it was.
TEST_F(VcpkTest, TheOutputIsNeverAnInput) {
  OneModReplacingAFile();
  const std::string archive = testing_support::ReadFile(Game.Path(Archive));
  // The output is refused both when it is the archive itself and when it is a mod's loose file.
  for (const std::string& input : {Game.Path(Archive), Game.Path("mods\\m\\stage\\chr\\a.bin")}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(Vcpk({"materialize", "--game", Game.Dir.Path.string(), "--archive", Archive, "--out",
                    input}),
              1);
    EXPECT_NE(Errors.find("is read to make the archive"), std::string::npos) << Errors;
  }
  // A refused output leaves both inputs byte for byte as they were.
  EXPECT_TRUE(testing_support::ReadFile(Game.Path(Archive)) == archive);
  EXPECT_EQ(testing_support::ReadFile(Game.Path("mods\\m\\stage\\chr\\a.bin")), "mod a");
  Materialize(0);
  // After a successful run the ".partial" file has been moved into place, so none is left.
  EXPECT_FALSE(std::filesystem::exists(Game.Path("seen.cpk.partial")));
}

TEST_F(VcpkTest, UsageErrors) {
  // Each case fails with exit code 1: no arguments, no --out, a block of 0, a game folder that
  // does not exist, and an archive that is not there.
  EXPECT_EQ(Vcpk({}), 1);
  EXPECT_EQ(Vcpk({"materialize", "--game", Game.Dir.Path.string(), "--archive", Archive}), 1);
  EXPECT_EQ(Vcpk({"materialize", "--game", Game.Dir.Path.string(), "--archive", Archive, "--out",
                  "x", "--block", "0"}),
            1);
  EXPECT_EQ(Vcpk({"list", "--game", Game.Path("missing"), "--archive", Archive}), 1);
  EXPECT_NE(Errors.find("cannot enter the game folder"), std::string::npos);
  Game.Settings({});
  EXPECT_EQ(Vcpk({"list", "--game", Game.Dir.Path.string(), "--archive", "disk\\none.cpk"}), 1);
  EXPECT_NE(Errors.find("cannot open the archive"), std::string::npos);
}

// The files under a folder, by name ("folder/file"), with their bytes.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // Keys use "/" whatever the platform, so they match names like "chr/a.bin".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).generic_string()] =
          testing_support::ReadFile(entry.path().string());
  return files;
}

TEST_F(VcpkTest, ExtractWritesTheFilesAsTheGameReadsThem) {
  OneModReplacingAFile();
  Game.Write("mods\\m\\stage\\new\\n.bin", "new");
  std::map<std::string, std::string> archived;
  for (const GameFile& file : kArchiveFiles)
    archived[(file.Dir.empty() ? "" : file.Dir + "/") + file.Name] = file.Content;
  auto extract = [&](std::vector<std::string> more) {
    // Cleared first, so each run's result holds only its own files.
    std::filesystem::remove_all(Game.Path("out"));
    std::vector<std::string> args = {"extract", "--game", Game.Dir.Path.string(), "--archive",
                                     Archive,   "--out",  Game.Path("out")};
    args.insert(args.end(), more.begin(), more.end());
    std::string output;
    EXPECT_EQ(Vcpk(args, &output), 0) << Errors;
    return FilesUnder(Game.Path("out"));
  };
  std::map<std::string, std::string> modded = archived;
  modded["chr/a.bin"] = "mod a";
  modded["new/n.bin"] = "new";
  // With no options the result is the modded view: the mod's a.bin and its new file, with the
  // archive's other files.
  EXPECT_EQ(extract({}), modded);
  // --vanilla leaves the mods out and gives the archive's files alone.
  EXPECT_EQ(extract({"--vanilla"}), archived);
  // "?" matches one character, so chr/a.bin and chr/b.bin match but chr2/c.bin does not.
  EXPECT_EQ(extract({"--only", "chr/?.bin"}),
            (std::map<std::string, std::string>{{"chr/a.bin", "mod a"},
                                                {"chr/b.bin", archived["chr/b.bin"]}}));
  // A pattern that matches nothing is an error, exit code 1.
  EXPECT_EQ(Vcpk({"extract", "--game", Game.Dir.Path.string(), "--archive", Archive, "--out",
                  Game.Path("out"), "--only", "*.txt"}),
            1);
  EXPECT_NE(Errors.find("no file of the archive matches \"*.txt\""), std::string::npos);
}

TEST_F(VcpkTest, ExtractExpandsCompressedFiles) {
  const std::filesystem::path sample = std::filesystem::path(VARNLODE_FIXTURES_DIR) / "crilayla";
  Game.Settings({});
  Game.Write(Archive, testing_support::ReadFile((sample / "sample.cpk").string()));
  std::string output;
  ASSERT_EQ(Vcpk({"extract", "--game", Game.Dir.Path.string(), "--archive", Archive, "--out",
                  Game.Path("out")},
                 &output),
            0)
      << Errors;
  // The sample holds five files, three of them CRILAYLA-compressed, and all three are expanded.
  EXPECT_EQ(output, "extracted 5 files (3 expanded) to " + Game.Path("out") + "\n");
  EXPECT_TRUE(FilesUnder(Game.Path("out")) == FilesUnder(sample / "expected"));
  // As stored.
  ASSERT_EQ(Vcpk({"extract", "--game", Game.Dir.Path.string(), "--archive", Archive, "--out",
                  Game.Path("raw"), "--raw", "--only", "text/story.txt"}),
            0)
      << Errors;
  const std::string stored = testing_support::ReadFile(Game.Path("raw\\text\\story.txt"));
  EXPECT_EQ(stored.size(), 2252u);
  EXPECT_TRUE(stored.starts_with("CRILAYLA"));
}

TEST_F(VcpkTest, ExtractRefusesNamesThatLeaveTheOutputFolder) {
  Game.Settings({});
  // Three of these names climb out of the output folder or name a drive. Only ok/fine.bin stays
  // inside.
  Game.Write(Archive, BuildGameArchive({{"..", "up.bin", "up", 1},
                                        {"a/../..", "climb.bin", "climb", 2},
                                        {"C:", "drive.bin", "drive", 3},
                                        {"ok", "fine.bin", "fine", 4}}));
  // Exit code 1 because some files were refused, yet extract still writes the remaining file.
  EXPECT_EQ(Vcpk({"extract", "--game", Game.Dir.Path.string(), "--archive", Archive, "--out",
                  Game.Path("out\\deeper")}),
            1);
  for (const char* name : {"../up.bin", "a/../../climb.bin", "C:/drive.bin"})
    EXPECT_NE(Errors.find(std::string("\"") + name + "\" its name leaves the output folder"),
              std::string::npos)
        << Errors;
  EXPECT_EQ(FilesUnder(Game.Path("out")),
            (std::map<std::string, std::string>{{"deeper/ok/fine.bin", "fine"}}));
  // Nor did anything reach the game folder.
  EXPECT_FALSE(std::filesystem::exists(Game.Path("up.bin")));
}

// Three mods over the standard archive: two supply chr\a.bin, the third deletes and moves
// files; in either load order ActiveMod0's file wins.
TEST_F(VcpkTest, ConflictsShowWhoWinsAndWhatCommandsTakeAway) {
  // Both load orders must give the same report.
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    Game.Settings({});
    StandardArchive();
    Game.ModsDb({"first", "second", "third"}, reverse);
    Game.Mod("first");
    Game.Mod("second");
    Game.Mod("third",
             "[Main]\nCommand0=delete:D\nCommand1=move:M\n[D]\nse\\d.bin\n"
             "[M]\nchr\\moved.bin=chr\\b.bin\n");
    Game.Write("mods\\first\\stage\\chr\\a.bin", "first's a");
    Game.Write("mods\\first\\stage\\new\\n.bin", "first's n");
    Game.Write("mods\\second\\stage\\chr\\a.bin", "second's a");
    Game.Write("mods\\second\\stage\\top.bin", "second's top");
    Game.Write("mods\\third\\stage\\new\\n.bin", "third's n");
    std::string text;
    // Without --archive, conflicts covers every archive that mods touch.
    ASSERT_EQ(Vcpk({"conflicts", "--game", Game.Dir.Path.string()}, &text), 0) << Errors;
    const std::string sep = testing_support::SystemPath("\\");
    auto path = [&](std::string p) {
      std::replace(p.begin(), p.end(), '\\', sep[0]);
      return p;
    };
    // Within an archive, files are in name order. Under each file the winner comes first, then
    // losers from later mods and last the archive itself, whose MOD column is "-". Command lines
    // are shown with the file that holds them.
    EXPECT_EQ(text,
              "disk\\stage.cpk\n"
              "  FILE       ROLE    MOD     SOURCE\n"
              "  chr\\a.bin  wins    first   " +
                  path("mods\\first\\stage\\chr\\a.bin") +
                  "\n"
                  "             loses   second  " +
                  path("mods\\second\\stage\\chr\\a.bin") +
                  "\n"
                  "             loses   -       disk\\stage.cpk\n"
                  "  chr\\b.bin  move    third   " +
                  path("mods\\third\\cmds.ini") +
                  ": chr\\moved.bin=chr\\b.bin\n"
                  "  new\\n.bin  wins    first   " +
                  path("mods\\first\\stage\\new\\n.bin") +
                  "\n"
                  "             loses   third   " +
                  path("mods\\third\\stage\\new\\n.bin") +
                  "\n"
                  "  se\\d.bin   delete  third   " +
                  path("mods\\third\\cmds.ini") +
                  ": se\\d.bin\n"
                  "  top.bin    wins    second  " +
                  path("mods\\second\\stage\\top.bin") +
                  "\n"
                  "             loses   -       disk\\stage.cpk\n");

    // The same findings for other tools.
    std::string json;
    ASSERT_EQ(Vcpk({"conflicts", "--game", Game.Dir.Path.string(), "--json"}, &json), 0);
    const nlohmann::json parsed = nlohmann::json::parse(json);
    ASSERT_EQ(parsed["archives"].size(), 1u);
    const nlohmann::json& files = parsed["archives"][0]["files"];
    EXPECT_EQ(parsed["archives"][0]["archive"], "disk\\stage.cpk");
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0]["file"], "chr\\a.bin");
    EXPECT_EQ(files[0]["sources"][0],
              (nlohmann::json{{"role", "wins"},
                              {"mod", "first"},
                              {"source", path("mods\\first\\stage\\chr\\a.bin")}}));
    // In JSON the archive's missing mod name is an empty string, not "-".
    EXPECT_EQ(files[0]["sources"][2]["mod"], "");
    // files[3] is se\d.bin, whose only source is third's delete.
    EXPECT_EQ(files[3]["sources"][0]["role"], "delete");

    // What one mod overrides and what overrides it.
    ASSERT_EQ(
        Vcpk({"conflicts", "--game", Game.Dir.Path.string(), "--mod", "second", "--json"}, &json),
        0);
    std::vector<std::string> names;
    const nlohmann::json second = nlohmann::json::parse(json);
    for (const auto& file : second["archives"][0]["files"]) names.push_back(file["file"]);
    EXPECT_EQ(names, (std::vector<std::string>{"chr\\a.bin", "top.bin"}));
  }
  // A missing description keeps every mod out, which is said instead.
  Game.ModsDb({"first", "lost"}, false);
  EXPECT_EQ(Vcpk({"conflicts", "--game", Game.Dir.Path.string()}), 1);
  EXPECT_NE(Errors.find("the description of mod \"lost\" is missing"), std::string::npos);
}

TEST_F(VcpkTest, CheckTellsWhatWouldSurpriseAModsAuthor) {
  OneModReplacingAFile();
  std::string output;
  // A plain setup reports "nothing found" with exit code 0.
  EXPECT_EQ(Vcpk({"check", "--game", Game.Dir.Path.string()}, &output), 0) << output;
  EXPECT_EQ(output, "nothing found\n");

  // One fault of each kind.
  Game.Write("mods\\modsDB.ini",
             "[Main]\nActiveModCount=6\nActiveMod0=m\nActiveMod1=ghost\nActiveMod2=broken\n"
             "ActiveMod3=cmd\nActiveMod4=twin1\nActiveMod5=twin2\n[Mods]\nm=m\\mod.ini\n"
             "broken=broken\\mod.ini\ncmd=cmd\\mod.ini\ntwin1=shared\\a.ini\n"
             "twin2=shared\\b.ini\n");
  Game.Write("mods\\m\\stagee\\chr\\a.bin", "a folder named for no archive");
  Game.Write("mods\\m\\notes\\readme.txt", "not for an archive: not reported");
  Game.Write("mods\\broken\\mod.ini",
             "[Main]\nIncludeDir0=gone\nSaveFile=..\\..\\outside.sav\n"
             "[CPKs]\nstage.cpk=nothere.ini\nother.cpk=cmds.ini\n");
  Game.Write("mods\\broken\\cmds.ini", "");
  Game.Mod("cmd",
           "[Main]\nCommand0=delete:D\nCommand1=add:A\n[D]\ntop.bin\nno\\such.bin\n"
           "[A]\nx.bin=..\\..\\varnlode.ini\n");
  Game.Write("mods\\shared\\a.ini", "[Main]\nSaveFile=save.sav\n");
  Game.Write("mods\\shared\\b.ini", "[Main]\nSaveFile=save.sav\n");
  // Any finding makes the exit code 1.
  EXPECT_EQ(Vcpk({"check", "--game", Game.Dir.Path.string()}, &output), 1);
  auto has = [&](const std::string& line) { return output.find(line) != std::string::npos; };
  for (const char* line :
       {"  ActiveMod1 names \"ghost\", which [Mods] does not list\n",
        "stagee\" is named for no archive of the game, yet holds \"chr\\a.bin\" of "
        "\"disk\\stage.cpk\"\n",
        "gone\" does not exist\n", "nothere.ini\" for \"stage.cpk\" does not exist\n",
        "cmds.ini\" is for \"other.cpk\", an archive the game does not have\n", "outside.sav\" of ",
        " delete:D \"no\\such.bin\" names nothing in \"disk\\stage.cpk\"\n",
        "is outside the mod's folder)\n", "save.sav\", as mod \"twin1\" does\n"})
    EXPECT_TRUE(has(line)) << line << "\n" << output;
  // The delete of a file the archive has names something; a folder of notes is no archive's.
  EXPECT_FALSE(has("\"top.bin\" names nothing")) << output;
  // A folder that matches no archive and holds no archive file names is not reported.
  EXPECT_FALSE(has("notes")) << output;

  // A missing description keeps every mod out.
  Game.Write("mods\\modsDB.ini",
             "[Main]\nActiveModCount=1\nActiveMod0=lost\n[Mods]\nlost=lost\\mod.ini\n");
  EXPECT_EQ(Vcpk({"check", "--game", Game.Dir.Path.string()}, &output), 1);
  EXPECT_TRUE(has("is missing: the loader then leaves every mod out\n")) << output;
}

// Command lines are judged by what they do in the game's run of the mods: a line acting on a file
// that a mod visited before supplies (or, in the reverse order, the mod's own folder) is carried
// out and not told; a line that acts on nothing in that run is told.
TEST_F(VcpkTest, CheckJudgesCommandLinesByTheGamesRunOfTheMods) {
  Game.Settings({});
  StandardArchive();
  Game.Mod("giver");
  Game.Write("mods\\giver\\stage\\new\\n.bin", "giver's n");
  Game.Write("mods\\taker\\stage\\own\\o.bin", "taker's own o");
  Game.Write("mods\\taker\\files\\mine.bin", "taker's n");
  // Each case sets the load order, mod taker's one command line, and whether check should report
  // it.
  const struct {
    bool Reverse;
    std::vector<std::string> Mods;  // ActiveMod0 first
    std::string Verb, Line;         // the one command line of mod "taker"
    bool Told;
  } cases[] = {
      // The giver is visited first in either order.
      {false, {"giver", "taker"}, "delete", "new\\n.bin", false},
      {true, {"taker", "giver"}, "delete", "new\\n.bin", false},
      {false, {"giver", "taker"}, "move", "moved.bin=new\\n.bin", false},
      {true, {"taker", "giver"}, "move", "moved.bin=new\\n.bin", false},
      {false, {"giver", "taker"}, "swap", "new\\n.bin=other.bin", false},
      {true, {"taker", "giver"}, "swap", "new\\n.bin=other.bin", false},
      // Names the giver's file, which stays.
      {false, {"giver", "taker"}, "add", "new\\n.bin=files\\mine.bin", false},
      // In the reverse order the mod's folder is gathered before its command file runs.
      {true, {"taker"}, "delete", "own\\o.bin", false},
      {false, {"taker"}, "delete", "own\\o.bin", true},
      {false, {"taker", "giver"}, "delete", "new\\n.bin", true},
      {true, {"giver", "taker"}, "delete", "no\\such.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Verb + " " + c.Line + (c.Reverse ? ", reverse order" : ""));
    // Rewritten for each case, so one case's order does not carry into the next.
    Game.ModsDb(c.Mods, c.Reverse);
    Game.Mod("taker", "[Main]\nCommand0=" + c.Verb + ":X\n[X]\n" + c.Line + "\n");
    std::string output;
    EXPECT_EQ(Vcpk({"check", "--game", Game.Dir.Path.string()}, &output), c.Told ? 1 : 0);
    if (c.Told)
      EXPECT_NE(output.find(" " + c.Verb + ":X \"" + c.Line +
                            "\" names nothing in \"disk\\stage.cpk\"\n"),
                std::string::npos)
          << output;
    else
      EXPECT_EQ(output, "nothing found\n");
  }
}

// A key of [CPKs] that gives an archive's file name is for every archive of that name: a line is
// judged by what it does in any of them.
TEST_F(VcpkTest, CheckJudgesAFileNameKeyOnEveryArchiveOfThatName) {
  Game.Settings({});
  StandardArchive();
  // A second archive, also named stage.cpk, in another folder.
  Game.Write("dlc\\stage.cpk", BuildGameArchive({{"only", "d.bin", Pattern(7, 100), 20}}));
  Game.ModsDb({"taker"}, false);
  Game.Mod("taker", "[Main]\nCommand0=delete:X\n[X]\nonly\\d.bin\nno\\such.bin\n");
  std::string output;
  EXPECT_EQ(Vcpk({"check", "--game", Game.Dir.Path.string()}, &output), 1);
  // only\d.bin exists in dlc\stage.cpk alone, which is enough for it not to be reported.
  EXPECT_EQ(output.find("only\\d.bin"), std::string::npos) << output;
  // The report names every archive of that name that was searched.
  EXPECT_NE(output.find(" delete:X \"no\\such.bin\" names nothing in \"disk\\stage.cpk\" or "
                        "\"dlc\\stage.cpk\"\n"),
            std::string::npos)
      << output;
}

TEST(VcpkProgress, ALineDrawnInPlaceAndClearedOnlyWhenShown) {
  std::ostringstream shown, hidden;
  {
    TProgress progress(shown, true, "extracting", 3, "files");
    TProgress quiet(hidden, false, "extracting", 3, "files");
    progress.Step();
    quiet.Step();
  }
  const std::string line = "vcpk: extracting 1 of 3 files";
  // The shown line is drawn after a carriage return, then erased with as many spaces as it has
  // characters. The hidden one writes nothing at all.
  EXPECT_EQ(shown.str(), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
  EXPECT_EQ(hidden.str(), "");
}

}  // namespace
}  // namespace varnlode
