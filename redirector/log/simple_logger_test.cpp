/*
 * Tests the logger: how WriteMarkup places text, tags and line ends, seen through a recording
 * logger; TLogger::HandleTag's tag syntax; the attribute calls TConsoleLogger makes on a fake
 * console; TFileLogger's output, rewriting and dropped lines; and the single counted instance with
 * Log, LogFmt and many threads. Tests of the global instance use SingleInstanceTest, whose
 * destructor releases every user and resets the configured kind to lkNone, so that later tests
 * start with no logger.
 */
#include "redirector/log/simple_logger.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace varnlode {
namespace {

// Shows each written piece, "⏎" where a line end follows, and "{tag}" where a tag took effect.
class RecordingLogger : public TLogger {
 public:
  // Initialize gives the defaults (silver on black) that tags fall back to, as every logger made
  // through the free functions has.
  RecordingLogger() { Initialize(); }
  void Write(std::string_view text, bool lineEnd) override {
    Out += text;
    if (lineEnd) Out += "⏎";
  }
  // Only tags that took effect are recorded; invalid ones reach Write as text.
  bool HandleTag(std::string_view tag) override {
    bool valid = TLogger::HandleTag(tag);
    if (valid) Out += "{" + std::string(tag) + "}";
    return valid;
  }
  std::string Out;
};

struct MarkupCase {
  std::string Line;
  std::string Expected;
  // Lets the test output name a failing case by its input line.
  friend std::ostream& operator<<(std::ostream& out, const MarkupCase& c) { return out << c.Line; }
};

class MarkupWriterTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupWriterTest, PlacesTextTagsAndLineEnd) {
  RecordingLogger logger;
  logger.WriteMarkup(GetParam().Line);
  EXPECT_EQ(logger.Out, GetParam().Expected);
}

// Two cases deserve a trace. In "x<<a>", the tag text runs from the first "<" to the ">", so it is
// "<a" and invalid: "x" takes the line end, then "<<a>" is written with its own. In "<a>" nothing
// precedes the valid tag, so the line end comes from an empty write.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupWriterTest,
    ::testing::Values(
        MarkupCase{"plain", "plain⏎"}, MarkupCase{"", ""},
        // No ">" after the "<": the rest is text.
        MarkupCase{"a<b", "a<b⏎"}, MarkupCase{"a>b<c", "a>b<c⏎"},
        // The line end goes on the text before a tag that closes the line.
        MarkupCase{"<c>ERROR: x<!>", "{c}ERROR: x⏎{!}"}, MarkupCase{"text<a>", "text⏎{a}"},
        MarkupCase{"Config: <b>A=1", "Config: {b}A=1⏎"},
        // Invalid tags are written literally; one that closes the line gets its own line end.
        MarkupCase{"a<gg>b", "a<gg>b⏎"}, MarkupCase{"a<>b", "a<>b⏎"},
        MarkupCase{"text<zz>", "text⏎<zz>⏎"}, MarkupCase{"<zz>", "<zz>⏎"},
        MarkupCase{"x<<a>", "x⏎<<a>⏎"},
        // 13 characters at most: the longest tag sets both colours, one more is text.
        MarkupCase{"<00FF00|800000>x", "{00FF00|800000}x⏎"},
        MarkupCase{"<00FF00|8000000>x", "<00FF00|8000000>x⏎"},
        // A line that ends in two tags still ends.
        MarkupCase{"x<a><b>", "x{a}{b}⏎"}, MarkupCase{"<a>", "{a}⏎"}));

struct TagCase {
  std::string Tag;
  bool Valid;
  std::uint32_t Fore;
  std::uint32_t Back;
  friend std::ostream& operator<<(std::ostream& out, const TagCase& c) { return out << c.Tag; }
};

class TagSyntaxTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagSyntaxTest, SetsColours) {
  const TagCase& c = GetParam();
  TLogger logger;
  logger.Initialize();
  // Moving the current colours away from the defaults shows that a valid tag starts from the
  // defaults and an invalid one leaves the current colours untouched.
  logger.SetColors(0x123456, 0x654321);  // tags start from the defaults, not the current colours
  EXPECT_EQ(logger.HandleTag(c.Tag), c.Valid);
  if (c.Valid) {
    EXPECT_EQ(logger.ForeColor, c.Fore);
    EXPECT_EQ(logger.BackColor, c.Back);
  } else {
    EXPECT_EQ(logger.ForeColor, 0x123456u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagSyntaxTest,
    ::testing::Values(TagCase{"a", true, 0x00FF00, 0}, TagCase{"!", true, 0xC0C0C0, 0},
                      TagCase{"1b", true, 0xFFFF00, 0x800000}, TagCase{"8|!", true, 0x808080, 0},
                      TagCase{"!|1", true, 0xC0C0C0, 0x800000}, TagCase{"00F", true, 0x0000FF, 0},
                      TagCase{"$00F", true, 0x0000FF, 0}, TagCase{"|", true, 0xC0C0C0, 0},
                      TagCase{"0F0|80000012", true, 0x00FF00, 0x800000},
                      TagCase{"00FF00|800000", true, 0x00FF00, 0x800000},
                      TagCase{"00FF00|8000000", false, 0, 0}, TagCase{"", false, 0, 0},
                      TagCase{"zz", false, 0, 0}, TagCase{"1g", false, 0, 0},
                      TagCase{"a|zz", false, 0, 0}, TagCase{"12345", false, 0, 0}));

// Records what the console logger asks of the console; like the real one, it ignores calls
// before Open.
class FakeConsole : public platform::Console {
 public:
  explicit FakeConsole(std::vector<std::string>& calls) : Calls(calls) {}
  void Open() override {
    Opened = true;
    Calls.push_back("open");
  }
  void Write(std::string_view utf8) override { Calls.push_back("write " + std::string(utf8)); }
  void SetTextAttribute(std::uint8_t attribute) override {
    if (!Opened) return;
    char text[16];
    std::snprintf(text, sizeof text, "attr %02X", attribute);
    Calls.push_back(text);
  }
  void SetTitle(const std::string& utf8) override { Calls.push_back("title " + utf8); }
  void Close() override { Calls.push_back("close"); }

 private:
  std::vector<std::string>& Calls;
  bool Opened = false;
};

class ConsoleLoggerTest : public ::testing::Test {
 protected:
  // Markup on and colours reset at each line, the settings under which tags act on the console.
  ConsoleLoggerTest() : Logger(std::make_unique<FakeConsole>(Calls)) {
    Logger.Initialize();
    Logger.UseMarkup = true;
    Logger.ResetColorsPerLine = true;
  }
  std::vector<std::string> Calls;
  TConsoleLogger Logger;
};

// "<1b>" sets background 1 and foreground B; "<!>" restores only the foreground nibble, so "rest"
// keeps background 1 (17). The next line resets to the default attribute 07.
TEST_F(ConsoleLoggerTest, TwoCharacterTagSetsBackgroundUntilTheNextLine) {
  Logger.WriteLine("<1b>blue<!>rest");
  Logger.WriteLine("next");
  EXPECT_EQ(Logger.DefaultAttribute, 0x07);
  EXPECT_EQ(Calls, (std::vector<std::string>{"open", "attr 07", "attr 1B", "write blue", "attr 17",
                                             "write rest\r\n", "attr 07", "write next\r\n"}));
}

TEST_F(ConsoleLoggerTest, OneCharacterTagsKeepTheBackground) {
  Logger.Prefix = "VARNLODE ";
  // Each one-character tag replaces only the low nibble, so the background 1 from "<1b>" stays
  // through "<c>", "<8>" and "<F>".
  Logger.WriteLine("<1b>x<c>y<8>z<F>w");
  EXPECT_EQ(Calls, (std::vector<std::string>{"open", "attr 07", "write VARNLODE ", "attr 1B",
                                             "write x", "attr 1C", "write y", "attr 18", "write z",
                                             "attr 1F", "write w\r\n"}));
}

// The closing "<!>" is applied after the line end has been written.
TEST_F(ConsoleLoggerTest, ColourChangeAtLineEndFollowsTheLineEnd) {
  Logger.WriteLine("<c>ERROR: <d>\"x\"<!>");
  EXPECT_EQ(Calls, (std::vector<std::string>{"open", "attr 07", "attr 0C", "write ERROR: ",
                                             "attr 0D", "write \"x\"\r\n", "attr 07"}));
}

// "<00F>" is red 0x0000FF, console number C, giving 0C. "<FFFFFF|000080>" is white on dark red,
// giving 4F. "<8|!>" is dark grey, which ColorToConsoleNumber maps to 7, so it gives 07.
TEST_F(ConsoleLoggerTest, GeneralTagsConvertColoursToConsoleNumbers) {
  Logger.WriteLine("<00F>a<FFFFFF|000080>b<8|!>c");
  EXPECT_EQ(Calls, (std::vector<std::string>{"open", "attr 07", "attr 0C", "write a", "attr 4F",
                                             "write b", "attr 07", "write c\r\n"}));
}

// Closing before any line was written makes no console call.
TEST_F(ConsoleLoggerTest, ReleaseFreesTheConsoleOnlyWhenOpened) {
  Logger.Close();
  EXPECT_TRUE(Calls.empty());
  Logger.WriteLine("x");
  Logger.Close();
  EXPECT_EQ(Calls.back(), "close");
  EXPECT_FALSE(Logger.Opened);
}

TEST(FileLogger, WritesUtf8LinesWithoutTags) {
  testing_support::TempDir dir;
  TFileLogger logger;
  logger.Initialize();
  logger.UseMarkup = true;
  logger.SetFileName(dir / "x.log");
  // Tags are stripped, and the UTF-8 bytes of "café" pass through unchanged.
  logger.WriteLine("<c>ERROR: cannot read <d>\"caf\xC3\xA9\"<!>");
  logger.WriteLine("text<zz>");
  logger.Close();
  EXPECT_EQ(testing_support::ReadFile(dir / "x.log"),
            "ERROR: cannot read \"caf\xC3\xA9\"\r\ntext\r\n<zz>\r\n");
}

// Opening a file again discards its old content; SetFileName closes the first file, so each name
// gets only its own lines.
TEST(FileLogger, IsRewrittenWhenOpenedAgain) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "x.log", "old content\r\n");
  TFileLogger logger;
  logger.SetFileName(dir / "x.log");
  logger.WriteLine("new");
  logger.SetFileName(dir / "y.log");  // closes x.log
  logger.WriteLine("other");
  logger.Close();
  EXPECT_EQ(testing_support::ReadFile(dir / "x.log"), "new\r\n");
  EXPECT_EQ(testing_support::ReadFile(dir / "y.log"), "other\r\n");
}

