// vcpk conflicts: for each archive the mods touch, the files more than one source supplies (the
// one the game reads and the ones it does not) and the files command files delete, move or swap.
#include <algorithm>

#include "redirector/conflicts/mod_conflicts.h"
#include "redirector/conflicts/mod_sources.h"
#include "tools/vcpk/commands.h"
#include "tools/vcpk/json_text.h"

namespace varnlode {
namespace {

// Lays the rows out as one table per archive. The widths are measured over all archives, so the
// columns line up across the whole output.
std::string AsText(const std::vector<TArchiveRows>& archives) {
  // The starting widths are the header lengths ("FILE", "ROLE", "MOD"), so a header never
  // overflows its column.
  size_t fileWidth = 4, roleWidth = 4, modWidth = 3;
  for (const TArchiveRows& archive : archives) {
    for (const TFileRows& file : archive.Files) {
      fileWidth = std::max(fileWidth, file.File.size());
      for (const TSourceRow& row : file.Rows) {
        roleWidth = std::max(roleWidth, row.Role.size());
        // At least 1, because an empty mod is shown as "-".
        modWidth = std::max(modWidth, std::max<size_t>(row.Mod.size(), 1));
      }
    }
  }
  // Pads to the column width plus a two-space gap. For example, "ROLE" in a width of 6 gets 4
  // spaces. The min keeps the count from underflowing if a text is longer than its width.
  auto cell = [](const std::string& text, size_t width) {
    return text + std::string(width - std::min(width, text.size()) + 2, ' ');
  };
  std::string text;
  for (const TArchiveRows& archive : archives) {
    text += archive.Archive + "\n";
    text += "  " + cell("FILE", fileWidth) + cell("ROLE", roleWidth) + cell("MOD", modWidth) +
            "SOURCE\n";
    for (const TFileRows& file : archive.Files) {
      bool first = true;
      for (const TSourceRow& row : file.Rows) {
        // Only a file's first row names it; its later rows leave that column blank.
        text += "  " + cell(first ? file.File : "", fileWidth) + cell(row.Role, roleWidth) +
                cell(row.Mod.empty() ? "-" : row.Mod, modWidth) + row.Source + "\n";
        first = false;
      }
    }
  }
  // Archives with no rows are never passed in, so the text is empty only when the list is.
  return text.empty() ? "no conflicts\n" : text;
}

// Writes one archive per line group and one file per line, with its sources on that line separated
// by ", ".
std::string AsJson(const std::vector<TArchiveRows>& archives) {
  std::string json = "{\"archives\": [";
  for (size_t a = 0; a < archives.size(); ++a) {
    json += a ? ",\n  " : "\n  ";
    json += "{\"archive\": " + JsonString(archives[a].Archive) + ", \"files\": [";
    for (size_t f = 0; f < archives[a].Files.size(); ++f) {
      const TFileRows& file = archives[a].Files[f];
      json += f ? ",\n    " : "\n    ";
      json += "{\"file\": " + JsonString(file.File) + ", \"sources\": [";
      for (size_t r = 0; r < file.Rows.size(); ++r) {
        const TSourceRow& row = file.Rows[r];
        json += r ? ", " : "";
        json += "{\"role\": " + JsonString(row.Role) + ", \"mod\": " + JsonString(row.Mod) +
                ", \"source\": " + JsonString(row.Source) + "}";
      }
      json += "]}";
    }
    // An empty list closes on the same line, so no archives gives {"archives": []}.
    json += archives[a].Files.empty() ? "]}" : "\n  ]}";
  }
  json += archives.empty() ? "]}\n" : "\n]}\n";
  return json;
}

}  // namespace

int RunConflicts(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
                 std::ostream& err) {
  // Without --archive, every archive GameArchives finds is searched; with it, only that one.
  const std::vector<std::string> paths = options.Archive.empty()
                                             ? GameArchives(config.ModsDbIni)
                                             : std::vector<std::string>{options.Archive};
  // With one description missing the loader leaves every mod out: nothing conflicts then.
  if (const std::optional<TActiveMod> missing = MissingDescription(config)) {
    err << "vcpk: " << MissingDescriptionText(*missing) << " (vcpk check tells more)\n";
    return 1;
  }
  std::vector<TArchiveRows> archives;
  int failed = 0;
  for (const std::string& path : paths) {
    TArchiveRows archive;
    std::string error;
    // An archive that fails is reported and counted, and the rest are still searched.
    if (!FindConflicts(config, path, archive, error)) {
      err << "vcpk: " << error << "\n";
      ++failed;
      continue;
    }
    // --mod keeps only the files that Mentions finds the mod in.
    if (!options.Mod.empty())
      std::erase_if(archive.Files,
                    [&](const TFileRows& file) { return !Mentions(file, options.Mod); });
    // Archives left with no files are dropped, so they print no header.
    if (!archive.Files.empty()) archives.push_back(std::move(archive));
  }
  // The findings are printed even when some archives failed; those failures only change the exit
  // code to 1.
  out << (options.Json ? AsJson(archives) : AsText(archives));
  return failed > 0 ? 1 : 0;
}

}  // namespace varnlode
