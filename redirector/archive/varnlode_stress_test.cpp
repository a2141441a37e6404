// The game reads one archive on some threads while it opens and closes archives on another. Run
// under ThreadSanitizer by the test command, and under AddressSanitizer: a read must never touch
// a record, list or table that a close is freeing, and what it serves must be right.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

#include "redirector/archive/varnlode.h"
#include "redirector/log/simple_logger.h"
#include "tests/support/virtual_archive_fixture.h"

namespace varnlode {
namespace {

using testing_support::BuildGameArchive;
using testing_support::GameFile;

// Formats every line, as a real destination does, and drops it.
class DroppingLogger : public TLogger {
 public:
  void Write(std::string_view, bool) override {}
};

class StressTest : public testing_support::VirtualArchiveTest {
 protected:
  StressTest() { InstallLogger(std::make_unique<DroppingLogger>()); }
  ~StressTest() override { ReleaseAllLoggers(); }
};

TEST_F(StressTest, ReadsRunWhileArchivesAreOpenedAndClosed) {
  std::vector<GameFile> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(
        {"d" + std::to_string(i % 4), "f" + std::to_string(i) + ".bin",
         std::string(static_cast<size_t>(100 + 37 * i), static_cast<char>('A' + i % 26)),
         static_cast<std::uint32_t>(i)});
  Game.Write("disk\\a.cpk", BuildGameArchive(files, {.Align = 32}));
  Game.Write("disk\\b.cpk", BuildGameArchive(files, {.Align = 32}));
  Game.ModsDb({"m"}, false);
  Game.Mod("m");
  Game.Write("mods\\m\\mod.ini", "[Main]\nIncludeDir0=.\n");
  for (int i = 0; i < 40; i += 3)
    Game.Write("mods\\m\\a\\d" + std::to_string(i % 4) + "\\f" + std::to_string(i) + ".bin",
               "loose " + std::to_string(i));
  Game.Write("mods\\m\\b\\new.bin", "new in b");
  Start(false);

  // What the game must see of a.cpk, read whole on this thread first.
  const std::intptr_t a = Open("disk\\a.cpk");
  const std::int64_t size = Record(a).VirtualSize;
  ASSERT_GT(size, 0);
  const std::optional<std::string> image = Read(a, 0, size);
  ASSERT_TRUE(image);
  // The game may hold the archive open twice: reads through both handles are served alike.
  const std::intptr_t a2 = Open("disk\\a.cpk");
  auto file = platform::InputFile::Open(Game.Path("disk\\b.cpk"));
  const std::intptr_t b = file->NativeHandle();

  // Every other read starts in the header or the TOC, which are written anew for each read.
  const std::int64_t tables = 2048 + Record(a).TocSize;
  std::atomic<bool> done = false;
  std::atomic<int> served = 0, wrong = 0;
  auto reader = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::string buffer;
    for (unsigned i = 0; !done; ++i) {
      const std::int64_t position = random() % (i % 2 ? tables : size);
      const std::int64_t count = 1 + random() % std::min<std::int64_t>(size - position, 3000);
      buffer.assign(static_cast<size_t>(count), '\0');
      std::int64_t read = 0;
      if (!Redirector->ReadCpk(i % 3 ? a : a2, buffer.data(), read, count, count, position))
        continue;
      ++served;
      if (buffer != image->substr(static_cast<size_t>(position), static_cast<size_t>(count)))
        ++wrong;
    }
  };
  std::thread first(reader, 1), second(reader, 2);
  // Closing both handles of a.cpk and opening b.cpk frees a.cpk's record; opening a.cpk builds it
  // again.
  for (int cycle = 0; cycle < 40; ++cycle) {
    Close("disk\\a.cpk", a);
    Close("disk\\a.cpk", a2);
    Redirector->HandleFile(Game.Path("disk\\b.cpk"), true);
    Redirector->SetHandle(Game.Path("disk\\b.cpk"), b);
    Redirector->FindByHandle(b);
    Close("disk\\b.cpk", b);
    Redirector->HandleFile(Game.Path("disk\\a.cpk"), true);
    Redirector->SetHandle(Game.Path("disk\\a.cpk"), a);
    Redirector->HandleFile(Game.Path("disk\\a.cpk"), true);
    Redirector->SetHandle(Game.Path("disk\\a.cpk"), a2);
    Redirector->GetCpkRec(0);
  }
  // Let the readers see the last build too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (served < 200 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  done = true;
  first.join();
  second.join();
  EXPECT_GE(served, 200);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace varnlode