// The folder is not created, and the logger still counts as opened, so the line is simply lost.
TEST(FileLogger, DropsLinesWhenTheFileCannotBeCreated) {
  testing_support::TempDir dir;
  TFileLogger logger;
  logger.SetFileName(dir / "missing-folder/x.log");
  logger.WriteLine("dropped");
  EXPECT_TRUE(logger.Opened);
  EXPECT_FALSE(std::filesystem::exists(dir.Path / "missing-folder"));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  ~SingleInstanceTest() override {
    ReleaseAllLoggers();
    SetLoggerClass(lkNone);
  }
};

// The second creation ignores its kind and counts a second user; GetLogger returns the same
// instance without counting.
TEST_F(SingleInstanceTest, CreationsShareOneCountedInstance) {
  TLogger& first = CreateLogger(lkFile);
  TLogger& second = CreateLogger(lkConsole);
  EXPECT_EQ(&first, &second);
  EXPECT_NE(dynamic_cast<TFileLogger*>(&first), nullptr);
  EXPECT_EQ(LoggerUseCount(), 2);
  EXPECT_EQ(&GetLogger(), &first);
  EXPECT_EQ(LoggerUseCount(), 2);
  ReleaseLogger();
  EXPECT_TRUE(LoggerExists());
  ReleaseLogger();
  EXPECT_FALSE(LoggerExists());
}

