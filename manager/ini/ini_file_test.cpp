#include "manager/ini/ini_file.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "manager/ini/ini_text.h"
#include "tests/support/temp_dir.h"

namespace kestrune {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

class IniFileTest : public ::testing::Test {
 protected:
  std::string File(const std::string& content) {
    WriteFile(Path, content);
    return Path;
  }
  std::string Get(const char* section, const char* key, const char* def = "<default>") {
    char buffer[512];
    const int length = IniGetString(section, key, def, buffer, sizeof buffer, Path.c_str());
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
    return buffer;
  }
  // The file after one write.
  std::string Put(const std::string& content, const char* section, const char* key,
                  const char* value) {
    File(content);
    EXPECT_EQ(IniPutString(section, key, value, Path.c_str()), 1);
    return ReadFile(Path);
  }

  testing_support::TempDir Dir;
  std::string Path = Dir / "test.ini";
};

TEST_F(IniFileTest, ReadsValuesByTheRules) {
  const struct {
    const char* Content;
    const char* Section;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"[S]\nk = value   ; a comment\n", "S", "k", "value"},
      {"[S]\r\nk=v # another\r\n", "S", "k", "v"},
      {"[S]\nk=\"a;b # c\"\n", "S", "k", "a;b # c"},
      {"[S]\nk=\"say \\\"hi\\\"\" ; c\n", "S", "k", "say \"hi\""},
      {"[S]\nk=\"x\"\"y\"\n", "S", "k", "x\"y"},
      {"[S]\nk=\n", "S", "k", ""},
      {"[S]\nk=\"\"\n", "S", "k", ""},
      {"[S]\nk=\"ends with space \"\n", "S", "k", "ends with space "},
      {"[s]\nK=v\n", "S", "k", "v"},                   // letter case
      {"[ S ]\nk=v\n", "S", "k", "<default>"},         // blanks inside the brackets count
      {"[S] trailing\n  k  =  v\n", "S", "k", "v"},    // after "]" and around the key
      {"[S]\na:b=c\n", "S", "a:b", "c"},               // "=" first, even after a ":"
      {"[S]\nkey:val\n", "S", "key", "val"},           // ":" when there is no "="
      {"[S]\n;k=1\n# k=2\nk=3\n", "S", "k", "3"},      // comments are never keys
      {"[S]\nk=1\nk=2\n[S]\nk=4\n", "S", "k", "1"},    // the first match wins
      {"[S]\n[T]\nk=v\n", "S", "k", "<default>"},      // the section ends at the next
      {"[S]\n[broken\nk=v\n", "S", "k", "<default>"},  // ...even at a "[" without "]"
      {"k=top\n[S]\nk=v\n", "", "k", "top"},           // before the first header
      {"[S]\nkk=v\n", "S", "k", "<default>"},          // exact length
      {"[S]\n", "S", "k", "<default>"},
  };
  for (const auto& c : cases) {
    File(c.Content);
    EXPECT_EQ(Get(c.Section, c.Key), c.Expected) << c.Content;
  }
  std::filesystem::remove(Path);
  EXPECT_EQ(Get("S", "k"), "<default>");

  File("[S]\nk=value\n");
  char small[4];
  EXPECT_EQ(IniGetString("S", "k", "", small, sizeof small, Path.c_str()), 3);
  EXPECT_STREQ(small, "val");
  EXPECT_EQ(IniGetString("S", nullptr, "", small, sizeof small, Path.c_str()), 0);
}

// A line is read 511 characters at a time: the rest of a longer line reads as the next line.
TEST_F(IniFileTest, LongLinesAreReadInPieces) {
  File("[S]\n" + std::string(511, 'c') + "k=v\n");
  EXPECT_EQ(Get("S", "k"), "v");
  // Writing elsewhere keeps the long line as it was (and a text that does not end in CR LF gets
  // one before a new section).
  const std::string before = ReadFile(Path);
  EXPECT_EQ(Put(before, "T", "n", "1"), before + "\r\n[T]\r\nn=1\r\n");
}

TEST_F(IniFileTest, ReadsNumbers) {
  const struct {
    const char* Value;
    long Expected;
  } cases[] = {{"0x1F", 31}, {"0X10", 16}, {"1F", 1}, {"12abc", 12}, {"abc", 0},
               {"-3", -3},   {" 42 ", 42}, {"", 7},   {"\"\"", 7}};
  for (const auto& c : cases) {
    File(std::string("[S]\nn=") + c.Value + "\n");
    EXPECT_EQ(IniGetLong("S", "n", 7, Path.c_str()), c.Expected) << c.Value;
  }
  EXPECT_EQ(IniGetLong("S", "missing", -5, Path.c_str()), -5);
}

