#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manager/model/dialog_view.h"
#include "manager/model/kestrune_model.h"
#include "manager/mods/messenger.h"
#include "platform/dialog.h"

namespace kestrune {

// The main dialog's thin layer: before each command it copies what the player changed into the
// model's view, runs the model's command, and shows the view again. Its messages are message
// boxes with the caption "Kestrune", owned by the dialog.
class MainDialog : public platform::DialogHandler, private Messenger {
 public:
  explicit MainDialog(const std::string& startDirectory);

  // The executable that Save and Play asked for, to be started once the dialog has ended.
  const std::optional<std::string>& GameToStart() const { return Game; }

  void Initialise(platform::DialogWindow& window) override;
  void Command(platform::DialogWindow& window, int id, platform::ControlEvent event) override;
  void UpDown(platform::DialogWindow& window, int id, int change) override;
  void ListKeyPressed(platform::DialogWindow& window, int id, platform::ListKey key) override;
  void ListRowDragged(platform::DialogWindow& window, int id, int from, int to) override;
  void ListMenuAsked(platform::DialogWindow& window, int id, int row) override;
  std::string ListRowTip(platform::DialogWindow& window, int id, int row) override;
  void TimerElapsed(platform::DialogWindow& window, int id) override;
  void BeforeMessage(platform::DialogWindow& window) override;
  void Failed(platform::DialogWindow& window, const std::string& what) override;

 private:
  bool Show(MessageKind kind, const std::string& text) override;
  void OpenAddress(const std::string& address) override;
  // The dialog's own commands; the others are the model's.
  void RunCommand(int id, platform::ControlEvent event);
  void RunModelCommand(int id);
  // Loads the list of the path typed in the box, when typing is waiting for that.
  void ApplyTypedDirectory();
  // Ends the dialog; with unsaved changes, after asking whether to save them (or to stay).
  void Leave();
  void ChooseModsDatabase();
  // "Show conflicts…" of a mod's row: the conflicts dialog, over this one.
  void ShowConflicts(int row);
  // The player's changes into the view, and the view onto the controls.
  void Read();
  void Draw();
  // Draws, in place, the rows that differ from those drawn (a mod moved, an update check's
  // result, ticks reloaded); false when the list has to be drawn anew (no list drawn yet, or
  // another number of rows).
  bool DrawChangedRows();
  void DrawSelectionButtons();
  // Starts the background check after each load of the list, while "Check for Updates" is ticked.
  void StartUpdateCheck();
  void DownloadUpdate();

  KestruneModel Model;
  DialogView View;
  platform::DialogWindow* Window = nullptr;  // during a call
  std::vector<ModRow> DrawnRows;
  unsigned CheckedGeneration = 0;
  bool ListDrawn = false;
  bool DrawnRestoreSave = true, DrawnDownloadUpdate = true;
  std::optional<std::string> Game;
  bool TypingPending = false;  // the box holds a path typed since the list was loaded
};

}  // namespace kestrune
