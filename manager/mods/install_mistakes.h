#pragma once

#include <string>
#include <vector>

#include "platform/file_error.h"

namespace kestrune {

// A folder of the mods folder that holds no "mod.ini" although a mod was meant to be there: the
// two common ways an unzipped mod misses the list.
struct InstallMistake {
  enum class Kind {
    OneFolderDown,  // it holds exactly one folder, which holds "mod.ini"
    IniAsText,      // it holds "mod.ini.txt" (a name an editor or a zip tool gave it)
  } What = Kind::OneFolderDown;
  std::string Folder;  // its name in the mods folder
  std::string Inner;   // OneFolderDown: the name of the folder inside that holds "mod.ini"

  // What the mods list says of it: in its row, short enough for the column at its first width;
  // in the row's tooltip, whole.
  std::string ShortNote() const;
  std::string Note() const;
  // The fix, as the shortcut menu offers it, and the question asked before it.
  std::string FixText() const;
  std::string FixQuestion(const std::string& modsFolder) const;
};

// The mistakes among the mods folder's entries, in the order the system lists them (none for a
// folder that does not end with a separator, which names the entries of the folder above).
std::vector<InstallMistake> FindInstallMistakes(const std::string& modsFolder);

// Fixes a mistake: moves the inner folder up into the mods folder (under its own name, which must
// be free there; the outer folder is removed once empty), or renames "mod.ini.txt" to "mod.ini"
// (which must not be there). False, with the system's reason when it gave one, when it cannot;
// nothing is changed then.
bool FixInstallMistake(const std::string& modsFolder, const InstallMistake& mistake,
                       platform::FileError& why);

}  // namespace kestrune
