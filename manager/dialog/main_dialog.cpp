/*
 * Handles the main Kestrune window. Each handler binds Window for its own duration through Using.
 * It then calls Read to copy the window's ticks, selection, boxes and column widths into View,
 * lets the model act on View, and calls Draw to write View back. Draw resends only the run of list
 * rows that changed since DrawnRows. The update-check and download workers each hold a copy of
 * their job and the model's generation, and hand their results back to handlers on the dialog's
 * thread through the window's mailbox.
 */
#include "manager/dialog/main_dialog.h"

#include <algorithm>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <iterator>
#include <memory>
#include <vector>

#include "manager/dialog/conflicts_dialog.h"
#include "manager/dialog/downloader_dialog.h"
#include "manager/dialog/kestrune_ids.h"
#include "platform/download.h"

namespace kestrune {
namespace {

// How long the typing in the "Mods directory" box pauses before the list follows it.
constexpr int kTypingPause = 600;  // milliseconds

// The manager's homepage: "Download the latest Kestrune".
constexpr const char* kHomepage = "https://varnlode.example/kestrune";

const char* const kModColumnHeaders[] = {"Name", "V", "Author", "Save", "Updated"};

platform::ListRow ListRowOf(const ModRow& row) {
  return {{row.Texts.begin(), row.Texts.end()}, row.Ticked, row.Dimmed};
}

// The mods list's columns at the widths given.
std::vector<platform::ListColumn> ModColumns(const std::vector<int>& widths) {
  std::vector<platform::ListColumn> columns;
  for (size_t i = 0; i < std::size(kModColumnHeaders); ++i)
    columns.push_back({kModColumnHeaders[i], i < widths.size() ? widths[i] : kModColumnWidths[i]});
  return columns;
}

// How the controls follow the dialog's size: the list takes the room; what lies right of it moves
// right, what lies below it moves down, and the frames around grow with it.
std::vector<platform::ControlAnchor> DialogAnchors() {
  std::vector<platform::ControlAnchor> anchors = {
      {KESTRUNE_MODS_GROUP, false, false, true, true},
      {KESTRUNE_MODS_LIST, false, false, true, true},
      {KESTRUNE_MODS_DIRECTORY, false, false, true, false},
  };
  for (int id : {KESTRUNE_CHOOSE_DATABASE, KESTRUNE_UP_DOWN})
    anchors.push_back({id, true, false, true, false});
  for (int id :
       {KESTRUNE_REFRESH, KESTRUNE_RESTORE_SAVE, KESTRUNE_DOWNLOAD_UPDATE, KESTRUNE_ORDER_LABEL,
        KESTRUNE_BOTTOM_TO_TOP, KESTRUNE_TOP_TO_BOTTOM, KESTRUNE_OPTIONS_GROUP,
        KESTRUNE_ENABLE_MODS, KESTRUNE_SAVE_REDIRECTION, KESTRUNE_SCAN_EXE, KESTRUNE_SAVE_AND_PLAY,
        KESTRUNE_SAVE, KESTRUNE_INSTALL, KESTRUNE_PATCH_STATUS, KESTRUNE_CLOSE})
    anchors.push_back({id, false, true, false, true});
  for (int id : {KESTRUNE_ABOUT, KESTRUNE_CHECK_UPDATES, KESTRUNE_RENDERER_GROUP, KESTRUNE_RENDERER,
                 KESTRUNE_RING_CAP, KESTRUNE_CREATE_ALTERNATE, KESTRUNE_RENDERER_STATUS,
                 KESTRUNE_RENDERER_HELP, KESTRUNE_HOMEPAGE})
    anchors.push_back({id, true, true, true, true});
  return anchors;
}

// Question, Caution and Error map one to one. Information, and any value outside the listed cases,
// becomes the platform's Information.
platform::MessageKind KindOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Question:
      return platform::MessageKind::Question;
    case MessageKind::Caution:
      return platform::MessageKind::Caution;
    case MessageKind::Error:
      return platform::MessageKind::Error;
    case MessageKind::Information:
      break;
  }
  return platform::MessageKind::Information;
}

