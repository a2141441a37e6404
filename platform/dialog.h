#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Modal dialogs made from the program's resources, and the shell's "open". Windows only: the
// manager's dialog layer drives its controls through these, and holds no window itself.
namespace platform {

enum class MessageKind {
  Information,  // an OK button, no icon
  Question,     // Yes and No
  Caution,      // Yes and No, with No as the default button
  Error,        // an OK button and the error icon
};

struct ListColumn {
  std::string Header;
  // In pixels at the classic scale of the dialog font (MS Shell Dlg 8 at 96 dots an inch: 6
  // pixels to 4 dialog units); a larger font or resolution widens the column alike.
  int Width = 0;
};

struct ListRow {
  std::vector<std::string> Texts;  // one per column
  bool Checked = false;
  bool Dimmed = false;  // drawn in the greyed text colour, without a check box
};

// The answer to a question with Yes, No and Cancel.
enum class Answer { Yes, No, Cancel };

// An entry of a shortcut menu.
struct MenuItem {
  int Id = 0;  // what ShowListMenu returns when it is chosen; 0 draws a separator
  std::string Text;
  bool Enabled = true;
};

// How a control follows the dialog when the player resizes it: each of its edges stays where it
// is or moves as far as the dialog's right edge (left and right) or bottom edge (top and bottom).
struct ControlAnchor {
  int Id = 0;
  bool Left = false, Top = false, Right = false, Bottom = false;
};

// The keys a list view passes on to the handler when they are pressed with Alt.
enum class ListKey { Up, Down, Home, End };

// The save-file dialog's question.
struct SaveFileQuestion {
  std::string Title;
  std::string FileName;    // the name filled in at first
  std::string Folder;      // the folder shown at first (none: the system's choice)
  std::string FilterName;  // e.g. "INI Configuration File(.ini)"
  std::string FilterMask;  // e.g. "*.ini"
};

class DialogWindow;
class DialogHandler;

// Carries calls from other threads over to a dialog's thread, where they run in order with the
// dialog's controls. Once the dialog has ended, calls are dropped (destroyed unrun), so a worker
// may keep its mailbox longer than the dialog lives.
class DialogMailbox {
 public:
  virtual ~DialogMailbox() = default;
  virtual void Post(std::function<void(DialogWindow&)> call) = 0;
};

// The running dialog's controls, by their identifiers, as a handler sees them. Valid only during
// the handler's calls, on the dialog's thread.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual std::string Text(int id) = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  // A check box's or radio button's state.
  virtual bool Checked(int id) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual void SetIcon(int resource) = 0;
  // The dialog's caption.
  virtual void SetCaption(const std::string& text) = 0;
  // The tooltip a control shows while the pointer rests on it.
  virtual void SetToolTip(int id, const std::string& text) = 0;

  // A list view in report view: columns and rows replace what it showed (check boxes shown or
  // not); the rows' ticks and the selection mark as the player left them.
  virtual void SetList(int id, const std::vector<ListColumn>& columns,
                       const std::vector<ListRow>& rows, bool checkBoxes) = 0;
  // Rows of a list view from `first` on shown as these, in place (the others, the columns, the
  // scroll position and the selection as they were).
  virtual void SetListRows(int id, int first, const std::vector<ListRow>& rows) = 0;
  virtual std::vector<bool> ListChecks(int id) = 0;
  // The columns' widths as the player left them, at the scale of ListColumn::Width.
  virtual std::vector<int> ListColumnWidths(int id) = 0;
  // Each column as wide as its widest cell or its header, but no wider than the list.
  virtual void FitListColumns(int id) = 0;
  virtual int ListSelectionMark(int id) = 0;
  // Sets the selection mark; with select, also selects and focuses the row.
  virtual void SetListSelectionMark(int id, int row, bool select) = 0;
  // A progress bar's position, 0 to 100.
  virtual void SetProgress(int id, int percent) = 0;
  // A shortcut menu for a row of a list view: at the mouse pointer when the mouse asked for it
  // over the list, else under the row. The chosen item's Id, or 0 when none was chosen.
  virtual int ShowListMenu(int id, int row, const std::vector<MenuItem>& items) = 0;

  // A message box owned by the dialog; true when a question was answered Yes.
  virtual bool ShowMessage(const std::string& caption, const std::string& text,
                           MessageKind kind) = 0;
  // A question with Yes, No and Cancel in a message box owned by the dialog (Esc: Cancel).
  virtual Answer AskYesNoCancel(const std::string& caption, const std::string& text) = 0;
  // The system's save-file dialog; the chosen full path, or nothing when cancelled. It may change
  // the current directory.
  virtual std::optional<std::string> ChooseSaveFile(const SaveFileQuestion& question) = 0;
  // Lets the player resize and maximise the dialog, never below its size now; the anchored
  // controls follow, the others stay where they are.
  virtual void MakeResizable(const std::vector<ControlAnchor>& anchors) = 0;
  // The control that has the keyboard focus; 0 when none of the dialog's has.
  virtual int FocusedControl() = 0;
  // Calls the handler's TimerElapsed with the identifier once, after the time; starting a timer
  // that runs already starts it again.
  virtual void StartTimer(int id, int milliseconds) = 0;
  // Ends the dialog with this result once the handler returns.
  virtual void End(int result) = 0;
  // The dialog's mailbox, for other threads.
  virtual std::shared_ptr<DialogMailbox> Mailbox() = 0;
  // Shows another dialog resource modally, owned by this one; returns its result.
  virtual int RunOwnedDialog(int resource, DialogHandler& handler) = 0;
};

enum class ControlEvent { Clicked, TextChanged, FocusLost };

// What a dialog does; every call comes on the dialog's thread.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  virtual void Initialise(DialogWindow& window) = 0;
  virtual void Command(DialogWindow& window, int id, ControlEvent event) = 0;
  // An up-down control's arrow: a negative or positive change of its position.
  virtual void UpDown(DialogWindow& window, int id, int change) = 0;
  // A key pressed with Alt in a list view.
  virtual void ListKeyPressed(DialogWindow&, int /*id*/, ListKey) {}
  // A row of a list view dragged to another row (the last one when dropped below the rows).
  virtual void ListRowDragged(DialogWindow&, int /*id*/, int /*from*/, int /*to*/) {}
  // The shortcut menu asked for on a list view (right button, the menu key or Shift+F10): the
  // row it is for, or -1 for none.
  virtual void ListMenuAsked(DialogWindow&, int /*id*/, int /*row*/) {}
  // A timer started with StartTimer ran out.
  virtual void TimerElapsed(DialogWindow&, int /*id*/) {}
  // The tooltip of a list view's row, while the pointer rests on it; none when empty.
  virtual std::string ListRowTip(DialogWindow&, int /*id*/, int /*row*/) { return {}; }
  // Before each message the dialog gets, once it is initialised.
  virtual void BeforeMessage(DialogWindow& window) = 0;
  // One of the calls above ended in an exception, which stops here (it cannot pass through the
  // system's dialog code): the handler says so, and the dialog goes on. An exception from this
  // call is dropped.
  virtual void Failed(DialogWindow& window, const std::string& what) = 0;
};

// Shows the program's dialog resource modally (with the list view and up-down controls ready)
// and returns its result.
int RunModalDialog(int resource, DialogHandler& handler);

// Opens a program, file or address with the shell's "open" verb, without parameters, in the
// folder (none: the current one), shown normally or hidden. The result is not looked at.
void ShellOpen(const std::string& target, const std::string& folder, bool shown);

}  // namespace platform
