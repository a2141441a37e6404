// The manager's mods list with many mods: scanning the mods folder and loading the database, and
// saving it, against the same Save made one INI write at a time (as each write rewrites the file).
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manager/ini/ini_file.h"
#include "manager/mods/mods_database.h"

namespace {

constexpr int kMods = 500;
constexpr int kActive = 120;

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A game folder, made the current directory, whose mods folder holds 500 mods with every key of
// a description (every fourth with a pristine save), and a database naming 120 of them active.
class ManyMods {
 public:
  ManyMods() : Folder(std::filesystem::temp_directory_path() / "kestrune-mods-bench") {
    std::filesystem::remove_all(Folder);
    std::string database = "[Main]\r\nReverseLoadOrder=1\r\nActiveModCount=120\r\n";
    std::string modsSection = "[Mods]\r\n";
    for (int i = 0; i < kMods; ++i) {
      const std::string name = "Mod number " + std::to_string(i);
      WriteFile(Folder / "mods" / name / "mod.ini",
                "[Desc]\r\nTitle=The mod " + name +
                    "\r\nDescription=What it changes, at length."
                    "\r\nVersion=1." +
                    std::to_string(i % 10) +
                    "\r\nDate=2026-12-12\r\nAuthor=Someone"
                    "\r\nURL=http://example.invalid/" +
                    std::to_string(i) +
                    "\r\n[Main]\r\n"
                    "UpdateServer=http://example.invalid/updates/\r\nSaveFile=save.sav\r\n"
                    "SaveFileBackup=pristine.sav\r\nIncludeDirCount=1\r\nIncludeDir0=.\r\n"
                    "[CPKs]\r\nstage.cpk=commands.ini\r\n");
      if (i % 4 == 0) WriteFile(Folder / "mods" / name / "pristine.sav", "pristine");
      if (i < kActive) database += "ActiveMod" + std::to_string(i) + "=" + name + "\r\n";
      modsSection += name + "=" + name + "\\mod.ini\r\n";
    }
    WriteFile(Folder / "mods" / "modsDB.ini", database + modsSection);
    std::filesystem::current_path(Folder);
  }
  ~ManyMods() {
    std::filesystem::current_path(Folder.parent_path());
    std::filesystem::remove_all(Folder);
  }

 private:
  std::filesystem::path Folder;
};

void BM_LoadModsList(benchmark::State& state) {
  ManyMods game;
  for (auto _ : state) {
    const kestrune::ModsList list = kestrune::LoadModsList("mods\\modsDB.ini");
    if (list.mods.size() != kMods || !list.mods[kActive - 1].active) state.SkipWithError("list");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_LoadModsList)->Unit(benchmark::kMillisecond);

// A Save that changes the file each time (the order flips).
void BM_SaveModsDatabase(benchmark::State& state) {
  ManyMods game;
  const std::vector<kestrune::VeltrixMod> mods = kestrune::LoadModsList("mods\\modsDB.ini").mods;
  bool bottomToTop = false;
  for (auto _ : state) {
    if (!kestrune::SaveModsDatabase("mods\\modsDB.ini", bottomToTop, mods))
      state.SkipWithError("save");
    bottomToTop = !bottomToTop;
  }
}
BENCHMARK(BM_SaveModsDatabase)->Unit(benchmark::kMillisecond);

// The same Save, one IniPutString per value: about 100 deletions and 620 writes, each reading
// and most rewriting the whole file.
void BM_SaveOneWriteAtATime(benchmark::State& state) {
  ManyMods game;
  const std::vector<kestrune::VeltrixMod> mods = kestrune::LoadModsList("mods\\modsDB.ini").mods;
  const char* file = "mods\\modsDB.ini";
  bool bottomToTop = false;
  for (auto _ : state) {
    kestrune::IniPutLong("Main", "ReverseLoadOrder", bottomToTop, file);
    kestrune::IniPutLong("Main", "ActiveModCount", 0, file);
    for (int k = 0; k < 100; ++k)
      kestrune::IniPutString("Main", ("ActiveMod" + std::to_string(k)).c_str(), nullptr, file);
    kestrune::IniPutLong("Main", "ActiveModCount", kActive, file);
    int k = 0;
    for (const kestrune::VeltrixMod& mod : mods)
      if (mod.active)
        kestrune::IniPutString("Main", ("ActiveMod" + std::to_string(k++)).c_str(),
                               mod.name.c_str(), file);
    for (const kestrune::VeltrixMod& mod : mods)
      kestrune::IniPutString("Mods", mod.name.c_str(), mod.iniPath.c_str(), file);
    bottomToTop = !bottomToTop;
  }
}
BENCHMARK(BM_SaveOneWriteAtATime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