// The handler's calls see the window through Window.
class Using {
 public:
  // Window is set only while a handler runs. This is why Show answers false without a message box
  // when nothing binds the window.
  Using(platform::DialogWindow*& slot, platform::DialogWindow& window) : Slot(slot) {
    Slot = &window;
  }
  ~Using() { Slot = nullptr; }

 private:
  platform::DialogWindow*& Slot;
};

// Server files fetched with the system's downloader; each transfer is given up once the flag (when
// given) is set.
class SystemTransfers : public Transfers {
 public:
  // The update checks construct this without a flag, so their transfers are never given up. The
  // download passes its run's UpdateStopRequested.
  explicit SystemTransfers(const std::atomic<bool>* stop = nullptr) : Stop(stop) {}
  bool Fetch(const std::string& url, const std::string& path, const Progress& progress) override {
    return platform::DownloadToFile(url, path, progress, Stop);
  }

 private:
  const std::atomic<bool>* Stop;
};

}  // namespace

MainDialog::MainDialog(const std::string& startDirectory) : Model(*this, startDirectory) {}

bool MainDialog::Show(MessageKind kind, const std::string& text) {
  return Window && Window->ShowMessage("Kestrune", text, KindOf(kind));
}

void MainDialog::OpenAddress(const std::string& address) { platform::ShellOpen(address, "", true); }

void MainDialog::Initialise(platform::DialogWindow& window) {
  Using using_(Window, window);
  window.SetIcon(KESTRUNE_ICON);
  window.MakeResizable(DialogAnchors());
  window.SetToolTip(KESTRUNE_UP_DOWN,
                    "Moves the selected mod up or down.\nIn the list: Alt+Up and Alt+Down move it "
                    "one row, Alt+Home and Alt+End to the top or the bottom; a row can be dragged, "
                    "and the right button opens a menu.");
  // A false from the model closes the dialog before anything is drawn or any update check starts.
  if (!Model.Initialise(View)) {
    window.End(0);
    return;
  }
  Draw();
  StartUpdateCheck();
}

void MainDialog::Command(platform::DialogWindow& window, int id, platform::ControlEvent event) {
  Using using_(Window, window);
  // Reading first lets the command see the ticks and selection as the player left them. Drawing
  // after shows the result. A reload may have begun a new generation, which StartUpdateCheck then
  // checks.
  Read();
  RunCommand(id, event);
  Draw();
  StartUpdateCheck();
}

void MainDialog::RunCommand(int id, platform::ControlEvent event) {
  if (id == KESTRUNE_MODS_DIRECTORY) {
    // The list follows the typed path once the typing pauses, or the box is left.
    if (event == platform::ControlEvent::TextChanged) {
      // TypingPending keeps Draw from overwriting the box with the old path while the typed one is
      // not applied yet. Each keystroke starts the timer again.
      TypingPending = true;
      Window->StartTimer(KESTRUNE_MODS_DIRECTORY, kTypingPause);
    } else if (event == platform::ControlEvent::FocusLost) {
      ApplyTypedDirectory();
    }
    return;
  }
  // Apart from the directory box, only clicks lead to commands.
  if (event != platform::ControlEvent::Clicked) return;
  // Enter in the box: the list follows the path now, nothing is saved.
  if (id == KESTRUNE_SAVE && TypingPending && Window->FocusedControl() == KESTRUNE_MODS_DIRECTORY) {
    ApplyTypedDirectory();
    return;
  }
  switch (id) {
    case KESTRUNE_CHOOSE_DATABASE:
      ChooseModsDatabase();
      break;
    case KESTRUNE_DOWNLOAD_UPDATE:
      DownloadUpdate();
      break;
    case KESTRUNE_SAVE_AND_PLAY:
      // A value in Game ends the dialog, and main starts it after RunModalDialog returns.
      Game = Model.SaveAndPlay(View);
      if (Game) Window->End(0);
      break;
    case KESTRUNE_HOMEPAGE:
      platform::ShellOpen(kHomepage, "", true);
      break;
    case KESTRUNE_CLOSE:  // the button, Esc and the close box
      Leave();
      break;
    default:
      RunModelCommand(id);
      break;
  }
}

