// Writes game folders whose mods or archives attack the loader with a few bytes of input: command
// files whose lists grow or whose folder commands run over many files, INI files built to be slow
// or large in memory, an archive whose strings overlap. scripts/hostile times vcpk on each of them;
// the loader must build every one quickly and in little memory.
//
//   hostile_games OUT   (one folder per case under OUT; each has disk\stage.cpk)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/game_archive.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::GameFile;

void Write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// varnlode.ini, the mods database with one mod "m", and its mod.ini with a command file for
// stage.cpk.
void ModdedGame(const fs::path& game, const std::string& archive, const std::string& commands) {
  Write(game / "disk/stage.cpk", archive);
  Write(game / "varnlode.ini", "[VARNLODE]\nModsDbIni=mods\\modsDB.ini\n");
  Write(game / "mods/modsDB.ini", "[Main]\nActiveModCount=1\nActiveMod0=m\n[Mods]\nm=m\\mod.ini\n");
  Write(game / "mods/m/mod.ini", "[Main]\nIncludeDirCount=0\n[CPKs]\nstage.cpk=cmds.ini\n");
  Write(game / "mods/m/cmds.ini", commands);
}

std::string SmallArchive() { return testing_support::BuildGameArchive({{"", "f", "file", 1}}); }

// An archive of n files in the folder a.
std::string FolderArchive(int n) {
  std::vector<GameFile> files;
  for (int i = 0; i < n; ++i) {
    std::string name = "f";  // (not "f" + a number: GCC 12 warns about it wrongly)
    files.push_back({"a", name += std::to_string(i), "", 0});
  }
  return testing_support::BuildGameArchive(files, {.Align = 1});
}

// A folder copied into its own sub-folder, line after line: the list doubles at each.
void CopyIntoItself(const fs::path& out, int lines) {
  std::string commands = "[Main]\nCommandCount=1\nCommand0=copy:C\n[C]\na\\f=f\n";
  for (int i = 0; i < lines; ++i) commands += "a\\" + std::to_string(i) + "=a\n";
  ModdedGame(out / ("copy-into-itself-" + std::to_string(lines)), SmallArchive(), commands);
}

// A link to the root of the disk inside the mod, added as a folder (natively; under Wine the link
// is a folder of drive Z:).
void AddLinkToRoot(const fs::path& out) {
  const fs::path game = out / "add-link-to-root";
  ModdedGame(game, SmallArchive(), "[Main]\nCommandCount=1\nCommand0=add:A\n[A]\nx=root\n");
  fs::create_directory_symlink("/", game / "mods/m/root");
}

void FolderCommands(const fs::path& out, int n) {
  const std::string archive = FolderArchive(n);
  std::string suffix = "-";
  suffix += std::to_string(n);
  auto one = [&](const std::string& name, const std::string& line) {
    ModdedGame(out / (name + suffix), archive,
               "[Main]\nCommandCount=1\nCommand0=" + line + "\n[P]\n" +
                   (name == "delete" || name == "size0" ? "a" : "b=a") + "\n");
  };
  one("delete", "delete:P");
  one("move", "move:P");
  one("size0", "size0:P");
  one("swap", "swap:P");
}

// 100,000 single-file lines, each entering a new name before all the others.
void ManyNewNames(const fs::path& out) {
  std::string commands = "[Main]\nCommandCount=1\nCommand0=size0:Z\n[Z]\n";
  for (int i = 100000; i > 0; --i) (commands += 'n') += std::to_string(i) + '\n';
  ModdedGame(out / "size0-100000-new-names", SmallArchive(), commands);
}

// A mod.ini of 1.6 MB of junk keys that asks for its 1000 include folders.
void JunkKeys(const fs::path& out) {
  const fs::path game = out / "ini-junk-keys";
  ModdedGame(game, SmallArchive(), "[Main]\nCommandCount=0\n");
  std::string ini = "[Main]\nIncludeDirCount=1000\n";
  for (int i = 0; ini.size() < 1600000; ++i) ini += "junk" + std::to_string(i) + "=x\n";
  ini += "[CPKs]\nstage.cpk=cmds.ini\n";
  Write(game / "mods/m/mod.ini", ini);
}

// A mods database of 15 MB of empty section lines.
void EmptySections(const fs::path& out) {
  const fs::path game = out / "modsdb-empty-sections";
  ModdedGame(game, SmallArchive(), "[Main]\nCommandCount=0\n");
  std::string db = "[Main]\nActiveModCount=1\nActiveMod0=m\n[Mods]\nm=m\\mod.ini\n";
  while (db.size() < 15000000) db += "[]\n";
  Write(game / "mods/modsDB.ini", db);
}

// An archive of 1,000 files whose names start at successive offsets of one string of 100 KB
// without a terminator, so that each name is a different string of about 100 KB.
void OverlappingStrings(const fs::path& out) {
  constexpr std::uint32_t kRows = 1000, kString = 100000;
  Bytes table = {'@', 'U', 'T', 'F'};
  // Columns: DirName (string, constant ""), FileName, FileSize, FileOffset in rows.
  Bytes columns = {0x3A, 0, 0, 0, 7,  0, 0, 0, 0,  // DirName: named, constant ""
                   0x5A, 0, 0, 0, 15,              // FileName
                   0x54, 0, 0, 0, 24,              // FileSize
                   0x56, 0, 0, 0, 33};             // FileOffset
  const std::string names = std::string("<NULL>\0DirName\0FileName\0FileSize\0FileOffset\0", 44);
  Bytes rows;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    testing_support::PutBE(rows, 44 + r, 4);
    testing_support::PutBE(rows, 0, 4);
    testing_support::PutBE(rows, 0, 8);
  }
  const auto rowsOffset = static_cast<std::uint32_t>(24 + columns.size());
  const auto stringsOffset = static_cast<std::uint32_t>(rowsOffset + rows.size());
  const auto tableSize = static_cast<std::uint32_t>(stringsOffset + names.size() + kString);
  for (std::uint32_t word : {tableSize, rowsOffset, stringsOffset, tableSize, 0u})
    testing_support::PutBE(table, word, 4);
  testing_support::PutBE(table, 4, 2);
  testing_support::PutBE(table, 16, 2);
  testing_support::PutBE(table, kRows, 4);
  table.insert(table.end(), columns.begin(), columns.end());
  table.insert(table.end(), rows.begin(), rows.end());
  table.insert(table.end(), names.begin(), names.end());
  table.resize(table.size() + kString, 'n');
  const Bytes toc = testing_support::Chunk("TOC ", table, false);

  testing_support::UtfBuilder head("CpkHeader", 1);
  head.Column({"TocOffset", 6, 0x5, {}, {testing_support::N(2048)}})
      .Column({"TocSize", 6, 0x5, {}, {testing_support::N(toc.size())}})
      .Column({"Align", 2, 0x5, {}, {testing_support::N(1)}});
  Bytes archive = testing_support::Chunk("CPK ", head.Build(), false);
  archive.resize(2048, 0);
  archive.insert(archive.end(), toc.begin(), toc.end());
  const fs::path game = out / "utf-overlapping-strings";
  ModdedGame(game, std::string(archive.begin(), archive.end()), "[Main]\nCommandCount=0\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hostile_games OUT\n";
    return 1;
  }
  const fs::path out = argv[1];
  CopyIntoItself(out, 17);
  CopyIntoItself(out, 1000);
  AddLinkToRoot(out);
  for (int n : {5000, 10000, 20000}) FolderCommands(out, n);
  ManyNewNames(out);
  JunkKeys(out);
  EmptySections(out);
  OverlappingStrings(out);
  return 0;
}
