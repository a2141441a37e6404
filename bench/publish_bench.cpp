// vcpk publish on a mod of 10,000 files and 1 GiB, against only reading the same bytes: the first
// publication (every file read, digested and copied), and one over an unchanged publication (every
// file read and digested, none copied).
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tools/vcpk/vcpk.h"

namespace varnlode {
namespace {

constexpr int kFiles = 10000;
// Integer division gives 107,374 bytes per file, so the mod totals 1,073,740,000 bytes, just under
// 1 GiB.
constexpr std::size_t kFileSize = (std::size_t{1} << 30) / kFiles;

// The mod, made once for the program: 100 folders of 100 files.
class BigMod {
 public:
  BigMod() : Root(std::filesystem::temp_directory_path() / "varnlode-publish-bench") {
    std::filesystem::remove_all(Root);
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
      // One buffer is reused: only one byte in each 4,096 is rewritten from i and its offset, so
      // files change content from one to the next while the rest stays zero.
      for (std::size_t at = 0; at < bytes.size(); at += 4096) bytes[at] = static_cast<char>(i + at);
      const std::filesystem::path path =
          Mod() / ("folder" + std::to_string(i / 100)) / ("file" + std::to_string(i) + ".bin");
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
      // The read benchmark reads exactly these paths, the same bytes that publish takes.
      Paths.push_back(path.string());
    }
    std::ofstream(Mod() / "mod.ini") << "[Desc]\nTitle=Big\nVersion=1.0\n";
  }
  ~BigMod() { std::filesystem::remove_all(Root); }

  std::filesystem::path Mod() const { return Root / "Big"; }
  std::filesystem::path Out() const { return Root / "out"; }
  // Success is vcpk's exit code 0; its output and error text are discarded.
  bool Publish() const {
    std::ostringstream out, err;
    return VcpkMain({"publish", "--mod", Mod().string(), "--out", Out().string()}, out, err,
                    false) == 0;
  }

  std::filesystem::path Root;
  std::vector<std::string> Paths;
};

// Built on first use and shared by all three benchmarks, so the 1 GiB is written once; the
// static's destructor removes it at exit.
BigMod& TheMod() {
  static BigMod mod;
  return mod;
}

// Every benchmark reports the same byte count per iteration, so their throughputs compare
// directly.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles *
                          static_cast<std::int64_t>(kFileSize));
}

void BM_ReadTheModsBytes(benchmark::State& state) {
  const BigMod& mod = TheMod();
  std::vector<char> block(1 << 20);
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& path : mod.Paths) {
      const auto file = platform::InputFile::Open(path, true);
      // A file that fails to open or a read of zero bytes ends its loop early; the total then
      // falls short and the check below skips the benchmark.
      for (std::int64_t at = 0; file && at < file->Size();) {
        const std::size_t read = file->ReadAt(at, block.data(), block.size());
        if (read == 0) break;
        total += read;
        at += static_cast<std::int64_t>(read);
      }
    }
    if (total != kFiles * kFileSize) state.SkipWithError("the mod's files are not all there");
  }
  SetBytes(state);
}
BENCHMARK(BM_ReadTheModsBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishTheMod(benchmark::State& state) {
  const BigMod& mod = TheMod();
  for (auto _ : state) {
    // Clearing the output untimed makes every timed run a first publication.
    state.PauseTiming();
    std::filesystem::remove_all(mod.Out());
    state.ResumeTiming();
    if (!mod.Publish()) state.SkipWithError("publish failed");
  }
  SetBytes(state);
}
BENCHMARK(BM_PublishTheMod)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishTheUnchangedModAgain(benchmark::State& state) {
  const BigMod& mod = TheMod();
  // One untimed publication first, so that every timed one finds an unchanged publication.
  if (!mod.Publish()) state.SkipWithError("publish failed");
  for (auto _ : state)
    if (!mod.Publish()) state.SkipWithError("publish failed");
  SetBytes(state);
}
BENCHMARK(BM_PublishTheUnchangedModAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace varnlode

BENCHMARK_MAIN();