TEST_F(IniFileTest, ValuesAreQuotedWhenTheyNeedItAndReadBackUnchanged) {
  const struct {
    const char* Value;
    const char* Line;
    const char* ReadsAs;
  } cases[] = {
      {"plain", "k=plain", "plain"},
      {"a;b", "k=\"a;b\"", "a;b"},
      {"a#b", "k=\"a#b\"", "a#b"},
      {"ends with space ", "k=\"ends with space \"", "ends with space "},
      {"say \"hi\"", "k=\"say \\\"hi\\\"\"", "say \"hi\""},
      {"", "k=", ""},
      // Blanks at the ends and a pair of single quotes would be lost to one reader or the other.
      {" leading", "k=\" leading\"", " leading"},
      {"tab\t", "k=\"tab\t\"", "tab\t"},
      {"'single'", "k=\"'single'\"", "'single'"},
      {"it's", "k=it's", "it's"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Put("[S]\r\n", "S", "k", c.Value), std::string("[S]\r\n") + c.Line + "\r\n");
    EXPECT_EQ(Get("S", "k"), c.ReadsAs);
  }
  // Long names and values are cut: the key to 508 characters, the line to 509, a header's name
  // to 507.
  const std::string longName(600, 'n'), longValue(600, 'v');
  EXPECT_EQ(Put("", longName.c_str(), longName.c_str(), longValue.c_str()),
            "[" + longName.substr(0, 507) + "]\r\n" + longName.substr(0, 508) + "=\r\n");
  EXPECT_EQ(Put("[S]\r\n", "S", "k", longValue.c_str()),
            "[S]\r\nk=" + longValue.substr(0, 507) + "\r\n");

  EXPECT_EQ(IniPutLong("S", "n", -1234, Path.c_str()), 1);
  EXPECT_EQ(IniGetLong("S", "n", 0, Path.c_str()), -1234);
  EXPECT_EQ(Get("S", "n"), "-1234");
}

