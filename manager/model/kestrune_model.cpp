/*
 * Holds the manager's state behind the main dialog and carries out its commands on a DialogView.
 * Mods and Mistakes make up the rows in that order: a row below Mods.size() is a mod and the rows
 * after it are install mistakes. DrawRows rebuilds Rows from them and TakeTicks copies the ticks
 * back. Saved holds the choices last loaded or saved, which HasUnsavedChanges compares with the
 * view. Flags, SupportActive and AlternateReady decide whether Save and Play is enabled, and
 * ListGeneration, raised on each list load, lets late update results for an earlier list be
 * dropped.
 */
#include "manager/model/kestrune_model.h"

#include <algorithm>
#include <map>
#include <utility>

#include "manager/game/exe_patcher.h"
#include "manager/game/save_restore.h"
#include "manager/mods/file_access.h"
#include "manager/mods/mods_database.h"
#include "manager/update/mod_update.h"
#include "platform/path.h"

namespace kestrune {
namespace {

// Paths are held to 1023 characters, the mod information text to 4095: the dialog's buffers.
constexpr std::size_t kMaxPath = 1023;
constexpr std::size_t kMaxModInfo = 4095;

// Whether two paths name the same file.
bool SameFile(const std::string& a, const std::string& b) {
  // Both paths are made full before they are compared, so a relative path and an absolute path to
  // the same file match.
  return platform::CompareFileNames(platform::FullPathName(a), platform::FullPathName(b)) == 0;
}

}  // namespace

KestruneModel::KestruneModel(Messenger& messenger, std::string startDirectory)
    : Messages(messenger), StartDirectory(std::move(startDirectory)) {}

std::string KestruneModel::RunLauncher(const std::string& commandLine) {
  // The command line goes to SaveModsDbPath, and the plain game executable is returned whatever
  // the line held.
  SaveModsDbPath(commandLine);
  return kGameExe;
}

bool KestruneModel::Initialise(DialogView& view) {
  // Returning false makes the dialog end without being drawn.
  if (!CanReadFile(kGameExe)) {
    Messages.Show(MessageKind::Information, kNoGameText);
    return false;
  }
  // The settings name the database, and loading them loads its list.
  LoadSettings(view);
  if (!ScanGameExe(view)) return false;
  // The scan may have found the game patched.
  UpdateSaveAndPlay(view);
  // Nothing is selected yet, so both selection buttons start disabled.
  view.RestoreSaveEnabled = false;
  view.DownloadUpdateEnabled = false;
  // Saved is taken last, after every load, so a dialog that has just opened has no unsaved
  // changes.
  Saved = ChoicesOf(view);
  return true;
}

void KestruneModel::LoadSettings(DialogView& view) {
  Flags = kestrune::LoadSettings();
  view.EnableMods = Flags.Enabled;
  view.SaveRedirectionEnabled = Flags.Enabled;
  view.SaveRedirection = Flags.EnableSaveFileRedirection;
  view.ScanExe = Flags.ScanExe == 1;
  view.CheckUpdates = Flags.CheckUpdates;
  // Only 1 ticks Scan EXE. With 0 the game is taken as patched, and ScanGameExe leaves the status
  // alone. Any other value leaves the box unticked but still lets the scan set the status.
  if (Flags.ScanExe == 0) SupportActive = true;
  view.RendererOptionsEnabled = Flags.EnableRenderer;
  view.Renderer = Flags.EnableRenderer;
  view.RingCap = Flags.EnableRingCap;
  if (!Flags.ModsListColumns.empty()) view.ColumnWidths = Flags.ModsListColumns;
  AlternateReady = CanReadFile(kAlternateExe);
  if (AlternateReady) view.RendererStatus = "Alternate EXE is ready";
  ModsDirectoryChanged(view, Flags.ModsDbPath);
  UpdateSaveAndPlay(view);
}

bool KestruneModel::ScanGameExe(DialogView& view) {
  const std::optional<ImportState> state = kestrune::ScanGameExe();
  if (!state) {
    Messages.Show(MessageKind::Information, kNoGameText);
    return false;
  }
  // The scan still has to succeed, since it finds the game, but with ScanExe 0 its result does not
  // change the status.
  if (Flags.ScanExe == 0) return true;
  // A state other than System or Loader leaves the status text and SupportActive as they were.
  if (*state == ImportState::System) {
    view.PatchStatus = "Mods Disabled";
    SupportActive = false;
  } else if (*state == ImportState::Loader) {
    view.PatchStatus = "Mods Enabled";
    SupportActive = true;
  }
  return true;
}

void KestruneModel::ModsDirectoryChanged(DialogView& view, const std::string& text, bool keepList) {
  // With keepList, the current list's ticks and order are stored before the reload and applied
  // again after it. Otherwise every kept list is dropped, so a newly typed path starts fresh.
  if (keepList)
    KeepList(view);
  else
    Kept.clear();
  DbPath = text.substr(0, kMaxPath);
  view.ModsDirectory = DbPath;
  LoadModsList(view);
  if (keepList) ApplyKeptList(view);
}

void KestruneModel::KeepList(const DialogView& view) {
  // An empty list is not kept.
  if (Mods.empty()) return;
  TakeTicks(view);
  // Any earlier entry for the same file is replaced, so each database is kept at most once and the
  // newest entry is last.
  std::erase_if(Kept, [&](const KeptList& kept) { return SameFile(kept.DbPath, DbPath); });
  constexpr std::size_t kListsKept = 16;  // more than a path typed passes through
  // At 16 entries the oldest one is dropped to make room.
  if (Kept.size() == kListsKept) Kept.erase(Kept.begin());
  Kept.push_back({DbPath, {}});
  for (const VeltrixMod& mod : Mods) Kept.back().Mods.emplace_back(mod.name, mod.active);
}

void KestruneModel::ApplyKeptList(DialogView& view) {
  if (Kept.empty()) return;
  const auto same = std::find_if(Kept.begin(), Kept.end(), [&](const KeptList& kept) {
    return SameFile(kept.DbPath, DbPath);
  });
  // When the reloaded database has no entry of its own, the newest kept list lends its ticks,
  // matched by mod name, but not its order.
  const KeptList& from = same != Kept.end() ? *same : Kept.back();
  std::map<std::string, std::size_t> place;  // in the kept list
  // emplace keeps the first place of a name that appears twice.
  for (std::size_t i = 0; i < from.Mods.size(); ++i) place.emplace(from.Mods[i].first, i);
  for (VeltrixMod& mod : Mods)
    if (const auto kept = place.find(mod.name); kept != place.end())
      mod.active = from.Mods[kept->second].second;
  if (same != Kept.end()) {
    const auto placeOf = [&](const VeltrixMod& mod) {
      const auto kept = place.find(mod.name);
      // A mod missing from the kept list gets a place after every kept mod, and stable_sort keeps
      // such mods in their loaded order. Kept [B, A] with loaded [A, C, B] gives [B, A, C].
      return kept == place.end() ? from.Mods.size() : kept->second;
    };
    std::stable_sort(Mods.begin(), Mods.end(), [&](const VeltrixMod& a, const VeltrixMod& b) {
      return placeOf(a) < placeOf(b);
    });
    // listIndex is renumbered to match the new order.
    for (std::size_t i = 0; i < Mods.size(); ++i) Mods[i].listIndex = static_cast<int>(i);
  }
  DrawRows(view);
}

void KestruneModel::LoadModsList(DialogView& view) {
  ++ListGeneration;
  Folder = ModsFolderOf(DbPath);
  ModsList list = kestrune::LoadModsList(DbPath);
  view.BottomToTop = list.bottomToTop;
  Mods = std::move(list.mods);
  Mistakes = kestrune::FindInstallMistakes(Folder);
  // A mark beyond the new count of mod and mistake rows is cleared.
  if (view.SelectionMark >= static_cast<int>(Mods.size() + Mistakes.size()))
    view.SelectionMark = -1;
  DrawRows(view);
  FollowSelection(view);
  // The list as the database has it is the one saved.
  const Choices loaded = ChoicesOf(view);
  // Only the list part of Saved is replaced; the option checks keep their last saved values, so a
  // reload does not hide unsaved option changes.
  Saved.Active = loaded.Active;
  Saved.BottomToTop = loaded.BottomToTop;
}

KestruneModel::Choices KestruneModel::ChoicesOf(const DialogView& view) const {
  Choices choices{.Active = {},
                  .BottomToTop = view.BottomToTop,
                  .CheckUpdates = view.CheckUpdates,
                  .EnableMods = view.EnableMods,
                  .SaveRedirection = view.SaveRedirection,
                  .ScanExe = view.ScanExe,
                  .Renderer = view.Renderer,
                  .RingCap = view.RingCap};
  // Only ticked mod rows count, in row order, so reordering the ticked mods changes Active and
  // shows as unsaved.
  for (std::size_t i = 0; i < Mods.size() && i < view.Rows.size(); ++i)
    if (view.Rows[i].Ticked) choices.Active.push_back(Mods[i].name);
  return choices;
}

bool KestruneModel::HasUnsavedChanges(const DialogView& view) const {
  return !(ChoicesOf(view) == Saved);
}

void KestruneModel::DrawRows(DialogView& view) const {
  view.Rows.clear();
  for (const VeltrixMod& mod : Mods) view.Rows.push_back({ModRowTexts(mod), mod.active});
  for (const InstallMistake& mistake : Mistakes)
    view.Rows.push_back({{mistake.Folder, "", mistake.ShortNote(), "", ""}, false, true});
}

const InstallMistake* KestruneModel::MistakeOfRow(int row) const {
  // With 3 mods and 2 mistakes, row 4 is Mistakes[1]; rows 0 to 2, row 5 and negative rows give
  // null.
  const int index = row - static_cast<int>(Mods.size());
  return index >= 0 && index < static_cast<int>(Mistakes.size()) ? &Mistakes[index] : nullptr;
}

std::optional<std::string> KestruneModel::FixOfRow(int row) const {
  const InstallMistake* mistake = MistakeOfRow(row);
  if (!mistake) return std::nullopt;
  return mistake->FixText();
}

void KestruneModel::FixInstallMistake(DialogView& view, int row) {
  const InstallMistake* found = MistakeOfRow(row);
  if (!found) return;
  const InstallMistake mistake = *found;
  if (!Messages.Show(MessageKind::Question, mistake.FixQuestion(Folder))) return;
  platform::FileError why;
  if (!kestrune::FixInstallMistake(Folder, mistake, why))
    Messages.Show(MessageKind::Information,
                  WithReason("Couldn't fix " + Folder + mistake.Folder +
                                 "; nothing was changed. Is a folder or file of that name in the "
                                 "way, or is the folder open in another program?",
                             why));
  // The list is reloaded after a failed fix as well, with its ticks and order kept, so it shows
  // what is on disk.
  ModsDirectoryChanged(view, DbPath, true);  // the list as the player left it, fixed
}

std::string KestruneModel::RowTip(int row) const {
  if (const InstallMistake* mistake = MistakeOfRow(row))
    return mistake->Folder + "\nNot listed as a mod: " + mistake->Note() +
           "\nRight-click it to fix it.";
  if (row < 0 || row >= static_cast<int>(Mods.size())) return {};
  const std::array<std::string, 5> texts = ModRowTexts(Mods[row]);
  return texts[0] + "\nVersion: " + texts[1] + "\nAuthor: " + texts[2] +
         "\nFolder: " + Mods[row].name;
}

void KestruneModel::BeforeChoosingModsDatabase() {
  // The hint is shown at most once while Flags.FirstTime stays false.
  if (!Flags.FirstTime) return;
  Messages.Show(MessageKind::Information, kFirstTimeHint);
  Flags.FirstTime = false;
}

std::pair<std::string, std::string> KestruneModel::ModsDatabasePlace() const {
  // With no path, the default relative path is made full. The split keeps the last separator with
  // the directory, so D:\game\mods\modsDB.ini gives "D:\game\mods\" and "modsDB.ini".
  const std::string full = platform::FullPathName(DbPath.empty() ? "mods\\modsDB.ini" : DbPath);
  const size_t last = full.find_last_of("\\/");
  if (last == std::string::npos) return {"", full};
  return {full.substr(0, last + 1), full.substr(last + 1)};
}

void KestruneModel::ModsDatabaseChosen(DialogView& view, const std::optional<std::string>& path) {
  // The start directory is restored even on cancel, before anything else.
  platform::ChangeCurrentDirectory(StartDirectory);
  if (!path) return;
  ModsDirectoryChanged(view, *path);
}

void KestruneModel::TakeTicks(const DialogView& view) {
  // Mods without a matching row are taken as unticked.
  for (std::size_t i = 0; i < Mods.size(); ++i)
    Mods[i].active = i < view.Rows.size() && view.Rows[i].Ticked;
}

void KestruneModel::UpDown(DialogView& view, int change) {
  const int mark = view.SelectionMark;
  // A negative change moves the selected mod up one row, and any other change moves it down;
  // MoveMod ignores a move that leaves the list.
  MoveMod(view, mark, change < 0 ? mark - 1 : mark + 1);
}

void KestruneModel::MoveMod(DialogView& view, int from, int to) {
  TakeTicks(view);
  const int rows = static_cast<int>(Mods.size());
  // The ticks are taken before the range check, so even an ignored move keeps the player's ticks
  // in Mods.
  if (from < 0 || to < 0 || from >= rows || to >= rows) return;
  std::swap(Mods[from], Mods[to]);
  Mods[from].listIndex = from;
  Mods[to].listIndex = to;
  DrawRows(view);
  view.SelectionMark = to;
  FollowSelection(view);
}

void KestruneModel::MoveModTo(DialogView& view, int from, int to) {
  TakeTicks(view);
  const int rows = static_cast<int>(Mods.size());
  if (from < 0 || to < 0 || from >= rows || to >= rows) return;
  // Moving down rotates the mods in between up by one: from 1 to 3 on [A, B, C, D] gives [A, C, D,
  // B]; moving up is the mirror case.
  if (from < to)
    std::rotate(Mods.begin() + from, Mods.begin() + from + 1, Mods.begin() + to + 1);
  else
    std::rotate(Mods.begin() + to, Mods.begin() + from, Mods.begin() + from + 1);
  // Only the rotated range changed place, so only it is renumbered.
  for (int i = std::min(from, to); i <= std::max(from, to); ++i) Mods[i].listIndex = i;
  DrawRows(view);
  view.SelectionMark = to;
  FollowSelection(view);
}

std::string KestruneModel::FolderOfRow(int row) const {
  if (const InstallMistake* mistake = MistakeOfRow(row)) return Folder + mistake->Folder + "\\";
  if (row < 0 || row >= static_cast<int>(Mods.size())) return {};
  return ModFolderOf(Folder, Mods[row]);
}

void KestruneModel::SelectionCheck(DialogView& view) {
  // The selection is followed only when the mark moved since the last time, because this runs
  // before every message.
  if (view.SelectionMark != LastSelectionMark) FollowSelection(view);
}

void KestruneModel::FollowSelection(DialogView& view) {
  const int mark = view.SelectionMark;
  const bool selected = mark >= 0 && mark < static_cast<int>(Mods.size());
  // Restore is offered only for a mod with a save file and a known backup path.
  view.RestoreSaveEnabled =
      selected && Mods[mark].hasSaveFile && !Mods[mark].saveBackupPath.empty();
  view.DownloadUpdateEnabled = selected && Mods[mark].updateState != kNoUpdateServer;
  LastSelectionMark = mark;
}

// Records whether the player left Scan EXE unticked, which SaveAll writes as 0.
void KestruneModel::ScanExeClicked(const DialogView& view) { ScanExeCleared = !view.ScanExe; }

void KestruneModel::RestoreSaveFile(DialogView&) {
  // Uses the mark last followed, not the view's, so it acts on the mod whose buttons were enabled.
  if (LastSelectionMark < 0 || LastSelectionMark >= static_cast<int>(Mods.size())) return;
  kestrune::RestoreSaveFile(Messages, Folder, Mods[LastSelectionMark]);
}

std::string KestruneModel::ModInfoText(const VeltrixMod& mod) {
  std::string text = "Mod Title: " + mod.title + "\n";
  const std::pair<const char*, const std::string*> lines[] = {
      {"", &mod.description},    {"Version: ", &mod.version}, {"Date: ", &mod.date},
      {"Author: ", &mod.author}, {"URL: ", &mod.url},
  };
  for (const auto& [label, value] : lines)
    if (!value->empty()) text.append(label).append(*value).append("\n");
  // The folder's name last, which two mods of one title tell apart, whatever the text before it.
  const std::string folder = "Folder: " + mod.name + "\n";
  // A body of 4090 characters with a 20-character folder line is cut to 4075 characters, giving
  // 4095 in all. A folder line longer than 4095 characters empties the body and is cut itself.
  if (text.size() + folder.size() > kMaxModInfo)
    text.resize(kMaxModInfo - std::min(folder.size(), kMaxModInfo));
  return text + folder.substr(0, kMaxModInfo - text.size());
}

void KestruneModel::ShowModInfo(const DialogView& view) {
  const int mark = view.SelectionMark;
  if (mark < 0 || mark >= static_cast<int>(Mods.size())) return;
  Messages.Show(MessageKind::Information, ModInfoText(Mods[mark]));
}

void KestruneModel::EnableModsClicked(DialogView& view) {
  Flags.Enabled = view.EnableMods;
  view.SaveRedirectionEnabled = view.EnableMods;
  UpdateSaveAndPlay(view);
}

void KestruneModel::SaveRedirectionClicked(const DialogView& view) {
  // Warns only when redirection is turned off.
  if (!view.SaveRedirection) Messages.Show(MessageKind::Information, kRedirectionWarning);
}

void KestruneModel::RendererClicked(DialogView& view) {
  Flags.EnableRenderer = view.Renderer;
  view.RendererOptionsEnabled = view.Renderer;
  UpdateSaveAndPlay(view);
}

void KestruneModel::RingCapClicked(const DialogView& view) { Flags.EnableRingCap = view.RingCap; }

void KestruneModel::CreateAlternateExe(DialogView& view) {
  if (kestrune::CreateAlternateExe(Messages)) {
    AlternateReady = true;
    view.RendererStatus = "Alternate EXE is ready";
  }
  UpdateSaveAndPlay(view);
}

void KestruneModel::ShowRendererHelp() {
  Messages.Show(MessageKind::Information, kRendererHelpText);
}

void KestruneModel::InstallUninstall(DialogView& view) {
  bool uninstall = SupportActive;
  // Taken as patched without a look at the start: what the file holds now decides.
  if (Flags.ScanExe == 0) {
    const std::optional<ImportState> state = kestrune::ScanGameExe();
    if (state == ImportState::System) uninstall = false;
    if (state == ImportState::Loader) uninstall = true;
  }
  const std::string_view from = uninstall ? kLoaderImport : kSystemImport;
  platform::FileError why;
  // Uninstall swaps the loader's import name back to the system one; install does the reverse.
  switch (SwapImportName(Messages, from, uninstall ? kSystemImport : kLoaderImport, &why)) {
    case SwapResult::Swapped:
      Messages.Show(MessageKind::Information, uninstall ? kDeactivatedText : kActivatedText);
      view.PatchStatus = uninstall ? "Mods Disabled" : "Mods Enabled";
      SupportActive = !uninstall;
      break;
    case SwapResult::NameNotFound:
      Messages.Show(MessageKind::Information, NameNotFoundText(from));
      break;
    case SwapResult::BackupFailed:  // said so, and the executable was not changed
      break;
    case SwapResult::Failed:
      Messages.Show(MessageKind::Information, WithReason(kCannotPatchText, why));
      break;
  }
  UpdateSaveAndPlay(view);
}

std::vector<int> KestruneModel::ColumnWidthsToSave(const DialogView& view) const {
  // Written once the player has set them (or the file holds them): the first widths alone are
  // not.
  const bool first = std::equal(view.ColumnWidths.begin(), view.ColumnWidths.end(),
                                kModColumnWidths.begin(), kModColumnWidths.end());
  // Widths of the wrong count are never written, and neither are the first widths while the file
  // holds none.
  if (view.ColumnWidths.size() != kModColumnWidths.size() ||
      (first && Flags.ModsListColumns.empty()))
    return {};
  return view.ColumnWidths;
}

bool KestruneModel::SaveAll(DialogView& view) {
  const std::vector<int> widths = ColumnWidthsToSave(view);
  // Scan EXE is written as 1 when ticked, 0 when the player unticked it, and otherwise as loaded,
  // so a loaded value other than 0 or 1 survives a save.
  const bool optionsSaved = SaveSettings({.Enabled = view.EnableMods,
                                          .EnableSaveFileRedirection = view.SaveRedirection,
                                          .ScanExe = view.ScanExe     ? 1
                                                     : ScanExeCleared ? 0
                                                                      : Flags.ScanExe,
                                          .CheckUpdates = view.CheckUpdates,
                                          .EnableRenderer = view.Renderer,
                                          .EnableRingCap = view.RingCap,
                                          .ModsListColumns = widths},
                                         DbPath);
  if (!widths.empty()) Flags.ModsListColumns = widths;
  if (!optionsSaved)
    Messages.Show(MessageKind::Error, std::string("Couldn't save the options to ") + kSettingsFile +
                                          ". Is it read-only, or the disk full?");
  // The mods list is saved even when the options failed, but Saved is updated only when both
  // succeed, so a failure leaves the changes marked unsaved.
  if (!SaveModsDatabase(view) || !optionsSaved) return false;
  Saved = ChoicesOf(view);
  return true;
}

bool KestruneModel::SaveModsDatabase(DialogView& view) {
  TakeTicks(view);
  platform::FileError why;
  if (!kestrune::SaveModsDatabase(DbPath, view.BottomToTop, Mods, &why)) {
    Messages.Show(MessageKind::Error,
                  WithReason("Couldn't save the mods list to " + DbPath +
                                 "; the file was not changed, and the list stays as you left it.",
                             why));
    return false;
  }
  // Reloading shows the list as written and resets the list part of Saved.
  LoadModsList(view);
  return true;
}

std::optional<std::string> KestruneModel::SaveAndPlay(DialogView& view) {
  if (!SaveAll(view)) return std::nullopt;
  if (GameLooksUnpatched() && !Messages.Show(MessageKind::Question, kUnpatchedQuestion))
    return std::nullopt;
  // With the renderer on, the alternate executable is started instead of the game's own.
  return Flags.EnableRenderer ? kAlternateExe : kGameExe;
}

bool KestruneModel::GameLooksUnpatched() const {
  // When the executable was scanned, the scan's result stands.
  if (Flags.ScanExe != 0) return !SupportActive;
  // Taken as patched without a look at the start: asked only when the file plainly is not.
  const std::optional<ImportNames> names = FindImportNames();
  return names && names->System && !names->Loader;
}

std::optional<ConflictsJob> KestruneModel::ConflictsJobOf(const DialogView& view, int row) const {
  if (row < 0 || row >= static_cast<int>(Mods.size())) return std::nullopt;
  std::vector<VeltrixMod> mods = Mods;
  for (std::size_t i = 0; i < mods.size(); ++i)
    mods[i].active = i < view.Rows.size() && view.Rows[i].Ticked;
  // The copy takes the current ticks, with the mod asked about forced active, while Mods itself is
  // left unchanged.
  mods[row].active = true;
  ConflictsJob job{.Mod = Mods[row].name,
                   .DatabasePath = DbPath,
                   .DatabaseBytes = ModsDatabaseAsSaved(DbPath, view.BottomToTop, mods),
                   .Titles = {}};
  for (const VeltrixMod& mod : Mods) job.Titles[mod.name] = mod.title;
  return job;
}

std::vector<CheckJob> KestruneModel::UpdateCheckJobs(const DialogView& view) const {
  std::vector<CheckJob> jobs;
  if (!view.CheckUpdates) return jobs;
  // Only unchecked mods are queued, so a mod that already has a result is not checked again.
  for (std::size_t i = 0; i < Mods.size(); ++i)
    if (Mods[i].updateState == kUpdateNotChecked)
      jobs.push_back(
          {Mods[i].name, ModFolderOf(Folder, Mods[i]), Mods[i].updateServer, Mods[i].version});
  return jobs;
}

void KestruneModel::CheckResultArrived(DialogView& view, unsigned generation,
                                       const CheckResult& result) {
  // A result for an earlier list is dropped, because the row indices may no longer match.
  if (generation != ListGeneration) return;
  for (std::size_t i = 0; i < Mods.size(); ++i) {
    VeltrixMod& mod = Mods[i];
    // Every still-unchecked mod of that name takes the result, so a name that stands twice is
    // updated in both rows.
    if (mod.name != result.Name || mod.updateState != kUpdateNotChecked) continue;
    mod.updateState = result.UpdateState;
    view.Rows[i].Texts = ModRowTexts(mod);
  }
}

std::optional<UpdateJob> KestruneModel::CheckModUpdate(DialogView& view, Transfers& transfers,
                                                       const Transfers::Progress& progress) {
  const int mark = view.SelectionMark;
  if (mark < 0 || mark >= static_cast<int>(Mods.size())) return std::nullopt;
  const VeltrixMod& mod = Mods[mark];
  if (mod.updateState == kNoUpdateServer) return std::nullopt;
  const std::string folder = ModFolderOf(Folder, mod);
  // On failure the player gets an error, or is asked whether to open the mod's page when it has
  // one; the result is false either way.
  auto fetch = [&](const char* file) {
    if (transfers.Fetch(mod.updateServer + file, folder + file, progress)) return true;
    if (mod.url.empty()) {
      Messages.Show(MessageKind::Error, FetchFailedText(file));
    } else if (Messages.Show(MessageKind::Question, FetchFailedQuestion(file, mod.url))) {
      Messages.OpenAddress(mod.url);
    }
    return false;
  };
  if (!fetch(kModVersionFile)) return std::nullopt;
  const ModVersionInfo server = ReadModVersion(IniText::ReadFile(folder + kModVersionFile));
  // Only equal version strings count as up to date; any other server version, older or newer, is
  // offered.
  if (server.VersionString == mod.version) {
    Messages.Show(MessageKind::Information, "This mod is already up to date.");
    return std::nullopt;
  }
  if (!Messages.Show(MessageKind::Question, UpdateQuestion(mod, server))) return std::nullopt;
  if (!fetch(kModFilesFile)) return std::nullopt;
  // The save path goes to the job relative to the mod's folder, and only when it lies inside that
  // folder; otherwise it is empty.
  const bool saves = mod.hasSaveFile && mod.savePath.starts_with(folder);
  return UpdateJob{mod.name, folder, mod.updateServer, server.VersionString,
                   saves ? mod.savePath.substr(folder.size()) : std::string()};
}

void KestruneModel::UpdateEnded(DialogView& view, unsigned generation, const UpdateJob& job,
                                UpdateOutcome outcome) {
  // Only a completed update for the current list changes the rows.
  if (outcome != UpdateOutcome::Completed || generation != ListGeneration) return;
  for (std::size_t i = 0; i < Mods.size(); ++i) {
    if (Mods[i].name != job.ModName) continue;
    Mods[i].updateState = kUpToDate;
    Mods[i].version = job.NewVersion;
    view.Rows[i].Texts = ModRowTexts(Mods[i]);
  }
}

void KestruneModel::UpdateSaveAndPlay(DialogView& view) const {
  // Save and Play is disabled when mods are enabled on an unpatched game with the renderer off, or
  // when the renderer is on and no alternate executable exists.
  const bool unpatched = Flags.Enabled && !SupportActive && !Flags.EnableRenderer;
  const bool noAlternate = Flags.EnableRenderer && !AlternateReady;
  view.SaveAndPlayEnabled = !unpatched && !noAlternate;
}

}  // namespace kestrune
