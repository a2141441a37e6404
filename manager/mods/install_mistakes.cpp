#include "manager/mods/install_mistakes.h"

#include <optional>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/folder_tree.h"
#include "platform/path.h"

namespace kestrune {
namespace {

// The manager writes paths as Windows does; both trees read either separator.
constexpr char kSeparator = '\\';
constexpr const char* kModIni = "mod.ini";
constexpr const char* kModIniAsText = "mod.ini.txt";

bool IsFile(const std::string& path) {
  const platform::FileStatus status = platform::GetFileStatus(path);
  return status.Exists && !status.IsDirectory && !status.IsSpecial;
}

// The mistake in one folder of the mods folder that holds no "mod.ini"; nothing when none is.
std::optional<InstallMistake> MistakeIn(const std::string& modsFolder, const std::string& name) {
  const std::string folder = modsFolder + name + kSeparator;
  if (IsFile(folder + kModIniAsText))
    return InstallMistake{InstallMistake::Kind::IniAsText, name, ""};
  std::vector<std::string> folders;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder))
    if (entry.IsDirectory && !entry.IsLink) folders.push_back(entry.Name);
  if (folders.size() == 1 && IsFile(folder + folders[0] + kSeparator + kModIni))
    return InstallMistake{InstallMistake::Kind::OneFolderDown, name, folders[0]};
  return std::nullopt;
}

}  // namespace

std::string InstallMistake::ShortNote() const {
  return What == Kind::IniAsText ? "Named mod.ini.txt" : "Unzipped too deep";
}

std::string InstallMistake::Note() const {
  return What == Kind::IniAsText ? "mod.ini is named mod.ini.txt"
                                 : "mod.ini is one folder down, in " + Inner;
}

std::string InstallMistake::FixText() const {
  return What == Kind::IniAsText ? "Rename mod.ini.txt to mod.ini"
                                 : "Move \"" + Inner + "\" up into the mods folder";
}

std::string InstallMistake::FixQuestion(const std::string& modsFolder) const {
  if (What == Kind::IniAsText)
    return "Rename " + modsFolder + Folder + kSeparator + kModIniAsText + " to " + kModIni +
           "? The mod will then be listed.";
  return "Move " + modsFolder + Folder + kSeparator + Inner + " up to " + modsFolder + Inner +
         "? The mod will then be listed.";
}

std::vector<InstallMistake> FindInstallMistakes(const std::string& modsFolder) {
  std::vector<InstallMistake> mistakes;
  if (!modsFolder.empty() && modsFolder.back() != '\\' && modsFolder.back() != '/') return mistakes;
  for (const platform::DirectoryEntry& entry :
       platform::ListDirectory(modsFolder.empty() ? "." : modsFolder)) {
    if (!entry.IsDirectory || entry.IsLink || entry.Name.starts_with('.')) continue;
    if (IsFile(modsFolder + entry.Name + kSeparator + kModIni)) continue;
    if (std::optional<InstallMistake> mistake = MistakeIn(modsFolder, entry.Name))
      mistakes.push_back(std::move(*mistake));
  }
  return mistakes;
}

bool FixInstallMistake(const std::string& modsFolder, const InstallMistake& mistake,
                       platform::FileError& why) {
  const std::string folder = modsFolder + mistake.Folder + kSeparator;
  if (mistake.What == InstallMistake::Kind::IniAsText)
    return platform::MoveFileNew(folder + kModIniAsText, folder + kModIni, &why);
  // A folder is moved as a file is: in one step, never over what is there.
  if (platform::CompareFileNames(mistake.Inner, mistake.Folder) != 0) {
    if (!platform::MoveFileNew(folder + mistake.Inner, modsFolder + mistake.Inner, &why))
      return false;
    platform::RemoveFolder(modsFolder + mistake.Folder);  // kept when something else is in it
    return true;
  }
  // The inner folder has the outer one's name (a zip unpacked into a folder named after it): it
  // goes up under a name of its own, the outer folder (empty then) goes, and the inner one takes
  // its name. A step that fails undoes those before it.
  const std::string aside = modsFolder + mistake.Folder + "~fix";
  if (!platform::MoveFileNew(folder + mistake.Inner, aside, &why)) return false;
  if (!platform::RemoveFolder(modsFolder + mistake.Folder, &why)) {  // something else is in it
    platform::MoveFileNew(aside, folder + mistake.Inner);
    return false;
  }
  if (!platform::MoveFileNew(aside, modsFolder + mistake.Inner, &why)) {
    platform::CreateFolders(modsFolder + mistake.Folder);
    platform::MoveFileNew(aside, folder + mistake.Inner);
    return false;
  }
  return true;
}

}  // namespace kestrune
