#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/path.h"
#include "redirector/mods/command_file.h"
#include "redirector/mods/mem_ini_file.h"
#include "redirector/mods/varnlode_ini_mgr.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

// A mod folder with loose files, and an archive's list: chr\a.bin (ID 1), chr\b.bin (2),
// chr2\c.bin (3), stage\d.bin (4), top.bin (5). Names sort as Windows compares them, letters as
// upper case, so "chr2\" comes before "chr\".
class CommandFileTest : public ::testing::Test {
 protected:
  CommandFileTest() {
    for (auto [name, id] :
         std::initializer_list<std::pair<const char*, std::uint32_t>>{{"chr\\a.bin", 1},
                                                                      {"chr\\b.bin", 2},
                                                                      {"chr2\\c.bin", 3},
                                                                      {"stage\\d.bin", 4},
                                                                      {"top.bin", 5}}) {
      TFileInfoRec record;
      record.Name = name;
      record.ID = id;
      record.SourceOffset = 1000 * id;
      record.FileSize = record.ExtractSize = 10 * id;
      List.Add(record);
    }
    Loose("mod\\new.bin", 7);
    Loose("mod\\sub\\x.bin", 8);
    Loose("mod\\newchr\\a.bin", 9);
    Loose("mod\\newchr\\z.bin", 6);
  }

