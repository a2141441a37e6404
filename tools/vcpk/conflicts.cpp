// vcpk conflicts: for each archive the mods touch, the files more than one source supplies (the
// one the game reads and the ones it does not) and the files command files delete, move or swap.
#include <algorithm>
#include <map>
#include <set>

#include "platform/path.h"
#include "redirector/mods/mod_paths.h"
#include "tools/vcpk/commands.h"
#include "tools/vcpk/json_text.h"
#include "tools/vcpk/mod_sources.h"
#include "tools/vcpk/opened_archive.h"

namespace varnlode {
namespace {

struct TSourceRow {
  std::string Role;  // "wins", "loses", or the command: "delete", "move", "swap"
  std::string Mod;   // empty for the archive itself
  std::string Source;
};
struct TFileRows {
  std::string File;
  std::vector<TSourceRow> Rows;
};
struct TArchiveRows {
  std::string Archive;
  std::vector<TFileRows> Files;
};

// The rows of one archive; false, with the reason in error, when it cannot be read. An archive
// that the redirector does not handle gets no rows.
bool ArchiveRows(const TVarnlodeConfig& config, const std::string& path, TArchiveRows& result,
                 std::string& error) {
  result.Archive = path;
  TOpenedArchive archive(config, path);
  if (!archive.Opened()) {
    error = "cannot open the archive \"" + path + "\"";
    return false;
  }
  if (!archive.Handled()) return true;
  std::vector<TModSources> mods;
  TFileInfoList toc = NewFileInfoList();
  if (!FindModSources(config, path, mods, toc, error)) return false;
  std::map<std::string, const TFileInfoRec*, TNameLess> served;
  for (const TFileInfoRec& file : *archive.Record.FileList) served[file.Name] = &file;

  std::map<std::string, std::vector<TSourceRow>, TNameLess> files;
  std::set<std::string, TNameLess> supplied;
  for (const TModSources& mod : mods)
    for (const auto& loose : mod.Loose) supplied.insert(loose.first);
  for (const std::string& name : supplied) {
    TFileInfoRec probe;
    probe.Name = name;
    const bool inArchive = toc.IndexOf(probe) >= 0;
    std::vector<TSourceRow> sources;
    const auto it = served.find(name);
    const std::string winner = it == served.end() ? std::string() : it->second->ExtPath;
    for (const TModSources& mod : mods) {
      const auto loose = mod.Loose.find(name);
      if (loose == mod.Loose.end()) continue;
      const bool wins = !winner.empty() && platform::CompareFileNames(winner, loose->second) == 0;
      sources.push_back({wins ? "wins" : "loses", mod.Mod, FromGame(loose->second)});
    }
    if (sources.size() + (inArchive ? 1 : 0) < 2) continue;
    if (inArchive)
      sources.push_back({it != served.end() && winner.empty() ? "wins" : "loses", "", path});
    std::stable_sort(sources.begin(), sources.end(), [](const TSourceRow& a, const TSourceRow& b) {
      return a.Role == "wins" && b.Role != "wins";
    });
    files[name] = std::move(sources);
  }
  for (const TModSources& mod : mods) {
    for (const TCommandEffect& effect : mod.Commands) {
      if (effect.Verb != "delete" && effect.Verb != "move" && effect.Verb != "swap") continue;
      // A move or swap enters names too; the names it takes away are the ones it overrides.
      if (effect.Verb != "swap" && !effect.Removed) continue;
      TSourceRow row{effect.Verb, mod.Mod, FromGame(effect.CommandFile) + ": " + effect.Line};
      std::vector<TSourceRow>& rows = files[effect.Name];
      if (std::none_of(rows.begin(), rows.end(), [&](const TSourceRow& r) {
            return r.Role == row.Role && r.Mod == row.Mod && r.Source == row.Source;
          }))
        rows.push_back(std::move(row));
    }
  }
  for (auto& [name, rows] : files) result.Files.push_back({name, std::move(rows)});
  return true;
}

bool Mentions(const TFileRows& file, const std::string& mod) {
  return std::any_of(file.Rows.begin(), file.Rows.end(),
                     [&](const TSourceRow& row) { return row.Mod == mod; });
}

std::string AsText(const std::vector<TArchiveRows>& archives) {
  size_t fileWidth = 4, roleWidth = 4, modWidth = 3;
  for (const TArchiveRows& archive : archives) {
    for (const TFileRows& file : archive.Files) {
      fileWidth = std::max(fileWidth, file.File.size());
      for (const TSourceRow& row : file.Rows) {
        roleWidth = std::max(roleWidth, row.Role.size());
        modWidth = std::max(modWidth, std::max<size_t>(row.Mod.size(), 1));
      }
    }
  }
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
        text += "  " + cell(first ? file.File : "", fileWidth) + cell(row.Role, roleWidth) +
                cell(row.Mod.empty() ? "-" : row.Mod, modWidth) + row.Source + "\n";
        first = false;
      }
    }
  }
  return text.empty() ? "no conflicts\n" : text;
}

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
    json += archives[a].Files.empty() ? "]}" : "\n  ]}";
  }
  json += archives.empty() ? "]}\n" : "\n]}\n";
  return json;
}

}  // namespace

int RunConflicts(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
                 std::ostream& err) {
  const std::vector<std::string> paths =
      options.Archive.empty() ? GameArchives() : std::vector<std::string>{options.Archive};
  // With one description missing the loader leaves every mod out: nothing conflicts then.
  bool reverse = false;
  for (const TActiveMod& mod : ActiveModsOf(config, reverse)) {
    if (!mod.ModIni.empty() && !IsReadableFile(mod.ModIni)) {
      err << "vcpk: the description of mod \"" << mod.Name << "\" is missing, and the loader "
          << "then leaves every mod out (vcpk check tells more)\n";
      return 1;
    }
  }
  std::vector<TArchiveRows> archives;
  int failed = 0;
  for (const std::string& path : paths) {
    TArchiveRows archive;
    std::string error;
    if (!ArchiveRows(config, path, archive, error)) {
      err << "vcpk: " << error << "\n";
      ++failed;
      continue;
    }
    if (!options.Mod.empty())
      std::erase_if(archive.Files,
                    [&](const TFileRows& file) { return !Mentions(file, options.Mod); });
    if (!archive.Files.empty()) archives.push_back(std::move(archive));
  }
  out << (options.Json ? AsJson(archives) : AsText(archives));
  return failed > 0 ? 1 : 0;
}

}  // namespace varnlode
