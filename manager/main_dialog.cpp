/*
 * Connects the platform dialog window to KestruneModel through a DialogView of plain values. Each
 * window callback puts the window in Window for as long as it runs, copies the controls into View
 * with Read, lets the model act on View, and then shows View again with Draw. Draw rebuilds the
 * mods list only the first time and when View.ListVersion has changed, and it sets the two
 * selection buttons only when their wanted state differs from the one last drawn. The model
 * reaches the window back only through Show and OpenAddress.
 */
#include "manager/main_dialog.h"

#include <vector>

#include "manager/kestrune_ids.h"

namespace kestrune {
namespace {

// The manager's homepage: "Download the latest Kestrune".
constexpr const char* kHomepage = "https://varnlode.example/kestrune";

// Column titles and widths in the order of ModRow::Texts.
const std::vector<platform::ListColumn> kModColumns = {
    {"Name", 154}, {"V", 43}, {"Author", 99}, {"Save", 38}, {"Updated", 53}};

// Information maps to Information through the final return.
platform::MessageKind KindOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Question:
      return platform::MessageKind::Question;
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
  // Slot refers to MainDialog's Window. Setting it here and clearing it in the destructor limits
  // Window to one callback; outside a callback Window is null.
  Using(platform::DialogWindow*& slot, platform::DialogWindow& window) : Slot(slot) {
    Slot = &window;
  }
  ~Using() { Slot = nullptr; }

 private:
  platform::DialogWindow*& Slot;
};

}  // namespace

MainDialog::MainDialog(const std::string& startDirectory) : Model(*this, startDirectory) {}

bool MainDialog::Show(MessageKind kind, const std::string& text) {
  // With no window, as outside a callback, nothing is shown and the result is false, which a
  // question treats as no.
  return Window && Window->ShowMessage("Kestrune", text, KindOf(kind));
}

void MainDialog::OpenAddress(const std::string& address) { platform::ShellOpen(address, "", true); }

void MainDialog::Initialise(platform::DialogWindow& window) {
  // Window has to be set before Model.Initialise, because the model may show messages while it
  // runs.
  Using using_(Window, window);
  window.SetIcon(KESTRUNE_ICON);
  // When the model cannot start, the dialog ends before anything is drawn.
  if (!Model.Initialise(View)) {
    window.End(0);
    return;
  }
  Draw();
}

void MainDialog::Command(platform::DialogWindow& window, int id, platform::ControlEvent event) {
  Using using_(Window, window);
  // Read comes before the command, so the model sees the player's latest ticks and checks.
  Read();
  RunCommand(id, event);
  Draw();
}

void MainDialog::RunCommand(int id, platform::ControlEvent event) {
  // Text changes are acted on only for the mods directory box; every other text change is ignored,
  // and the command switch is not reached.
  if (event == platform::ControlEvent::TextChanged) {
    if (id == KESTRUNE_MODS_DIRECTORY)
      Model.ModsDirectoryChanged(View, Window->Text(KESTRUNE_MODS_DIRECTORY));
    return;
  }
  switch (id) {
    case KESTRUNE_CHOOSE_DATABASE:
      ChooseModsDatabase();
      break;
    case KESTRUNE_REFRESH:
      Model.LoadModsList(View);
      break;
    case KESTRUNE_RESTORE_SAVE:
      Model.RestoreSaveFile(View);
      break;
    case KESTRUNE_ABOUT:
      Model.ShowModInfo(View);
      break;
    case KESTRUNE_ENABLE_MODS:
      Model.EnableModsClicked(View);
      break;
    case KESTRUNE_SAVE_REDIRECTION:
      Model.SaveRedirectionClicked(View);
      break;
    case KESTRUNE_RENDERER:
      Model.RendererClicked(View);
      break;
    case KESTRUNE_RING_CAP:
      Model.RingCapClicked(View);
      break;
    case KESTRUNE_CREATE_ALTERNATE:
      Model.CreateAlternateExe(View);
      break;
    case KESTRUNE_RENDERER_HELP:
      Model.ShowRendererHelp();
      break;
    case KESTRUNE_INSTALL:
      Model.InstallUninstall(View);
      break;
    case KESTRUNE_SAVE:
      Model.SaveAll(View);
      break;
    case KESTRUNE_SAVE_AND_PLAY:
      // Game holds the executable the model chose to start, and the dialog ends only when there is
      // one.
      Game = Model.SaveAndPlay(View);
      if (Game) Window->End(0);
      break;
    case KESTRUNE_HOMEPAGE:
      platform::ShellOpen(kHomepage, "", true);
      break;
    case KESTRUNE_CLOSE:
      Window->End(0);  // nothing is saved
      break;
    default:
      break;
  }
}

void MainDialog::ChooseModsDatabase() {
  // The model may show its first-time hint before the file dialog opens.
  Model.BeforeChoosingModsDatabase();
  const std::optional<std::string> chosen =
      Window->ChooseSaveFile({.Title = "Choose or create the INI in your Mods folder...",
                              .FileName = "modsDB.ini",
                              .FilterName = "INI Configuration File(.ini)",
                              .FilterMask = "*.ini"});
  // The model is also called on cancel, with an empty optional, so it can restore the current
  // directory either way.
  Model.ModsDatabaseChosen(View, chosen);
}