TEST_F(SingleInstanceTest, GetLoggerCreatesTheConfiguredKindWithDefaultColours) {
  SetLoggerClass(lkDebugOutput);
  TLogger& logger = GetLogger();
  EXPECT_NE(dynamic_cast<TOutputDbgStrLogger*>(&logger), nullptr);
  EXPECT_FALSE(logger.Opened);
  EXPECT_EQ(logger.ForeColor, 0xC0C0C0u);
  EXPECT_EQ(logger.DefaultForeColor, 0xC0C0C0u);
  EXPECT_EQ(logger.DefaultBackColor, 0u);
}

// With the configured kind left at lkNone, the instance is the silent base, so Log and LogFmt
// never even open it.
TEST_F(SingleInstanceTest, SilentLoggerDoesNothingAtAll) {
  TLogger& logger = GetLogger();
  EXPECT_TRUE(logger.IsSilent());
  Log("line");
  LogFmt("%s %d", "line", 1);
  EXPECT_FALSE(logger.Opened);
}

TEST_F(SingleInstanceTest, LogAndLogFmtWriteThroughTheInstance) {
  testing_support::TempDir dir;
  SetLoggerClass(lkFile);
  auto& logger = dynamic_cast<TFileLogger&>(GetLogger());
  logger.SetFileName(dir / "v.log");
  logger.UseMarkup = true;
  Log("<a>plain<!>");
  // "%.8x" pads 0xABCDEF to 00ABCDEF, and the "<8>" tag is stripped from the file.
  LogFmt("DllMain: %s r=%u at <8>%.8x", "DLL_PROCESS_ATTACH", 0u, 0xABCDEFu);
  ReleaseLogger();
  // The single release destroyed the logger, so this line goes nowhere.
  Log("after release: no logger, nothing written");
  EXPECT_EQ(testing_support::ReadFile(dir / "v.log"),
            "plain\r\nDllMain: DLL_PROCESS_ATTACH r=0 at 00ABCDEF\r\n");
}

}  // namespace
}  // namespace varnlode

namespace varnlode {
namespace {

// The game logs from several threads at once: every line arrives whole, none is lost.
TEST_F(SingleInstanceTest, LinesFromManyThreadsArriveWhole) {
  testing_support::TempDir dir;
  SetLoggerClass(lkFile);
  auto& logger = dynamic_cast<TFileLogger&>(GetLogger());
  logger.SetFileName(dir / "threads.log");
  logger.UseMarkup = true;
  logger.ResetColorsPerLine = true;
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread logs its lines in order; every line holds tags, so markup handling runs under
      // the shared lock.
      for (int i = 0; i < kLines; ++i) LogFmt("READ <8>thread <b>%d<!> line %d <d>\"end\"", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  ReleaseLogger();

  std::istringstream log(testing_support::ReadFile(dir / "threads.log"));
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(log, line)) {
    int t = -1, i = -1;
    // The trailing "\r" in the pattern matches the carriage return that getline leaves, since it
    // splits only at line feeds.
    ASSERT_EQ(std::sscanf(line.c_str(), "READ thread %d line %d \"end\"\r", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // Whole-line locking keeps each thread's lines in its own order, even when threads interleave.
    EXPECT_EQ(i, next[t]++) << line;  // each thread's lines in its order
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace varnlode