void MainDialog::ApplyTypedDirectory() {
  // The pause timer, lost focus and Enter can each apply the typed path. The first of them clears
  // the flag, so the path reaches the model only once.
  if (!TypingPending) return;
  TypingPending = false;
  Model.ModsDirectoryChanged(View, Window->Text(KESTRUNE_MODS_DIRECTORY), true);
}

void MainDialog::TimerElapsed(platform::DialogWindow& window, int id) {
  if (id != KESTRUNE_MODS_DIRECTORY) return;
  Using using_(Window, window);
  Read();
  ApplyTypedDirectory();
  Draw();
  StartUpdateCheck();
}

void MainDialog::Leave() {
  // Cancel keeps the dialog. Yes saves, and stays if the save fails. No ends without saving.
  if (Model.HasUnsavedChanges(View)) {
    const platform::Answer answer = Window->AskYesNoCancel("Kestrune", kSaveChangesQuestion);
    if (answer == platform::Answer::Cancel) return;
    if (answer == platform::Answer::Yes && !Model.SaveAll(View)) return;  // told; stays
  }
  Window->End(0);
}

void MainDialog::RunModelCommand(int id) {
  switch (id) {
    case KESTRUNE_REFRESH:
      return Model.LoadModsList(View);
    case KESTRUNE_RESTORE_SAVE:
      return Model.RestoreSaveFile(View);
    case KESTRUNE_ABOUT:
      return Model.ShowModInfo(View);
    case KESTRUNE_ENABLE_MODS:
      return Model.EnableModsClicked(View);
    case KESTRUNE_SAVE_REDIRECTION:
      return Model.SaveRedirectionClicked(View);
    case KESTRUNE_RENDERER:
      return Model.RendererClicked(View);
    case KESTRUNE_RING_CAP:
      return Model.RingCapClicked(View);
    case KESTRUNE_SCAN_EXE:
      return Model.ScanExeClicked(View);
    case KESTRUNE_CREATE_ALTERNATE:
      return Model.CreateAlternateExe(View);
    case KESTRUNE_RENDERER_HELP:
      return Model.ShowRendererHelp();
    case KESTRUNE_INSTALL:
      return Model.InstallUninstall(View);
    case KESTRUNE_SAVE:
      // The save's result is not needed here; the model reports a failure itself, and the dialog
      // stays either way.
      Model.SaveAll(View);
      return;
    default:
      return;
  }
}

void MainDialog::StartUpdateCheck() {
  // Once for each load of the list, while "Check for Updates" is ticked: at the load, or as soon
  // as the box is ticked.
  if (!View.CheckUpdates || Model.Generation() == CheckedGeneration) return;
  // The generation is recorded before the jobs are asked for, so a load with nothing to check is
  // not asked again at every later command.
  CheckedGeneration = Model.Generation();
  std::vector<CheckJob> jobs = Model.UpdateCheckJobs(View);
  if (jobs.empty()) return;
  // The worker has copies of what it needs; its results come back through the mailbox, which
  // drops them once the dialog is gone, and the model drops them after a reload.
  const unsigned generation = CheckedGeneration;
  boost::thread([this, jobs = std::move(jobs), generation, mailbox = Window->Mailbox()] {
    try {
      SystemTransfers transfers;
      // never is the checks' stop flag, so the checks run to their end even after the dialog has
      // closed.
      const std::atomic<bool> never{false};
      CheckAllModsForUpdates(
          jobs, transfers,
          [&](const CheckResult& result) {
            mailbox->Post([this, generation, result](platform::DialogWindow& window) {
              Using using_(Window, window);
              Read();  // the ticks the player gave meanwhile are drawn again as they are
              Model.CheckResultArrived(View, generation, result);
              Draw();
            });
          },
          never);
    } catch (...) {  // the mods not checked yet stay at "Check", as when a server is down
    }
  }).detach();
}