  void Loose(const std::string& relative, size_t size) {
    std::string path = testing_support::SystemPath(Dir / relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::WriteFile(path, std::string(size, 'x'));
  }
  // Applies a command file of these lines; the list as "name#ID size source" entries.
  std::vector<std::string> Apply(const std::string& text) {
    testing_support::WriteFile(testing_support::SystemPath(Dir / "mod\\cmds.ini"), text);
    bool modified = false;
    EXPECT_TRUE(ApplyCommandFile(testing_support::SystemPath(Dir / "mod\\cmds.ini"), List,
                                 Catalogue.ReverseLoadOrder, modified));
    EXPECT_TRUE(modified);
    std::vector<std::string> entries;
    for (const TFileInfoRec& r : List) {
      std::string source = r.ExtPath.empty() ? "@" + std::to_string(r.SourceOffset)
                                             : std::filesystem::path(r.ExtPath).filename().string();
      entries.push_back(r.Name + "#" + std::to_string(r.ID) + " " + std::to_string(r.FileSize) +
                        " " + source);
    }
    return entries;
  }

  testing_support::TempDir Dir;
  TFileInfoList List = NewFileInfoList();
  TVarnlodeIniMgr Catalogue;
};

using Entries = std::vector<std::string>;

TEST_F(CommandFileTest, AddEntersFilesAndFoldersFromTheModFolder) {
  EXPECT_EQ(Apply("[Main]\nCommandCount=1\nCommand0=ADD:Files\n[Files]\n"
                  "chr\\a.bin=new.bin\n"      // replaces an archive file, keeping its ID
                  "\\extra.bin=sub\\x.bin\n"  // a new name: ID 0
                  "=sub\\x.bin\n"             // no archive name: the path in the mod folder
                  "chr3=newchr\n"             // a folder, under a prefix
                  "missing.bin\n"             // does not exist
                  "escape.bin=..\\..\\outside.bin\n"),
            (Entries{"chr2\\c.bin#3 30 @3000", "chr3\\a.bin#0 9 a.bin", "chr3\\z.bin#0 6 z.bin",
                     "chr\\a.bin#1 7 new.bin", "chr\\b.bin#2 20 @2000", "extra.bin#0 8 x.bin",
                     "stage\\d.bin#4 40 @4000", "sub\\x.bin#0 8 x.bin", "top.bin#5 50 @5000"}));
}

TEST_F(CommandFileTest, AnEarlierModsFileStaysInTheNormalOrderOnly) {
  const std::string twice =
      "[Main]\nCommandCount=2\nCommand0=add:A\nCommand1=add:B\n"
      "[A]\ntop.bin=new.bin\n[B]\ntop.bin=sub\\x.bin\n";
  EXPECT_EQ(Apply(twice).back(), "top.bin#5 7 new.bin");
  Catalogue.ReverseLoadOrder = true;
  EXPECT_EQ(Apply(twice).back(), "top.bin#5 8 x.bin");
}

TEST_F(CommandFileTest, CopyAndMoveCarryIdsByTheRules) {
  EXPECT_EQ(
      Apply("[Main]\nCommandCount=4\nCommand0=copy:C\nCommand1=move:M\nCommand2=move:F\nCommand3="
            "copy:E\n"
            "[C]\nnew\\copied.bin=top.bin\nchr\\b.bin=top.bin\n"  // onto an existing file
            "[M]\nrenamed.bin=stage\\d.bin\n"                     // to a new name
            "[F]\nhero=chr\n"                                     // a folder
            "[E]\n=top.bin\nsame.bin=same.bin\nx=missing\n"),
      (Entries{"chr2\\c.bin#3 30 @3000", "hero\\a.bin#1 10 @1000", "hero\\b.bin#2 50 @5000",
               "new\\copied.bin#5 50 @5000", "renamed.bin#4 40 @4000", "top.bin#5 50 @5000"}));
}

TEST_F(CommandFileTest, DeleteRemovesFilesAndWholeFoldersOnly) {
  EXPECT_EQ(Apply("[Main]\nCommandCount=1\nCommand0=delete:D\n[D]\nchr\n\\top.bin\nnothing\n"),
            (Entries{"chr2\\c.bin#3 30 @3000", "stage\\d.bin#4 40 @4000"}));
}

TEST_F(CommandFileTest, SwapExchangesNamesAndIds) {
  EXPECT_EQ(Apply("[Main]\nCommandCount=1\nCommand0=swap:S\n[S]\ntop.bin=stage\\d.bin\n"
                  "chr2\\c.bin=lonely.bin\nno1=no2\n"),
            (Entries{"chr\\a.bin#1 10 @1000", "chr\\b.bin#2 20 @2000", "lonely.bin#3 30 @3000",
                     "stage\\d.bin#4 50 @5000", "top.bin#5 40 @4000"}));
}

TEST_F(CommandFileTest, SwapOfFoldersExchangesWhatBothHold) {
  EXPECT_EQ(Apply("[Main]\nCommandCount=2\nCommand0=add:A\nCommand1=swap:S\n"
                  "[A]\nchr2\\a.bin=new.bin\n[S]\nchr=chr2\nchr=chr\\sub\n"),
            (Entries{"chr2\\a.bin#0 10 @1000", "chr2\\b.bin#2 20 @2000", "chr\\a.bin#1 7 new.bin",
                     "chr\\c.bin#3 30 @3000", "stage\\d.bin#4 40 @4000", "top.bin#5 50 @5000"}));
}

TEST_F(CommandFileTest, Size0EmptiesFilesFoldersAndNewNames) {
  EXPECT_EQ(Apply("[Main]\nCommandCount=1\nCommand0=size0:Z\n[Z]\ntop.bin\nchr\nghost.bin\n"),
            (Entries{"chr2\\c.bin#3 30 @3000", "chr\\a.bin#1 0 @1000", "chr\\b.bin#2 0 @2000",
                     "ghost.bin#0 0 @0", "stage\\d.bin#4 40 @4000", "top.bin#5 0 @5000"}));
}

TEST_F(CommandFileTest, CommandsNeedAColonAndAKnownName) {
  const Entries before = Apply("[Main]\nCommandCount=0\n");
  EXPECT_EQ(Apply("[Main]\nCommand0=delete\nCommand1=explode:X\n[X]\ntop.bin\n"), before);
  bool modified = false;
  EXPECT_FALSE(
      ApplyCommandFile(testing_support::SystemPath(Dir / "mod\\none.ini"), List, false, modified));
  EXPECT_FALSE(modified);
}

// The commands as the catalogue runs them: CommandCount of them (10 when not given), those without
// a colon left out, verbs in lower case; the lines of all commands stop at 100,000 in all, and the
// command where they stop is marked.
TEST(ReadCommands, GiveTheCommandsAndTheLinesThatRun) {
  std::string text =
      "[Main]\nCommand0=DELETE:Big\nCommand1=delete\nCommand2=swap:Big\nCommand3=add:None\n"
      "Command10=add:Big\n[Big]\n";
  for (int i = 0; i < 60000; ++i) text += "f" + std::to_string(i) + "\n";
  const TMemIniFileQ ini = TMemIniFileQ::FromBytes(text);
  const std::vector<TCommandLines> commands = ReadCommands(ini);
  ASSERT_EQ(commands.size(), 3u);
  const struct {
    const char *Command, *Verb;
    size_t Lines;
    bool Cut;
  } expected[] = {{"DELETE:Big", "delete", 60000, false},
                  {"swap:Big", "swap", 40000, true},
                  {"add:None", "add", 0, false}};
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(commands[i].Command, expected[i].Command);
    EXPECT_EQ(commands[i].Verb, expected[i].Verb);
    EXPECT_EQ(commands[i].Lines.size(), expected[i].Lines);
    EXPECT_EQ(commands[i].Cut, expected[i].Cut);
  }
  EXPECT_EQ(commands[1].Lines.back(), "f39999");
  EXPECT_EQ(
      ReadCommands(TMemIniFileQ::FromBytes("[Main]\nCommandCount=1\nCommand0=a:X\nCommand1=b:Y\n"))
          .size(),
      1u);
}

