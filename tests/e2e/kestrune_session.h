#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// One message box the program showed, and how the player answered it.
struct ShownMessage {
  std::string Text;
  bool Question = false;     // Yes and No buttons
  bool NoByDefault = false;  // No is the default button
  bool ErrorIcon = false;
  bool OwnedByDialog = false;  // owned by the main dialog (not by nothing, or the desktop)
  std::string OwnerCaption;    // the caption of the window that owns it
};

// How a player answers a question: Yes (true), No (false), or Cancel.
struct Reply {
  Reply(bool yes) : Button(yes ? IDYES : IDNO) {}  // NOLINT: a bool is an answer
  static Reply Cancel() {
    Reply reply(false);
    reply.Button = IDCANCEL;
    return reply;
  }
  int Button;
};

// Kestrune.exe running in a game folder, driven as a player drives it: its main dialog found by
// its caption, buttons clicked, list rows and boxes ticked, the up-down arrows pressed, and each
// message box read and answered. Every call waits until the program has done what it was asked.
class KestruneSession {
 public:
  // Starts the program (by default the one built beside the test) in the folder, with a command
  // line or none, and waits for its dialog (none is expected with a command line).
  KestruneSession(const std::filesystem::path& folder, const std::string& commandLine = "",
                  const std::filesystem::path& program = {});
  KestruneSession(const KestruneSession&) = delete;
  KestruneSession& operator=(const KestruneSession&) = delete;
  ~KestruneSession();

  // Whether the main dialog is there; its window.
  bool HasDialog() const { return Dialog != nullptr; }
  HWND MainWindow() const { return Dialog; }
  // A control's place in the dialog's client area.
  RECT ControlRect(int id) const;
  // The messages shown while it started (before the dialog, or instead of it).
  std::vector<ShownMessage> StartMessages;

  // Clicks the control (a button, a check box, a radio button); answers the message boxes that
  // follow with the answers in order (true: Yes; an OK box takes none) and returns them.
  std::vector<ShownMessage> Click(int id, std::vector<Reply> answers = {});
  // Clicks a button that opens the save-file dialog of this title, and answers it with the path
  // (typed into its file name box and confirmed), answering message boxes before and after it.
  std::vector<ShownMessage> ClickAndChooseFile(int id, const std::string& title,
                                               const std::string& path);
  // Clicks a button that opens another dialog of this caption; while it is open, whileOpen is
  // called with it again and again (to read it and press its buttons). Message boxes are
  // answered as by Click.
  std::vector<ShownMessage> ClickWithDialog(int id, std::vector<Reply> answers,
                                            const std::string& caption,
                                            const std::function<void(HWND)>& whileOpen);
  // A control's text in any dialog of the program; pressing a button of it.
  static std::string TextIn(HWND dialog, int id);
  static void Press(HWND dialog, int id);
  // Presses the up-down control's upper or lower arrow.
  void PressArrow(int id, bool up);

  std::string Text(int id) const;
  bool Checked(int id) const;
  bool Enabled(int id) const;

  // The list view's rows: each cell's text, whether it has a check box (a greyed row has none),
  // and whether the box is ticked.
  struct Row {
    std::vector<std::string> Cells;
    bool Box = false;
    bool Ticked = false;
  };
  std::vector<Row> Rows(int id, int columns, HWND window = nullptr) const;
  // A dialog of the program with this caption, once it shows (waits for it); null when it never
  // does.
  HWND WaitForDialog(const std::string& caption) const;
  void TickRow(int id, int row, bool ticked);
  // Clicks a row: it is selected and becomes the selection mark.
  void SelectRow(int id, int row);
  int SelectionMark(int id) const;

  // Real input, as a person gives it, after bringing the dialog to the front: the mouse on a row
  // (a click of the left or the right button), a row dragged onto another with the left button,
  // and keys pressed (with Alt held, or not) in the control that has the focus (of the main
  // dialog, or of another window of the program brought to the front). Input is handled
  // after these return: wait for what it does (WaitUntil).
  void ClickRowWithMouse(int id, int row, bool right = false);
  void DragRow(int id, int from, int to);
  // A row dragged to `beyond` pixels above the list's top edge (below its bottom edge when
  // positive) and held there while `whileHeld` runs (waits, presses keys), then let go.
  void DragRowBeyond(int id, int row, int beyond, const std::function<void()>& whileHeld);
  // The first row the list shows.
  int TopRow(int id) const;
  // The pointer moved onto a row and left there; the text of the program's tooltip shown now.
  void HoverRow(int id, int row);
  void HoverControl(int id);
  std::string ShownToolTip() const;
  void PressKeys(const std::vector<WORD>& keys, bool alt = false, HWND window = nullptr);
  // Clicks a control with the mouse; types text, a character at a time, into the focused control.
  void ClickControlWithMouse(int id);
  void TypeText(const std::string& text);
  // After real input (a key, the close box), answers the message boxes that follow with the answers
  // in order, and returns them.
  std::vector<ShownMessage> AnswerAfter(const std::function<void()>& input,
                                        std::vector<Reply> answers);
  // Clicks the close box of the dialog's caption with the mouse.
  void ClickCloseBox();
  // Whether the condition became true within the time, looked at every 50 ms.
  static bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 5000);

  // Saves the main dialog, or another window of the program, as it is on screen as a 24-bit BMP
  // file.
  void Screenshot(const std::filesystem::path& bmp, HWND window = nullptr) const;

  // Waits for the program to end; its exit code.
  DWORD WaitForExit();

 private:
  // Runs the action on another thread (it returns once the program has handled it) and answers
  // the message boxes meanwhile.
  template <class Action>
  std::vector<ShownMessage> WhileAnswering(Action action, std::vector<Reply> answers,
                                           const std::string& fileTitle = "",
                                           const std::string& file = "",
                                           const std::string& otherCaption = "",
                                           const std::function<void(HWND)>& whileOpen = {});
  HWND FindMessageBox() const;
  // A row's middle on the screen.
  POINT RowPoint(int id, int row) const;
  // Room in the program's memory for the list view's structures.
  void* Remote(size_t size) const;

  PROCESS_INFORMATION Process{};
  HANDLE ProcessMemory = nullptr;
  HWND Dialog = nullptr;
  mutable void* RemoteBlock = nullptr;
};

}  // namespace e2e