void MainDialog::DownloadUpdate() {
  SystemTransfers transfers;
  // The check runs on the dialog's thread, with a transfer that has no stop flag. No job means the
  // downloader never opens.
  const std::optional<UpdateJob> job = Model.CheckModUpdate(View, transfers, {});
  if (!job) return;
  auto run = std::make_shared<UpdateRun>();
  auto display = std::make_shared<DownloaderDisplay>();
  // Taken now, so an outcome that arrives after a reload carries the older generation.
  const unsigned generation = Model.Generation();
  boost::thread([this, run, display, job = *job, generation, mailbox = Window->Mailbox()] {
    try {
      // This transfer gives up once Close in the downloader sets UpdateStopRequested.
      SystemTransfers transfers(&run->UpdateStopRequested);
      const UpdateOutcome outcome = run->DownloadUpdateFiles(job, transfers, *display);
      // The nudge lets the downloader see that the run has finished and end itself. The outcome
      // then goes to the main window.
      display->Nudge();
      mailbox->Post([this, generation, job, outcome](platform::DialogWindow& window) {
        Using using_(Window, window);
        Model.UpdateEnded(View, generation, job, outcome);
        Draw();
      });
    } catch (...) {  // nothing more can be told: the downloader ends at its next message
    }
  }).detach();
  // The worker may post before the downloader is open. Those calls wait in the display until the
  // downloader's Initialise attaches it.
  DownloaderDialog downloader(run, display);
  Window->RunOwnedDialog(KESTRUNE_DOWNLOADER, downloader);
  // From here on, the worker's display calls are dropped, and a message the worker still waits for
  // returns at once.
  display->Detach();
}

void MainDialog::ChooseModsDatabase() {
  Model.BeforeChoosingModsDatabase();
  const auto [folder, file] = Model.ModsDatabasePlace();
  const std::optional<std::string> chosen =
      Window->ChooseSaveFile({.Title = "Choose or create the INI in your Mods folder...",
                              .FileName = file,
                              .Folder = folder,
                              .FilterName = "INI Configuration File(.ini)",
                              .FilterMask = "*.ini"});
  // The model receives the choice even when the chooser returned nothing.
  Model.ModsDatabaseChosen(View, chosen);
}

void MainDialog::UpDown(platform::DialogWindow& window, int, int change) {
  Using using_(Window, window);
  Read();
  Model.UpDown(View, change);
  Draw();
}

void MainDialog::ListKeyPressed(platform::DialogWindow& window, int, platform::ListKey key) {
  Using using_(Window, window);
  Read();
  // With no mods, last is -1. Up from the first row asks the model for -1, and Down from the last
  // row for one past the end; the model gets these as they are.
  const int mark = View.SelectionMark, last = static_cast<int>(Model.ModList().size()) - 1;
  switch (key) {
    case platform::ListKey::Up:
      Model.MoveModTo(View, mark, mark - 1);
      break;
    case platform::ListKey::Down:
      Model.MoveModTo(View, mark, mark + 1);
      break;
    case platform::ListKey::Home:
      Model.MoveModTo(View, mark, 0);
      break;
    case platform::ListKey::End:
      Model.MoveModTo(View, mark, last);
      break;
  }
  Draw();
}

void MainDialog::ListRowDragged(platform::DialogWindow& window, int, int from, int to) {
  Using using_(Window, window);
  Read();
  // Dropped on the greyed rows after the mods: after the last mod.
  Model.MoveModTo(View, from, std::min(to, static_cast<int>(Model.ModList().size()) - 1));
  Draw();
}

void MainDialog::ListMenuAsked(platform::DialogWindow& window, int id, int row) {
  Using using_(Window, window);
  Read();
  const int last = static_cast<int>(Model.ModList().size()) - 1;
  // Ids start at 1 because 0 marks the separators.
  enum { kMoveToTop = 1, kMoveToBottom, kOpenFolder, kFix, kConflicts };
  // This is checked before the bounds, so a row the model can fix gets this shorter menu wherever
  // it lies.
  if (const std::optional<std::string> fix = Model.FixOfRow(row)) {
    const int chosen = window.ShowListMenu(
        id, row, {{kFix, *fix, true}, {0, "", true}, {kOpenFolder, "&Open mod folder", true}});
    if (chosen == kFix) Model.FixInstallMistake(View, row);
    if (chosen == kOpenFolder) platform::ShellOpen(Model.FolderOfRow(row), "", true);
    Draw();
    return;
  }
  // A click beyond the mods, or on no row at all, opens no menu.
  if (row < 0 || row > last) return;
  const int chosen = window.ShowListMenu(id, row,
                                         {{kMoveToTop, "Move to &top", row > 0},
                                          {kMoveToBottom, "Move to &bottom", row < last},
                                          {0, "", true},
                                          {kConflicts, "Show &conflicts\u2026", true},
                                          {kOpenFolder, "&Open mod folder", true}});
  // The clicked row becomes the selection whatever is chosen, so both the moves and the next Draw
  // follow it.
  View.SelectionMark = row;
  if (chosen == kMoveToTop) Model.MoveModTo(View, row, 0);
  if (chosen == kMoveToBottom) Model.MoveModTo(View, row, last);
  if (chosen == kOpenFolder) platform::ShellOpen(Model.FolderOfRow(row), "", true);
  if (chosen == kConflicts) ShowConflicts(row);
  Draw();
}