TEST_F(CommandFileTest, HostileCommandFilesAreRunWithinLimits) {
  // 1000 commands (the most) over one section of 50,000 lines, names of 10,000 characters, an
  // absolute path (joined below the mod folder, so missing) and an empty section.
  std::string text = "[Main]\nCommandCount=2000000000\n";
  for (int i = 0; i < 1000; ++i) text += "Command" + std::to_string(i) + "=delete:Big\n";
  text += "Command1000=add:Odd\n[Big]\n";
  for (int i = 0; i < 50000; ++i) text += "folder" + std::to_string(i) + "\n";
  text += "[Odd]\n" + std::string(10000, 'n') + "=" + std::string(10000, 'f') + "\n" +
          "abs.bin=" + testing_support::SystemPath(Dir / "mod\\new.bin") + "\n[Empty]\n";
  EXPECT_EQ(Apply(text).size(), 5u);  // nothing named those folders or files
}

// Each folder command takes the folder's records as they stand before the line: a move into a
// sub-folder of the source loses none of them.
TEST_F(CommandFileTest, FolderCommandsIntoTheirOwnSubFolders) {
  EXPECT_EQ(
      Apply("[Main]\nCommandCount=3\nCommand0=copy:C\nCommand1=move:M\nCommand2=size0:Z\n"
            "[C]\nchr\\b=chr\n[M]\nchr\\b=chr\n[Z]\nstage\n"),
      (Entries{"chr2\\c.bin#3 30 @3000", "chr\\b\\a.bin#1 10 @1000", "chr\\b\\b.bin#2 20 @2000",
               "chr\\b\\b\\a.bin#1 10 @1000", "chr\\b\\b\\b.bin#2 20 @2000",
               "stage\\d.bin#4 0 @4000", "top.bin#5 50 @5000"}));
}

// A folder copied into itself doubles at each line: the list stops at the most files an archive
// may hold, with a log line, however many lines follow.
TEST_F(CommandFileTest, AListThatKeepsGrowingIsCut) {
  std::string text = "[Main]\nCommandCount=1\nCommand0=copy:C\n[C]\n";
  for (int i = 0; i < 18; ++i) text += "chr\\" + std::to_string(i) + "=chr\n";
  testing_support::LogCapture log;
  Apply(text);
  EXPECT_EQ(List.Count(), kMaxArchiveFiles);
  EXPECT_NE(log.Text().find("COPY would pass 262144 files for one archive"), std::string::npos);
}

