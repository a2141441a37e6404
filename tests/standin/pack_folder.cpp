// Packs the files under a folder into an archive laid out as the game's archives are, for the
// demo's game folder: pack_folder FOLDER ARCHIVE.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "tests/support/game_archive.h"

// Packs every regular file under FOLDER into one game archive at ARCHIVE, then prints the file
// count and the archive's byte size. Each file is read whole and keyed by its slash-separated
// folder relative to FOLDER, plus its name. The files are sorted by that pair and numbered in
// sorted order before BuildGameArchive lays them out. Any other argument count exits with 2.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_folder FOLDER ARCHIVE\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::vector<testing_support::GameFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path relative = entry.path().lexically_relative(folder);
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file directly in FOLDER gets an empty folder string, so it sorts before any subfolder. The
    // id 0 is replaced after sorting.
    files.push_back({relative.parent_path().generic_string(), relative.filename().string(),
                     std::move(content), 0});
  }
  // Sorting fixes ids and layout regardless of the walk's order: "a/x" (folder "a") comes before
  // "b/a" because "a" < "b".
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::tie(a.Dir, a.Name) < std::tie(b.Dir, b.Name);
  });
  for (size_t i = 0; i < files.size(); ++i) files[i].Id = static_cast<std::uint32_t>(i);
  const std::string archive = testing_support::BuildGameArchive(files);
  std::ofstream(argv[2], std::ios::binary)
      .write(archive.data(), static_cast<std::streamsize>(archive.size()));
  std::printf("%s: %u files, %u bytes\n", argv[2], static_cast<unsigned>(files.size()),
              static_cast<unsigned>(archive.size()));
  return 0;
}