void MainDialog::ShowConflicts(int row) {
  std::optional<ConflictsJob> job = Model.ConflictsJobOf(View, row);
  if (!job) return;
  ConflictsDialog dialog(std::move(*job), Model.ModList()[row].title);
  // The dialog ends before this returns. ConflictsDialog's destructor then sets its flag, and the
  // worker stops at its next step.
  Window->RunOwnedDialog(KESTRUNE_CONFLICTS, dialog);
}

std::string MainDialog::ListRowTip(platform::DialogWindow&, int, int row) {
  return Model.RowTip(row);
}

void MainDialog::BeforeMessage(platform::DialogWindow& window) {
  Using using_(Window, window);
  // Before each message, only the selection and the buttons that depend on it are refreshed, not a
  // full Read and Draw.
  View.SelectionMark = window.ListSelectionMark(KESTRUNE_MODS_LIST);
  Model.SelectionCheck(View);
  DrawSelectionButtons();
}

void MainDialog::Failed(platform::DialogWindow& window, const std::string& what) {
  Using using_(Window, window);
  window.ShowMessage("Kestrune", CommandFailedText(what), platform::MessageKind::Error);
  Draw();  // what the model holds now
}

void MainDialog::Read() {
  const std::vector<bool> ticks = Window->ListChecks(KESTRUNE_MODS_LIST);
  for (size_t i = 0; i < View.Rows.size() && i < ticks.size(); ++i) View.Rows[i].Ticked = ticks[i];
  // DrawnRows takes the player's ticks too, so DrawChangedRows sends only the rows the model
  // itself changed.
  for (size_t i = 0; i < DrawnRows.size() && i < ticks.size(); ++i) DrawnRows[i].Ticked = ticks[i];
  View.SelectionMark = Window->ListSelectionMark(KESTRUNE_MODS_LIST);
  View.BottomToTop = Window->Checked(KESTRUNE_BOTTOM_TO_TOP);
  View.CheckUpdates = Window->Checked(KESTRUNE_CHECK_UPDATES);
  View.EnableMods = Window->Checked(KESTRUNE_ENABLE_MODS);
  View.SaveRedirection = Window->Checked(KESTRUNE_SAVE_REDIRECTION);
  View.ScanExe = Window->Checked(KESTRUNE_SCAN_EXE);
  View.Renderer = Window->Checked(KESTRUNE_RENDERER);
  View.RingCap = Window->Checked(KESTRUNE_RING_CAP);
  // The widths the player gave the mods' columns (not those of the line that says there are none).
  if (ListDrawn && !DrawnRows.empty()) {
    const std::vector<int> widths = Window->ListColumnWidths(KESTRUNE_MODS_LIST);
    if (widths.size() == std::size(kModColumnHeaders)) View.ColumnWidths = widths;
  }
}