// A file of 4 GiB or more cannot stand in an archive (sizes are 32-bit): it is left out, not
// served as its size modulo 4 GiB.
TEST_F(CommandFileTest, FilesOf4GiBAreLeftOut) {
  std::filesystem::resize_file(testing_support::SystemPath(Dir / "mod\\newchr\\z.bin"),
                               std::uint64_t{1} << 32);
  testing_support::LogCapture log;
  const Entries entries = Apply(
      "[Main]\nCommandCount=1\nCommand0=add:A\n[A]\nhuge.bin=newchr\\z.bin\n"
      "huge=newchr\n");
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.starts_with("huge"); }),
            1);  // huge\a.bin only
  EXPECT_NE(log.Text().find("z.bin\" is 4 GiB or larger"), std::string::npos) << log.Text();
}

#ifndef _WIN32
// "add" takes only what lies in the command file's folder once links are followed: a link to the
// root would have the catalogue walk the whole disk.
TEST_F(CommandFileTest, AddRefusesLinksOutOfTheModFolder) {
  testing_support::WriteFile(testing_support::SystemPath(Dir / "secret.bin"), "secret");
  std::filesystem::create_directory_symlink("/", Dir.Path / "mod" / "root");
  std::filesystem::create_symlink(Dir.Path / "secret.bin", Dir.Path / "mod" / "stolen.bin");
  std::filesystem::create_symlink(Dir.Path / "mod" / "new.bin", Dir.Path / "mod" / "inside.bin");
  testing_support::LogCapture log;
  const Entries entries = Apply(
      "[Main]\nCommandCount=1\nCommand0=add:A\n[A]\nx=root\n"
      "y=root\\etc\nstolen.bin\ninside.bin\n");
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[3], "inside.bin#0 7 inside.bin");
  const std::string text = log.Text();
  size_t refused = 0;
  for (size_t at = 0; (at = text.find("is outside the mod's folder", at)) != std::string::npos;
       ++at)
    ++refused;
  EXPECT_EQ(refused, 3u) << text;
}

// Natively, names that Windows cannot hold are not listed: a pipe (reading it would block), and a
// name with a backslash, which would be taken as another path.
TEST_F(CommandFileTest, FoldersListOnlyWhatWindowsCanHold) {
  ASSERT_EQ(mkfifo((Dir.Path / "mod" / "newchr" / "pipe.bin").c_str(), 0600), 0);
  testing_support::WriteFile((Dir.Path / "mod" / "newchr" / "..\\..\\secret").string(), "s");
  const Entries entries = Apply("[Main]\nCommandCount=1\nCommand0=add:A\n[A]\nn=newchr\n");
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.starts_with("n\\"); }),
            2);  // a.bin and z.bin
}
#endif

TEST_F(CommandFileTest, GatherFromDirFindsTheArchivesFolderEitherWay) {
  Loose("mod2\\disk\\stage\\d.bin", 3);
  Loose("mod3\\stage\\e.bin", 4);
  EXPECT_TRUE(Catalogue.GatherFromDir(testing_support::SystemPath(Dir / "mod2"), "disk\\stage.cpk",
                                      List, ""));
  EXPECT_TRUE(Catalogue.GatherFromDir(testing_support::SystemPath(Dir / "mod3"), "disk\\stage.cpk",
                                      List, ""));
  EXPECT_TRUE(Catalogue.GatherFromDir(testing_support::SystemPath(Dir / "nothing"),
                                      "disk\\stage.cpk", List, ""));
  TFileInfoRec d, e;
  d.Name = "d.bin";
  e.Name = "e.bin";
  ASSERT_TRUE(List.Find(d));
  ASSERT_TRUE(List.Find(e));
  EXPECT_EQ(d.FileSize, 3u);
  EXPECT_EQ(d.ID, 0u);
  EXPECT_EQ(e.FileSize, 4u);
}

}  // namespace
}  // namespace varnlode
