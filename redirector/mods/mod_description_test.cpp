#include "redirector/mods/mod_description.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

class ModDescriptionTest : public ::testing::Test {
 protected:
  TModDescription Description(const std::string& text) const {
    testing_support::WriteFile(Dir / "mod.ini", text);
    return TModDescription(Dir / "mod.ini");
  }
  std::string InMod(const std::string& relative) const {
    return testing_support::SystemPath(Dir / relative);
  }

  testing_support::TempDir Dir;
};

// The command file for an archive is the one its path names, else the one its file name names;
// keys compare without case, as the archive's names do, and the list of keys is trimmed.
TEST_F(ModDescriptionTest, CommandFilesByTheArchivesPathElseItsFileName) {
  const TModDescription description = Description(
      "[CPKs]\n disk\\stage.cpk = a.ini\nstage.cpk=b.ini\nother.cpk=sub\\c.ini\nnotes\n");
  EXPECT_EQ(description.CommandFileKeys(),
            (std::vector<std::string>{"disk\\stage.cpk", "stage.cpk", "other.cpk"}));
  const struct {
    const char* Archive;
    std::string Expected;
  } cases[] = {{"disk\\stage.cpk", InMod("a.ini")},
               {"DISK\\Stage.cpk", InMod("a.ini")},
               {"else\\stage.cpk", InMod("b.ini")},
               {"disk\\other.cpk", InMod("sub\\c.ini")},
               {"disk\\none.cpk", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(description.CommandFileFor(c.Archive), c.Expected) << c.Archive;
  EXPECT_EQ(description.CommandFileOf("stage.cpk"), InMod("b.ini"));
}

// IncludeDirCount folders (10 when not given, 0 to 1000), the empty ones left out; the reverse
// order gathers the last first.
TEST_F(ModDescriptionTest, IncludeDirsInLoadOrderWithinTheirCount) {
  const std::string tenByDefault =
      "[Main]\nIncludeDir0=a\nIncludeDir2=c\nIncludeDir9=j\nIncludeDir10=k\n";
  const struct {
    std::string Text;
    bool Reverse;
    std::vector<std::string> Expected;
  } cases[] = {
      {tenByDefault, false, {"a", "c", "j"}},
      {tenByDefault, true, {"j", "c", "a"}},
      {"[Main]\nIncludeDirCount=2\nIncludeDir0=a\nIncludeDir1=b\nIncludeDir2=c\n",
       true,
       {"b", "a"}},
      {"[Main]\nIncludeDirCount=-5\nIncludeDir0=a\n", false, {}},
      {"[Main]\nIncludeDirCount=5000\nIncludeDir999=z\nIncludeDir1000=y\n", false, {"z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Description(c.Text).IncludeDirs(c.Reverse), c.Expected) << c.Reverse;
  }
}

}  // namespace
}  // namespace varnlode
