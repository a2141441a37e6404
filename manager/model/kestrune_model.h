#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manager/conflicts/conflicts_report.h"
#include "manager/model/dialog_view.h"
#include "manager/mods/install_mistakes.h"
#include "manager/mods/messenger.h"
#include "manager/mods/settings.h"
#include "manager/mods/veltrix_mod.h"
#include "manager/update/update_worker.h"

namespace kestrune {

inline constexpr const char* kFirstTimeHint =
    "Here you should go to the directory where your mods are stored(normally you'd store them in "
    "the Game's directory in a \"mods\" folder). You can select to load an existing Mod "
    "configuration INI, or create a new one!";
inline constexpr const char* kRedirectionWarning =
    "WARNING: Disabling save file redirection, even if no mods use a custom save file, will make "
    "the game run and write to your regular Save File instead of a copy of it. This could cause "
    "unwanted changes, like overwriting previous scores, records, etc.";
inline constexpr const char* kSaveChangesQuestion = "Save changes to the mods list?";
inline constexpr const char* kUnpatchedQuestion =
    "Veltrix isn't currently patched for mod support. Do you still want to launch the game "
    "anyway? For patching it, click on No, and then on the Install/Uninstall button.";

// Everything the manager decides, for its main dialog: the state the dialog's commands share and
// the commands themselves, each on a DialogView that the dialog fills with the player's changes
// before the call and shows after it. Messages and questions go through the Messenger. Files are
// named relative to the current directory, the game's folder. One thread (the dialog's) only.
class KestruneModel {
 public:
  // startDirectory: the current directory when the program started; the file dialog of "..."
  // may change it, and it is made current again after.
  KestruneModel(Messenger& messenger, std::string startDirectory);
  KestruneModel(const KestruneModel&) = delete;
  KestruneModel& operator=(const KestruneModel&) = delete;

  // The launcher mode: stores the command line as the database's path. Returns the executable
  // to start.
  static std::string RunLauncher(const std::string& commandLine);

  // The dialog opens: loads the settings and the mods list and scans the game's executable.
  // False when there is no readable "Veltrix.exe": the message was shown and the program is to
  // end (exit code 0); nothing was written.
  bool Initialise(DialogView& view);

  // The mods list and the database.
  // 1012's text: the database's path, whose list is loaded. With keepList (the path typed), the
  // mods the player had listed keep their ticks in the new list; and a database listed before,
  // typed again, comes back as the player left it (ticks and order), so that the names a path
  // passes through while it is typed lose nothing.
  void ModsDirectoryChanged(DialogView& view, const std::string& text, bool keepList = false);
  void LoadModsList(DialogView& view);  // 1016 and reloads
  void BeforeChoosingModsDatabase();    // 1013, before the file dialog: the first-time hint
  // Where the file dialog starts: the current database's full folder and its file name.
  std::pair<std::string, std::string> ModsDatabasePlace() const;
  // 1013, after the file dialog: the chosen file, or nothing when the player cancelled (which
  // changes nothing).
  void ModsDatabaseChosen(DialogView& view, const std::optional<std::string>& path);
  void UpDown(DialogView& view, int change);  // 1014's position change
  // Swaps the mods of two rows (the arrows' move); the selection follows the first.
  void MoveMod(DialogView& view, int from, int to);
  // Takes the mod of a row out and puts it in another place, the mods between shifting by one
  // (a drag, "Move to top"/"Move to bottom", Alt+Home/Alt+End); the selection follows it.
  void MoveModTo(DialogView& view, int from, int to);
  // A row's tooltip: its cells in full and the mod's folder name, or the folder's mistake; empty
  // when the row holds none.
  std::string RowTip(int row) const;
  // The rows after the mods: folders that are not mods because of an install mistake, each with
  // its fix. The fix of a row's mistake, as the menu offers it; nothing for a mod's row.
  std::optional<std::string> FixOfRow(int row) const;
  // Asks, then fixes the mistake of the row and loads the list again (the ticks stay); says why
  // when it cannot.
  void FixInstallMistake(DialogView& view, int row);
  // The folder of the mod of a row ("Open mod folder"); empty when the row holds none.
  std::string FolderOfRow(int row) const;
  // Before every message: the buttons that depend on the selected mod follow the selection mark.
  void SelectionCheck(DialogView& view);
  void ScanExeClicked(const DialogView& view);  // 1001
  void RestoreSaveFile(DialogView& view);       // 1005
  void ShowModInfo(const DialogView& view);     // 1017
  static std::string ModInfoText(const VeltrixMod& mod);

  // The options.
  void EnableModsClicked(DialogView& view);             // 1018
  void SaveRedirectionClicked(const DialogView& view);  // 1019
  void RendererClicked(DialogView& view);               // 1031
  void RingCapClicked(const DialogView& view);          // 1032
  void CreateAlternateExe(DialogView& view);            // 1033
  void ShowRendererHelp();                              // 1035
  void InstallUninstall(DialogView& view);              // 1023

