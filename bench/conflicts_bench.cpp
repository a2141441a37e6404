// The conflicts of 300 mods over an archive of 45,000 files, as Kestrune's dialog and vcpk compute
// them: the loader's build of the archive, followed mod by mod. Each mod's 20 files lie in 20
// folders of the archive (a mod touching everything), or in 2 (a mod of one kind of file).
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manager/conflicts/conflicts_report.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/path.h"
#include "redirector/conflicts/mod_conflicts.h"
#include "tests/support/game_archive.h"

namespace varnlode {
namespace {

constexpr int kFiles = 45000;
constexpr int kMods = 300;
constexpr int kFilesPerMod = 20;

// The folder of the archive's file number i: consecutive files in other folders (spread), or
// 150 of them in each folder.
std::string FolderOf(int i, bool spread) {
  return "dir" + std::to_string(spread ? i % 300 : i / 150);
}

// A game folder, made current, whose archive holds 45,000 small files in 300 folders, and 300
// active mods: each replaces 20 consecutive files of the archive, the first ten of them also
// replaced by the mod before it, and every tenth mod has a command file that deletes a file.
class ManyModsGame {
 public:
  explicit ManyModsGame(bool spread)
      : Before(std::filesystem::current_path()),
        Folder(std::filesystem::temp_directory_path() / "varnlode-conflicts-bench") {
    std::filesystem::remove_all(Folder);
    std::vector<testing_support::GameFile> files;
    for (int i = 0; i < kFiles; ++i)
      files.push_back({FolderOf(i, spread), "file" + std::to_string(i) + ".bin", "x",
                       static_cast<std::uint32_t>(i)});
    Write("disk/stage.cpk", testing_support::BuildGameArchive(files));
    std::string database = "[Main]\nActiveModCount=" + std::to_string(kMods) + "\n";
    std::string modsSection = "[Mods]\n";
    for (int m = 0; m < kMods; ++m) {
      const std::string name = "mod" + std::to_string(m);
      database += "ActiveMod" + std::to_string(m) + "=" + name + "\n";
      modsSection += name + "=" + name + "\\mod.ini\n";
      const bool commands = m % 10 == 0;
      Write("mods/" + name + "/mod.ini",
            "[Main]\nIncludeDirCount=1\nIncludeDir0=.\n" +
                std::string(commands ? "[CPKs]\nstage.cpk=cmds.ini\n" : ""));
      if (commands)
        Write("mods/" + name + "/cmds.ini", "[Main]\nCommand0=delete:D\n[D]\n" +
                                                FolderOf(m * 100, spread) + "\\file" +
                                                std::to_string(m * 100) + ".bin\n");
      for (int k = 0; k < kFilesPerMod; ++k) {
        const int file = (m * 10 + k) % kFiles;
        Write("mods/" + name + "/stage/" + FolderOf(file, spread) + "/file" + std::to_string(file) +
                  ".bin",
              name);
      }
    }
    Write("mods/modsDB.ini", database + modsSection);
    std::filesystem::current_path(Folder);
    Config.ModsDbIni = platform::FullPathName("mods\\modsDB.ini");
  }
  ~ManyModsGame() {
    std::filesystem::current_path(Before);
    std::filesystem::remove_all(Folder);
  }

  TVarnlodeConfig Config;

 private:
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = Folder / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path Before, Folder;
};

void BM_ConflictsOf300ModsOver45000Files(benchmark::State& state) {
  ManyModsGame game(state.range(0) != 0);
  for (auto _ : state) {
    TArchiveRows rows;
    std::string error;
    if (!FindConflicts(game.Config, "disk\\stage.cpk", rows, error) || rows.Files.size() < 2900)
      state.SkipWithError(("conflicts: " + error).c_str());
    benchmark::DoNotOptimize(rows);
  }
}
// Argument 1: each mod's files in 20 folders; 0: in one or two.
BENCHMARK(BM_ConflictsOf300ModsOver45000Files)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What Kestrune's dialog computes before it shows its rows: the same over every archive of the
// game folder, for the mod in the middle of the list, with the list given as the dialog's bytes.
void BM_KestruneDialogOfOneOf300Mods(benchmark::State& state) {
  ManyModsGame game(state.range(0) != 0);
  kestrune::ConflictsJob job;
  job.Mod = "mod150";
  job.DatabasePath = game.Config.ModsDbIni;
  job.DatabaseBytes = platform::ReadWholeFile(game.Config.ModsDbIni, 1 << 20).value_or("");
  for (auto _ : state) {
    const kestrune::ConflictsReport report = kestrune::FindModConflicts(job);
    if (report.Rows.size() < kFilesPerMod || !report.Problems.empty())
      state.SkipWithError(("conflicts: " + report.Summary).c_str());
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_KestruneDialogOfOneOf300Mods)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The floor under the above: only listing the mods' folders, as the loader lists them.
int CountFilesUnder(const std::string& folder) {
  int files = 0;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder))
    files += entry.IsDirectory ? CountFilesUnder(folder + "\\" + entry.Name) : 1;
  return files;
}

void BM_ListingTheModsFoldersAlone(benchmark::State& state) {
  ManyModsGame game(state.range(0) != 0);
  for (auto _ : state) {
    int files = 0;
    for (int m = 0; m < kMods; ++m)
      files += CountFilesUnder(platform::FullPathName("mods\\mod" + std::to_string(m)));
    if (files < kMods * (kFilesPerMod + 1))
      state.SkipWithError("the mods' files are not all there");
  }
}
BENCHMARK(BM_ListingTheModsFoldersAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnlode

BENCHMARK_MAIN();