TEST_F(IniFileTest, WhereWritesGo) {
  const struct {
    const char* What;
    const char* Before;
    const char* Section;
    const char* Key;
    const char* Value;  // null: delete
    const char* After;
  } cases[] = {
      {"changed in place, with the caller's key", "[A]\r\na=1\r\nb=2\r\nc=3\r\n", "A", "B", "9",
       "[A]\r\na=1\r\nB=9\r\nc=3\r\n"},
      {"new key after the blank line ending its section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a",
       "k", "v", "[A]\r\nx=1\r\n\r\nk=v\r\n[B]\r\ny=2\r\n"},
      {"new section at the end, the last line ended first", "[A]\r\nx=1", "B", "k", "v",
       "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"new key in the last section without a line end", "[A]\r\nx=1", "A", "k", "v",
       "[A]\r\nx=1\r\nk=v\r\n"},
      {"only the first of two sections", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "3",
       "[A]\nk=3\r\n[A]\nk=2\n"},
      {"deleted", "[A]\r\na=1\r\nb=2\r\n", "A", "a", nullptr, "[A]\r\nb=2\r\n"},
      {"deleting what is not there", "[A]\nb=2\n; end", "A", "a", nullptr, "[A]\nb=2\n; end"},
      {"deleting from a missing section", "[A]\nb=2", "Z", "b", nullptr, "[A]\nb=2"},
      {"before the first header", "top=1\n[A]\n", "", "new", "v", "top=1\nnew=v\r\n[A]\n"},
      {"an empty file", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Put(c.Before, c.Section, c.Key, c.Value), c.After) << c.What;

  std::filesystem::remove(Path);
  EXPECT_EQ(IniPutString("A", "k", nullptr, Path.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(Path));
  EXPECT_EQ(IniPutString("A", "k", "v", Path.c_str()), 1);
  EXPECT_EQ(ReadFile(Path), "[A]\r\nk=v\r\n");
  EXPECT_FALSE(std::filesystem::exists(Dir / "test.in~"));
}

TEST_F(IniFileTest, TheStoredValueIsNotWrittenAgain) {
  File("[A]\nk = \"v;1\" ; why\n");
  const auto old = std::filesystem::last_write_time(Path) - std::chrono::hours(24);
  std::filesystem::last_write_time(Path, old);
  EXPECT_EQ(IniPutString("a", "K", "v;1", Path.c_str()), 1);
  EXPECT_EQ(std::filesystem::last_write_time(Path), old);
  EXPECT_EQ(ReadFile(Path), "[A]\nk = \"v;1\" ; why\n");
  // Letter case counts in values.
  EXPECT_EQ(IniPutString("a", "K", "V;1", Path.c_str()), 1);
  EXPECT_EQ(ReadFile(Path), "[A]\nK=\"V;1\"\r\n");
}

// A file saved as UTF-8 with a byte-order mark: the mark stands before the first line, which is
// read as it would be without it, and writes keep it. The same in memory.
TEST_F(IniFileTest, AByteOrderMarkIsNotPartOfTheFirstLine) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string Before;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
  } cases[] = {
      {bom + "[V]\r\nA=1\r\n[K]\r\nB=2\r\n", "V", "C", "3",
       bom + "[V]\r\nA=1\r\nC=3\r\n[K]\r\nB=2\r\n"},
      {bom + "[V]\r\nA=1\r\n", "V", "A", "2", bom + "[V]\r\nA=2\r\n"},
      {bom + "[V]\r\nA=1\r\n", "V", "A", nullptr, bom + "[V]\r\n"},
      {bom, "N", "x", "1", bom + "\r\n[N]\r\nx=1\r\n"},
      {"\xEF\xBB[V]\r\nA=1\r\n", "V", "A", "2", "\xEF\xBB[V]\r\nA=1\r\n[V]\r\nA=2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.After);
    File(c.Before);
    if (c.Before.starts_with(bom + "[V]")) {
      EXPECT_EQ(Get("V", "A"), "1");
    }
    EXPECT_EQ(Put(c.Before, c.Section, c.Key, c.Value), c.After);
    IniText inMemory(c.Before);
    inMemory.Put(c.Section, c.Key, c.Value);
    EXPECT_EQ(inMemory.Bytes(), c.After);
    EXPECT_EQ(inMemory.IsUtf8(), c.Before.starts_with(bom));
  }
}

// The 8-bit text of a file is UTF-8 when it is marked so or is valid UTF-8 beyond ASCII; else it
// is ANSI, and what is written into it is written so.
TEST(IniText, ReadsAndWritesTextInTheFilesEncoding) {
  const IniText notepad("[Desc]\r\nTitle=Caf\xC3\xA9\r\n");
  EXPECT_EQ(notepad.GetText("Desc", "Title", ""), "Caf\xC3\xA9");
  EXPECT_EQ(notepad.Encode("Zo\xC3\xAB"), "Zo\xC3\xAB");
  const IniText ansi("[Desc]\r\nTitle=Caf\xE9\r\n");
  EXPECT_EQ(ansi.GetText("Desc", "Title", ""), "Caf\xC3\xA9");
  EXPECT_EQ(ansi.Encode("Zo\xC3\xAB"), "Zo\xEB");
  const IniText ascii("[Desc]\r\nTitle=Plain\r\n");
  EXPECT_FALSE(ascii.IsUtf8());  // stays ANSI
  EXPECT_FALSE(IniText().IsUtf8());
}

// The file stays as it was when the new content cannot be written beside it.
TEST_F(IniFileTest, AFailedWriteLeavesTheFile) {
  File("[A]\nk=1\n");
  std::filesystem::create_directory(Dir / "test.in~");
  EXPECT_EQ(IniPutString("A", "k", "2", Path.c_str()), 0);
  EXPECT_EQ(ReadFile(Path), "[A]\nk=1\n");
  EXPECT_EQ(IniPutString("A", "k", "2", (Dir / "missing/x.ini").c_str()), 0);

#ifndef _WIN32
  // Something that opens but cannot be read (here a folder) is not replaced, and no temporary
  // file is left behind.
  std::filesystem::remove(Dir / "test.in~");
  const std::string folder = Dir / "folder.ini";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(IniPutString("A", "k", "2", folder.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(Dir / "folder.in~"));
#endif

  // A name ending in "~" gets a temporary file of its own.
  const std::string tilde = Dir / "backup.ini~";
  WriteFile(tilde, "[A]\nk=1\n");
  EXPECT_EQ(IniPutString("A", "k", "2", tilde.c_str()), 1);
  EXPECT_EQ(ReadFile(tilde), "[A]\nk=2\r\n");
}

}  // namespace
}  // namespace kestrune
