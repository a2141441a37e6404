#pragma once

// A game folder for the redirector's tests: varnlode.ini, archives, a mods database and mods
// with their descriptions, loose files and command files. Paths are written with backslashes,
// as players write them; both trees take them.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/game_archive.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

struct ModdedGameSettings {
  bool PlaceTocAtEnd = true;
  bool HandleCpksWithoutExtFiles = false;
  bool WithModsDb = true;
};

class ModdedGame {
 public:
  // A file of the game folder, its folders created.
  void Write(const std::string& relative, std::string_view bytes) const {
    const std::string path = SystemPath(Dir / relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, bytes);
  }
  std::string Path(const std::string& relative) const { return SystemPath(Dir / relative); }

  void Settings(const ModdedGameSettings& settings) const {
    Write("varnlode.ini", std::string("[VARNLODE]\n") +
                              (settings.WithModsDb ? "ModsDbIni=mods\\modsDB.ini\n" : "") +
                              "PlaceTocAtEnd=" + (settings.PlaceTocAtEnd ? "1" : "0") +
                              "\nHandleCpksWithoutExtFiles=" +
                              (settings.HandleCpksWithoutExtFiles ? "1" : "0") + "\n");
  }
  // The active mods, ActiveMod0 first; each is the folder mods\<name> with its mod.ini.
  void ModsDb(const std::vector<std::string>& active, bool reverse) const {
    std::string text = "[Main]\nReverseLoadOrder=" + std::string(reverse ? "1" : "0") +
                       "\nActiveModCount=" + std::to_string(active.size()) + "\n";
    for (size_t i = 0; i < active.size(); ++i)
      text += "ActiveMod" + std::to_string(i) + "=" + active[i] + "\n";
    text += "[Mods]\n";
    for (const std::string& mod : active) text += mod + "=" + mod + "\\mod.ini\n";
    Write("mods\\modsDB.ini", text);
  }
  // A mod whose folder is its own search root, with a command file for stage.cpk when given.
  void Mod(const std::string& name, const std::string& commands = {}) const {
    Write("mods\\" + name + "\\mod.ini",
          "[Main]\nName=" + name + "\nIncludeDirCount=1\nIncludeDir0=.\n" +
              (commands.empty() ? "" : "[CPKs]\nstage.cpk=cmds.ini\n"));
    if (!commands.empty()) Write("mods\\" + name + "\\cmds.ini", commands);
  }

  TempDir Dir;
};

}  // namespace testing_support