void MainDialog::Draw() {
  platform::DialogWindow& window = *Window;
  // While a typed path waits, the box keeps what the player typed.
  if (!TypingPending && window.Text(KESTRUNE_MODS_DIRECTORY) != View.ModsDirectory)
    window.SetText(KESTRUNE_MODS_DIRECTORY, View.ModsDirectory);
  // A false from DrawChangedRows means nothing can be patched in place: the list has never been
  // drawn, or the rows were empty, or their count changed.
  const bool drawnAnew = !DrawChangedRows();
  if (drawnAnew) {
    if (View.Rows.empty()) {
      // The placeholder is one wide column holding kNoModsText. Read skips its widths because
      // DrawnRows is then empty.
      window.SetList(KESTRUNE_MODS_LIST, {{"", 400}}, {{{kNoModsText}, false}}, false);
    } else {
      std::vector<platform::ListRow> rows;
      for (const ModRow& row : View.Rows) rows.push_back(ListRowOf(row));
      window.SetList(KESTRUNE_MODS_LIST, ModColumns(View.ColumnWidths), rows, true);
    }
    ListDrawn = true;
  }
  // The selection follows a mod moved; otherwise the list stays scrolled where the player left it.
  if (!View.Rows.empty() && View.SelectionMark >= 0 &&
      (drawnAnew || window.ListSelectionMark(KESTRUNE_MODS_LIST) != View.SelectionMark))
    window.SetListSelectionMark(KESTRUNE_MODS_LIST, View.SelectionMark, true);
  // This records what the window now shows, which is the base for the next comparison in
  // DrawChangedRows.
  DrawnRows = View.Rows;
  window.SetChecked(KESTRUNE_BOTTOM_TO_TOP, View.BottomToTop);
  window.SetChecked(KESTRUNE_TOP_TO_BOTTOM, !View.BottomToTop);
  window.SetChecked(KESTRUNE_CHECK_UPDATES, View.CheckUpdates);
  window.SetChecked(KESTRUNE_ENABLE_MODS, View.EnableMods);
  window.SetChecked(KESTRUNE_SAVE_REDIRECTION, View.SaveRedirection);
  window.SetChecked(KESTRUNE_SCAN_EXE, View.ScanExe);
  window.SetChecked(KESTRUNE_RENDERER, View.Renderer);
  window.SetChecked(KESTRUNE_RING_CAP, View.RingCap);
  window.Enable(KESTRUNE_SAVE_REDIRECTION, View.SaveRedirectionEnabled);
  for (int id : {KESTRUNE_RING_CAP, KESTRUNE_CREATE_ALTERNATE, KESTRUNE_RENDERER_STATUS})
    window.Enable(id, View.RendererOptionsEnabled);
  window.Enable(KESTRUNE_SAVE_AND_PLAY, View.SaveAndPlayEnabled);
  window.SetText(KESTRUNE_PATCH_STATUS, View.PatchStatus);
  window.SetText(KESTRUNE_RENDERER_STATUS, View.RendererStatus);
  DrawSelectionButtons();
}

bool MainDialog::DrawChangedRows() {
  const std::vector<ModRow>& rows = View.Rows;
  // The list can be patched only when it already shows mods and the number of rows is unchanged.
  if (!ListDrawn || DrawnRows.empty() || rows.size() != DrawnRows.size()) return false;
  // The run of rows that differ, from the first to the last.
  size_t first = 0, end = rows.size();
  while (first < end && rows[first] == DrawnRows[first]) ++first;
  while (end > first && rows[end - 1] == DrawnRows[end - 1]) --end;
  // Example: with six rows of which rows 2 and 4 differ, first ends at 2 and end at 5. Rows 2 to 4
  // are sent, starting at position 2. When no row differs, nothing is sent, and the list still
  // counts as drawn.
  if (first == end) return true;
  std::vector<platform::ListRow> changed;
  for (size_t row = first; row < end; ++row) changed.push_back(ListRowOf(rows[row]));
  Window->SetListRows(KESTRUNE_MODS_LIST, static_cast<int>(first), changed);
  return true;
}

void MainDialog::DrawSelectionButtons() {
  // A button is enabled or disabled only when its state differs from the one last drawn. This
  // matters because BeforeMessage calls this before every message.
  if (View.RestoreSaveEnabled != DrawnRestoreSave)
    Window->Enable(KESTRUNE_RESTORE_SAVE, DrawnRestoreSave = View.RestoreSaveEnabled);
  if (View.DownloadUpdateEnabled != DrawnDownloadUpdate)
    Window->Enable(KESTRUNE_DOWNLOAD_UPDATE, DrawnDownloadUpdate = View.DownloadUpdateEnabled);
}

}  // namespace kestrune