void MainDialog::UpDown(platform::DialogWindow& window, int, int change) {
  Using using_(Window, window);
  Read();
  Model.UpDown(View, change);
  Draw();
}

// Only the selection mark is read and only the selection buttons are drawn, not the whole dialog.
void MainDialog::BeforeMessage(platform::DialogWindow& window) {
  Using using_(Window, window);
  View.SelectionMark = window.ListSelectionMark(KESTRUNE_MODS_LIST);
  Model.SelectionCheck(View);
  DrawSelectionButtons();
}

void MainDialog::Read() {
  const std::vector<bool> ticks = Window->ListChecks(KESTRUNE_MODS_LIST);
  // Only the rows present in both View and the list are copied, so a list showing kNoModsText
  // alone, with no Rows, changes nothing.
  for (size_t i = 0; i < View.Rows.size() && i < ticks.size(); ++i) View.Rows[i].Ticked = ticks[i];
  View.SelectionMark = Window->ListSelectionMark(KESTRUNE_MODS_LIST);
  View.BottomToTop = Window->Checked(KESTRUNE_BOTTOM_TO_TOP);
  View.CheckUpdates = Window->Checked(KESTRUNE_CHECK_UPDATES);
  View.EnableMods = Window->Checked(KESTRUNE_ENABLE_MODS);
  View.SaveRedirection = Window->Checked(KESTRUNE_SAVE_REDIRECTION);
  View.ScanExe = Window->Checked(KESTRUNE_SCAN_EXE);
  View.Renderer = Window->Checked(KESTRUNE_RENDERER);
  View.RingCap = Window->Checked(KESTRUNE_RING_CAP);
}

void MainDialog::Draw() {
  platform::DialogWindow& window = *Window;
  // The box is set only when its text differs, so while the player types in it, it is not set back
  // to text it already holds.
  if (window.Text(KESTRUNE_MODS_DIRECTORY) != View.ModsDirectory)
    window.SetText(KESTRUNE_MODS_DIRECTORY, View.ModsDirectory);
  if (!ListDrawn || View.ListVersion != DrawnListVersion) {
    if (View.Rows.empty()) {
      // An empty list is shown as one 400-wide column holding the no-mods text in one unticked
      // row.
      window.SetList(KESTRUNE_MODS_LIST, {{"", 400}}, {{{kNoModsText}, false}}, false);
    } else {
      std::vector<platform::ListRow> rows;
      for (const ModRow& row : View.Rows)
        rows.push_back({{row.Texts.begin(), row.Texts.end()}, row.Ticked});
      window.SetList(KESTRUNE_MODS_LIST, kModColumns, rows, true);
      // The selection is drawn again only when there is one, since rebuilding the list discards
      // it.
      if (View.SelectionMark >= 0)
        window.SetListSelectionMark(KESTRUNE_MODS_LIST, View.SelectionMark, true);
    }
    ListDrawn = true;
    DrawnListVersion = View.ListVersion;
  }
  window.SetChecked(KESTRUNE_BOTTOM_TO_TOP, View.BottomToTop);
  // The two order buttons are set from one value, as opposites.
  window.SetChecked(KESTRUNE_TOP_TO_BOTTOM, !View.BottomToTop);
  window.SetChecked(KESTRUNE_CHECK_UPDATES, View.CheckUpdates);
  window.SetChecked(KESTRUNE_ENABLE_MODS, View.EnableMods);
  window.SetChecked(KESTRUNE_SAVE_REDIRECTION, View.SaveRedirection);
  window.SetChecked(KESTRUNE_SCAN_EXE, View.ScanExe);
  window.SetChecked(KESTRUNE_RENDERER, View.Renderer);
  window.SetChecked(KESTRUNE_RING_CAP, View.RingCap);
  window.Enable(KESTRUNE_SAVE_REDIRECTION, View.SaveRedirectionEnabled);
  // These three controls share one enabled state with the renderer options.
  for (int id : {KESTRUNE_RING_CAP, KESTRUNE_CREATE_ALTERNATE, KESTRUNE_RENDERER_STATUS})
    window.Enable(id, View.RendererOptionsEnabled);
  window.Enable(KESTRUNE_SAVE_AND_PLAY, View.SaveAndPlayEnabled);
  window.SetText(KESTRUNE_PATCH_STATUS, View.PatchStatus);
  window.SetText(KESTRUNE_RENDERER_STATUS, View.RendererStatus);
  DrawSelectionButtons();
}

void MainDialog::DrawSelectionButtons() {
  // The assignment inside the call records what was drawn, so the next call skips the window when
  // nothing changed.
  if (View.RestoreSaveEnabled != DrawnRestoreSave)
    Window->Enable(KESTRUNE_RESTORE_SAVE, DrawnRestoreSave = View.RestoreSaveEnabled);
  if (View.DownloadUpdateEnabled != DrawnDownloadUpdate)
    Window->Enable(KESTRUNE_DOWNLOAD_UPDATE, DrawnDownloadUpdate = View.DownloadUpdateEnabled);
}

}  // namespace kestrune