  // 1022 "Save": the options and the mods list. False when either could not be written: the
  // player was told, the list stays as the player left it, and its changes count as unsaved.
  bool SaveAll(DialogView& view);
  // Whether what Save writes differs from what was loaded or last saved: the ticked mods and their
  // order, the load order, the options.
  bool HasUnsavedChanges(const DialogView& view) const;
  // 1021 "Save and Play": saves, and returns the executable to start, or nothing when the save
  // failed or the player chose not to start an unpatched game (the dialog stays open).
  std::optional<std::string> SaveAndPlay(DialogView& view);
  void UpdateSaveAndPlay(DialogView& view) const;

  // "Show conflicts…" on a mod's row: the work for a worker, computed for the list as the
  // player sees it now (ticks and order, saved or not) with that mod ticked. None for a row that
  // is not a mod's.
  std::optional<ConflictsJob> ConflictsJobOf(const DialogView& view, int row) const;

  // Updates. Each load of the list starts a new generation: results of a check or an update
  // started before it are dropped.
  unsigned Generation() const { return ListGeneration; }
  // The background check's work, when "Check for Updates" is ticked: copies of the mods that
  // have an update server and are not checked yet.
  std::vector<CheckJob> UpdateCheckJobs(const DialogView& view) const;
  // A result of the background check, on the dialog's thread: every row of that mod shows it.
  void CheckResultArrived(DialogView& view, unsigned generation, const CheckResult& result);
  // "Download Update" (1029): the interactive check of the selected mod, its questions and
  // change log. Returns the update to run once the player agreed and the file list came (the
  // dialog then runs it with the downloader), or nothing.
  std::optional<UpdateJob> CheckModUpdate(DialogView& view, Transfers& transfers,
                                          const Transfers::Progress& progress);
  // The update of the job's mod ended: when it was completed, every row of the mod shows its new
  // version, up to date.
  void UpdateEnded(DialogView& view, unsigned generation, const UpdateJob& job,
                   UpdateOutcome outcome);

  const std::string& ModsDbPath() const { return DbPath; }
  const std::string& ModsFolder() const { return Folder; }
  const std::vector<VeltrixMod>& ModList() const { return Mods; }
  bool ModSupportActive() const { return SupportActive; }
  bool AlternateExeReady() const { return AlternateReady; }

 private:
  // What Save writes, as the player sees it.
  struct Choices {
    std::vector<std::string> Active;  // the ticked mods' folders, in the list's order
    bool BottomToTop = false, CheckUpdates = false, EnableMods = false, SaveRedirection = false,
         ScanExe = false, Renderer = false, RingCap = false;
    bool operator==(const Choices&) const = default;
  };
  Choices ChoicesOf(const DialogView& view) const;
  // The player's list before a reload that keeps it (a typed path, a fixed install mistake): the
  // mods in their order with their ticks, and the database they came from.
  struct KeptList {
    std::string DbPath;
    std::vector<std::pair<std::string, bool>> Mods;  // folder name, ticked
  };
  void KeepList(const DialogView& view);
  // After such a reload: a list kept for this database comes back, its mods' ticks and order (mods
  // new to the list follow them); otherwise the mods of the list kept last have their ticks.
  void ApplyKeptList(DialogView& view);

  void LoadSettings(DialogView& view);
  bool ScanGameExe(DialogView& view);
  bool SaveModsDatabase(DialogView& view);
  // The column widths that Save writes; none while they are the first ones and the file has none.
  std::vector<int> ColumnWidthsToSave(const DialogView& view) const;
  // Each mod's tick from its row.
  void TakeTicks(const DialogView& view);
  void DrawRows(DialogView& view) const;
  // The buttons that depend on the selected mod, for the mod at the selection mark now.
  void FollowSelection(DialogView& view);
  // The install mistake a row shows; none for a mod's row.
  const InstallMistake* MistakeOfRow(int row) const;
  // Whether Save and Play is to ask before starting the game: it is not patched.
  bool GameLooksUnpatched() const;

  Messenger& Messages;
  std::string StartDirectory;
  std::string DbPath = "mods\\modsDB.ini";
  std::string Folder;
  std::vector<VeltrixMod> Mods;
  std::vector<InstallMistake> Mistakes;  // listed after the mods
  Settings Flags;  // as loaded; Enabled, EnableRenderer, EnableRingCap follow their boxes
  bool SupportActive = false;
  bool AlternateReady = false;
  int LastSelectionMark = -1;
  bool ScanExeCleared = false;  // the player's last click on 1001 cleared it
  unsigned ListGeneration = 0;
  Choices Saved;  // as loaded or last saved
  // Taken at each reload that keeps the list, from a list that has mods, one for each database,
  // the latest last: a path typed through other names finds its own again.
  std::vector<KeptList> Kept;
};

}  // namespace kestrune
