/*
 * Drives a running Kestrune.exe from outside its process. The constructor starts the program and
 * polls top-level windows until its main dialog appears, answering message boxes on the way.
 * Clicks go through WhileAnswering: a worker thread runs the blocking SendMessage while the
 * calling thread finds and answers message boxes, file dialogs or another named dialog. List-view
 * reads and changes need their structures in the program's own memory, so they share one block
 * from Remote, reached through the ProcessMemory handle. Real mouse and keyboard input goes
 * through SendInput after the window is brought to the front.
 */
#include "tests/e2e/kestrune_session.h"

#include <atomic>
#include <chrono>
#include <commctrl.h>
#include <dlgs.h>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/win32/wide.h"
#include "tests/e2e/game_folder.h"

namespace e2e {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

// The main dialog is matched by this exact caption through FindDialog; message boxes are told
// apart by their own caption, "Kestrune".
constexpr const wchar_t* kDialogCaption = L"Kestrune v1.1 (Veltrix Mod Installer)";
// Upper bound for the wait loops in the constructor, Answer, ChooseFile, WhileAnswering and
// AnswerAfter; WaitForExit uses its own 60000 ms.
constexpr auto kPatience = std::chrono::seconds(60);
// The remote block holds one LVITEMW followed by this many wide characters, so it is
// sizeof(LVITEMW) + 2048 bytes.
constexpr size_t kRemoteText = 1024;  // characters

std::wstring ClassOf(HWND window) {
  wchar_t name[64];
  // GetClassNameW returns the count of characters copied without the terminator, or 0 on failure,
  // so the string is exactly the name, or empty for a failed call.
  return std::wstring(name, static_cast<size_t>(GetClassNameW(window, name, 64)));
}

// A window's text, asked of the window itself (GetWindowText would not ask another process's
// controls).
std::wstring TextOf(HWND window) {
  // One extra character leaves room for the terminator that WM_GETTEXT writes.
  std::wstring text(static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  // Resizing to the count WM_GETTEXT returns drops the terminator and any room left over when the
  // reported length was larger than the text.
  text.resize(static_cast<size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// Carried through EnumWindows' LPARAM: the process and caption go in, and the first matching
// window comes out in Found.
struct DialogSearch {
  DWORD ProcessId;
  const wchar_t* Caption;
  HWND Found = nullptr;
};

// Returning TRUE keeps the enumeration going; FALSE stops it at the first window that belongs to
// the process, is visible, has the dialog class #32770 and has exactly this caption.
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DialogSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->ProcessId || !IsWindowVisible(window) || ClassOf(window) != L"#32770" ||
      TextOf(window) != search->Caption)
    return TRUE;
  search->Found = window;
  return FALSE;
}

// The visible dialog-class window of the process with this caption, if any.
HWND FindDialog(DWORD processId, const wchar_t* caption) {
  DialogSearch search{processId, caption};
  // EnumWindows visits top-level windows only; Found stays null when none matches.
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Reads a message box and presses the button that answers it.
ShownMessage Answer(HWND box, HWND dialog, std::vector<Reply>& answers) {
  ShownMessage shown;
  // True only when a dialog is given and it owns the box; the constructor passes null, so start
  // messages never count as owned.
  shown.OwnedByDialog = dialog && GetWindow(box, GW_OWNER) == dialog;
  if (const HWND owner = GetWindow(box, GW_OWNER)) shown.OwnerCaption = Narrow(TextOf(owner));
  shown.Text = Narrow(TextOf(GetDlgItem(box, 0xFFFF)));
  // A box with a Yes button is a question and takes the next answer; any other box is answered
  // with OK.
  shown.Question = GetDlgItem(box, IDYES) != nullptr;
  // The default button is drawn as such: it has the default push button style.
  if (const HWND no = GetDlgItem(box, IDNO))
    shown.NoByDefault = (GetWindowLongW(no, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
  // ErrorIcon becomes true when either of these two ids names a visible control that returns an
  // icon handle.
  for (int iconId : {0x14, 0x440}) {
    const HWND icon = GetDlgItem(box, iconId);
    if (icon && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0))
      shown.ErrorIcon = true;
  }
  int button = IDOK;
  if (shown.Question) {
    // A question with no answer left ends the test with its text instead of pressing a button.
    if (answers.empty()) throw std::runtime_error("no answer for the question: " + shown.Text);
    button = answers.front().Button;
    // Answers are used front first, so {true, false} answers the first question Yes and the second
    // No.
    answers.erase(answers.begin());
  }
  // Posted, not sent, so this thread does not block inside the program's handler, which may open
  // the next box.
  PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  // Waiting for the box to go keeps the next search from finding it again and answering it twice;
  // after kPatience the loop gives up.
  while (IsWindow(box) && IsWindowVisible(box) && std::chrono::steady_clock::now() < until)
    Sleep(10);
  return shown;
}

}  // namespace

KestruneSession::KestruneSession(const std::filesystem::path& folder,
                                 const std::string& commandLine,
                                 const std::filesystem::path& program) {
  // An empty program path means the executable built beside the test.
  const std::wstring exe = (program.empty() ? BinaryFolder() / "Kestrune.exe" : program).wstring();
  // Quoting keeps a path with blanks as the first argument; CreateProcessW may write into the
  // command line buffer, hence the non-const string and line.data().
  std::wstring line = L"\"" + exe + L"\"";
  if (!commandLine.empty()) line += L" " + Widen(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The program starts in the game folder; the handles put into Process are closed in the
  // destructor.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.wstring().c_str(), &startup, &Process))
    throw std::runtime_error("cannot start Kestrune.exe");
  // Used by VirtualAllocEx, WriteProcessMemory and ReadProcessMemory in the list-view helpers; the
  // destructor closes it only when it is set.
  ProcessMemory = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                              Process.dwProcessId);
  // With a command line no dialog is expected, so construction returns at once and Dialog stays
  // null.
  if (!commandLine.empty()) return;
  // Wait for the dialog, answering what comes before it.
  std::vector<Reply> none;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  // Each round: a found dialog ends the wait; a message box is answered with an empty answer list,
  // so a question here throws; if the process exits, construction returns with Dialog null. The 10
  // ms process wait also paces the loop.
  while (std::chrono::steady_clock::now() < until) {
    if ((Dialog = FindDialog(Process.dwProcessId, kDialogCaption))) return;
    if (const HWND box = FindMessageBox()) StartMessages.push_back(Answer(box, nullptr, none));
    if (WaitForSingleObject(Process.hProcess, 10) == WAIT_OBJECT_0) return;
  }
  throw std::runtime_error("Kestrune's dialog did not appear");
}

KestruneSession::~KestruneSession() {
  // A program still running is ended with code 255 and given up to 10 seconds to finish before its
  // handles are closed.
  if (WaitForSingleObject(Process.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(Process.hProcess, 255);
    WaitForSingleObject(Process.hProcess, 10000);
  }
  if (ProcessMemory) CloseHandle(ProcessMemory);
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
}

HWND KestruneSession::FindMessageBox() const {
  // Message boxes are found by the same rules as the main dialog, with the caption "Kestrune".
  return FindDialog(Process.dwProcessId, L"Kestrune");
}

// Types the path into a save-file dialog's file name box and confirms it.
void ChooseFile(HWND dialog, const std::string& path) {
  const std::wstring text = Widen(path);
  // The file name box: an edit, or a combo box with an edit inside, by the dialog's style.
  const HWND combo = GetDlgItem(dialog, cmb13);
  for (HWND box : {GetDlgItem(dialog, edt1), combo,
                   combo ? FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr})
    if (box) SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Posted as the OK button's click notification so the file dialog handles it on its own thread;
  // the loop then waits until it closes or kPatience passes.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (IsWindow(dialog) && IsWindowVisible(dialog) && std::chrono::steady_clock::now() < until)
    Sleep(10);
}

template <class Action>
std::vector<ShownMessage> KestruneSession::WhileAnswering(
    Action action, std::vector<Reply> answers, const std::string& fileTitle,
    const std::string& file, const std::string& otherCaption,
    const std::function<void(HWND)>& whileOpen) {
  std::vector<ShownMessage> shown;
  std::atomic<bool> done{false};
  // The action's SendMessage blocks until the program's handler returns, and that handler may show
  // modal boxes; on a worker, the action leaves this thread free to answer them. The lambda
  // captures by reference, which join keeps valid.
  std::thread worker([&] {
    action();
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + kPatience;
  // Each round deals with one window, in this order: a message box, a file dialog titled
  // fileTitle, a dialog captioned otherCaption; an empty title or caption skips that search.
  while (!done && std::chrono::steady_clock::now() < until) {
    if (const HWND box = FindMessageBox()) {
      shown.push_back(Answer(box, Dialog, answers));
    } else if (const HWND chooser =
                   fileTitle.empty() ? nullptr
                                     : FindDialog(Process.dwProcessId, Widen(fileTitle).c_str())) {
      ChooseFile(chooser, file);
    } else if (const HWND other = otherCaption.empty() ? nullptr
                                                       : FindDialog(Process.dwProcessId,
                                                                    Widen(otherCaption).c_str())) {
      // whileOpen runs again about every 20 ms while the other dialog stays open, so it has to
      // tolerate being called many times.
      whileOpen(other);
      Sleep(20);
    } else {
      Sleep(10);
    }
  }
  // Once the program's process is gone, the worker's blocked SendMessage returns, so join cannot
  // hang.
  if (!done) TerminateProcess(Process.hProcess, 255);  // lets the worker return
  worker.join();
  // Answers left over mean a question the test expected never appeared.
  if (!answers.empty()) throw std::runtime_error("a question that was to be answered never came");
  return shown;
}

std::vector<ShownMessage> KestruneSession::Click(int id, std::vector<Reply> answers) {
  const HWND control = GetDlgItem(Dialog, id);
  // Click checks the control; ClickAndChooseFile and ClickWithDialog pass a null control on to
  // SendMessageW unchecked.
  if (!control) throw std::runtime_error("no control " + std::to_string(id));
  return WhileAnswering([&] { SendMessageW(control, BM_CLICK, 0, 0); }, std::move(answers));
}

std::vector<ShownMessage> KestruneSession::ClickAndChooseFile(int id, const std::string& title,
                                                              const std::string& path) {
  const HWND control = GetDlgItem(Dialog, id);
  return WhileAnswering([&] { SendMessageW(control, BM_CLICK, 0, 0); }, {}, title, path);
}

std::vector<ShownMessage> KestruneSession::ClickWithDialog(
    int id, std::vector<Reply> answers, const std::string& caption,
    const std::function<void(HWND)>& whileOpen) {
  const HWND control = GetDlgItem(Dialog, id);
  return WhileAnswering([&] { SendMessageW(control, BM_CLICK, 0, 0); }, std::move(answers), "", "",
                        caption, whileOpen);
}

std::string KestruneSession::TextIn(HWND dialog, int id) {
  return Narrow(TextOf(GetDlgItem(dialog, id)));
}

void KestruneSession::Press(HWND dialog, int id) {
  // Posted and not waited for; its effect shows later, for example on a following whileOpen call.
  PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void KestruneSession::PressArrow(int id, bool up) {
  const HWND arrows = GetDlgItem(Dialog, id);
  RECT area;
  GetClientRect(arrows, &area);
  // A point in the control's client area, centred across; a quarter down for the upper arrow,
  // three quarters for the lower. A 16×24 control gives (8,6) up and (8,18) down.
  const LPARAM at = MAKELPARAM(area.right / 2, up ? area.bottom / 4 : area.bottom * 3 / 4);
  // Going through WhileAnswering gets a message box the arrow opens answered; with no answers, a
  // question throws.
  WhileAnswering(
      [&] {
        SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(arrows, WM_LBUTTONUP, 0, at);
      },
      {});
}

std::string KestruneSession::Text(int id) const { return Narrow(TextOf(GetDlgItem(Dialog, id))); }

bool KestruneSession::Checked(int id) const {
  return SendMessageW(GetDlgItem(Dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool KestruneSession::Enabled(int id) const { return IsWindowEnabled(GetDlgItem(Dialog, id)); }

void* KestruneSession::Remote(size_t size) const {
  // Allocated on first use and reused by every later call; the member is mutable so const methods
  // can set it.
  if (!RemoteBlock)
    RemoteBlock = VirtualAllocEx(ProcessMemory, nullptr, sizeof(LVITEMW) + kRemoteText * 2,
                                 MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  // A request larger than the block, or a failed allocation, throws.
  if (!RemoteBlock || size > sizeof(LVITEMW) + kRemoteText * 2)
    throw std::runtime_error("no memory in the program");
  return RemoteBlock;
}

HWND KestruneSession::WaitForDialog(const std::string& caption) const {
  HWND found = nullptr;
  WaitUntil(
      [&] { return (found = FindDialog(Process.dwProcessId, Widen(caption).c_str())) != nullptr; });
  return found;
}

std::vector<KestruneSession::Row> KestruneSession::Rows(int id, int columns, HWND window) const {
  const HWND list = GetDlgItem(window ? window : Dialog, id);
  // The LVITEMW sits at the start of the block and the text buffer right after it, at item + 1.
  auto* item = static_cast<LVITEMW*>(Remote(sizeof(LVITEMW) + kRemoteText * 2));
  auto* text = reinterpret_cast<wchar_t*>(item + 1);
  // The item count is read once; one Row per item.
  std::vector<Row> rows(static_cast<size_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
  for (size_t row = 0; row < rows.size(); ++row) {
    for (int column = 0; column < columns; ++column) {
      LVITEMW request{};
      request.iSubItem = column;
      request.pszText = text;
      request.cchTextMax = kRemoteText;
      // LVM_GETITEMTEXTW reads the structure and writes the text in the program's memory, so the
      // request is copied there before each cell; pszText points into that process.
      WriteProcessMemory(ProcessMemory, item, &request, sizeof request, nullptr);
      const auto length = static_cast<size_t>(
          SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(item)));
      std::wstring cell(length, L'\0');
      // The returned length counts wide characters without the terminator, two bytes each.
      ReadProcessMemory(ProcessMemory, text, cell.data(), length * 2, nullptr);
      rows[row].Cells.push_back(Narrow(cell));
    }
    // The state image index lives in bits 12 to 15: 0 is no box, 1 unticked, 2 ticked; a state of
    // 0x2000 shifts to 2.
    const auto box = SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) >> 12;
    rows[row].Box = box != 0;
    rows[row].Ticked = box == 2;
  }
  return rows;
}

void KestruneSession::TickRow(int id, int row, bool ticked) {
  auto* item = static_cast<LVITEMW*>(Remote(sizeof(LVITEMW)));
  LVITEMW change{};
  change.stateMask = LVIS_STATEIMAGEMASK;
  // Index 2 ticks the box and index 1 clears it; stateMask limits the change to the state image
  // bits.
  change.state = INDEXTOSTATEIMAGEMASK(ticked ? 2 : 1);
  WriteProcessMemory(ProcessMemory, item, &change, sizeof change, nullptr);
  SendMessageW(GetDlgItem(Dialog, id), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(item));
}

void KestruneSession::SelectRow(int id, int row) {
  const HWND list = GetDlgItem(Dialog, id);
  auto* item = static_cast<LVITEMW*>(Remote(sizeof(LVITEMW)));
  LVITEMW change{};
  // Mask and state both carry the two bits, so selection and focus are turned on and other state
  // is left as it is.
  change.stateMask = change.state = LVIS_SELECTED | LVIS_FOCUSED;
  WriteProcessMemory(ProcessMemory, item, &change, sizeof change, nullptr);
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(item));
  // LVM_SETSELECTIONMARK takes the index in lParam.
  SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
  // The messages that follow a real click (the mouse moving on) let the dialog see the new mark.
  SendMessageW(Dialog, WM_NULL, 0, 0);
}

RECT KestruneSession::ControlRect(int id) const {
  RECT area{};
  GetWindowRect(GetDlgItem(Dialog, id), &area);
  // The rectangle is treated as two points, top-left and bottom-right, both mapped from screen to
  // dialog client coordinates.
  MapWindowPoints(nullptr, Dialog, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

int KestruneSession::SelectionMark(int id) const {
  return static_cast<int>(SendMessageW(GetDlgItem(Dialog, id), LVM_GETSELECTIONMARK, 0, 0));
}

POINT KestruneSession::RowPoint(int id, int row) const {
  const HWND list = GetDlgItem(Dialog, id);
  auto* remote = static_cast<RECT*>(Remote(sizeof(RECT)));
  // LVM_GETITEMRECT reads the wanted part from left, so LVIR_LABEL asks for the label's rectangle.
  RECT area{LVIR_LABEL, 0, 0, 0};
  WriteProcessMemory(ProcessMemory, remote, &area, sizeof area, nullptr);
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote));
  ReadProcessMemory(ProcessMemory, remote, &area, sizeof area, nullptr);
  POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  // SendMouse expects screen coordinates, so the label's middle is converted from list
  // coordinates.
  ClientToScreen(list, &middle);
  return middle;
}

namespace {

void SendMouse(POINT at, DWORD buttons) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute input uses a 0 to 65535 scale across the primary screen; x = 960 on a 1920-pixel
  // screen gives MulDiv(960, 65535, 1919) = 32785.
  input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
  SendInput(1, &input, sizeof input);
  // A pause after each event gives the program time to handle it before the next.
  Sleep(30);
}

void SendKey(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  // These keys are sent as extended so they count as the navigation keys, not the numeric keypad
  // ones.
  if (key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END)
    input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  SendInput(1, &input, sizeof input);
  Sleep(30);
}

}  // namespace

void KestruneSession::ClickRowWithMouse(int id, int row, bool right) {
  SetForegroundWindow(Dialog);
  const POINT at = RowPoint(id, row);
  // A move to the point before the press gives the list the pointer's arrival before the click.
  SendMouse(at, 0);
  SendMouse(at, right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  SendMouse(at, right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
}

void KestruneSession::HoverRow(int id, int row) {
  SetForegroundWindow(Dialog);
  const POINT at = RowPoint(id, row);
  // Two moves a few pixels apart give the control real motion onto the point, not a single jump.
  SendMouse({at.x - 3, at.y}, 0);
  SendMouse(at, 0);
}

namespace {

struct ToolTipSearch {
  DWORD Process;
  HWND Found = nullptr;
};

BOOL CALLBACK MatchToolTip(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ToolTipSearch*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // The class name is compared without case against the tooltip class; the first visible tooltip
  // window of the process wins.
  if (process != search->Process || !IsWindowVisible(window) ||
      lstrcmpiW(name, TOOLTIPS_CLASSW) != 0)
    return TRUE;
  search->Found = window;
  return FALSE;
}

}  // namespace

void KestruneSession::HoverControl(int id) {
  SetForegroundWindow(Dialog);
  RECT area;
  GetWindowRect(GetDlgItem(Dialog, id), &area);
  const POINT at{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  SendMouse({at.x - 2, at.y}, 0);
  SendMouse(at, 0);
}

std::string KestruneSession::ShownToolTip() const {
  ToolTipSearch search{Process.dwProcessId};
  EnumWindows(MatchToolTip, reinterpret_cast<LPARAM>(&search));
  // An empty string when no tooltip of the program is visible.
  return search.Found ? Narrow(TextOf(search.Found)) : std::string();
}

void KestruneSession::DragRow(int id, int from, int to) {
  SetForegroundWindow(Dialog);
  const POINT start = RowPoint(id, from), end = RowPoint(id, to);
  SendMouse(start, 0);
  SendMouse(start, MOUSEEVENTF_LEFTDOWN);
  // A few steps, as a hand moves: the list sees the drag begin, then follows it.
  for (int step = 1; step <= 8; ++step)
    SendMouse({start.x, start.y + (end.y - start.y) * step / 8}, 0);
  SendMouse(end, MOUSEEVENTF_LEFTUP);
}

void KestruneSession::DragRowBeyond(int id, int row, int beyond,
                                    const std::function<void()>& whileHeld) {
  SetForegroundWindow(Dialog);
  const POINT start = RowPoint(id, row);
  RECT list;
  GetWindowRect(GetDlgItem(Dialog, id), &list);
  // A negative beyond is measured from the list's top edge, any other from its bottom; top 200 and
  // beyond -30 end at y = 170.
  const POINT end{start.x, beyond < 0 ? list.top + beyond : list.bottom + beyond};
  SendMouse(start, 0);
  SendMouse(start, MOUSEEVENTF_LEFTDOWN);
  for (int step = 1; step <= 8; ++step)
    SendMouse({start.x, start.y + (end.y - start.y) * step / 8}, 0);
  // The left button is still down while whileHeld runs, so the drag is held at the end point.
  whileHeld();
  SendMouse(end, MOUSEEVENTF_LEFTUP);
}

int KestruneSession::TopRow(int id) const {
  return static_cast<int>(SendMessageW(GetDlgItem(Dialog, id), LVM_GETTOPINDEX, 0, 0));
}

void KestruneSession::PressKeys(const std::vector<WORD>& keys, bool alt, HWND window) {
  // Keys go to whatever control has the focus in the window brought to the front.
  SetForegroundWindow(window ? window : Dialog);
  if (alt) SendKey(VK_MENU, false);
  for (WORD key : keys) {
    SendKey(key, false);
    SendKey(key, true);
  }
  if (alt) SendKey(VK_MENU, true);
}

std::vector<ShownMessage> KestruneSession::AnswerAfter(const std::function<void()>& input,
                                                       std::vector<Reply> answers) {
  // The input runs first on this thread; the loop runs only while answers remain, so an empty list
  // returns at once with nothing read.
  input();
  std::vector<ShownMessage> shown;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!answers.empty() && std::chrono::steady_clock::now() < until) {
    if (const HWND box = FindMessageBox())
      shown.push_back(Answer(box, Dialog, answers));
    else
      Sleep(10);
  }
  if (!answers.empty()) throw std::runtime_error("a question that was to be answered never came");
  return shown;
}

void KestruneSession::ClickCloseBox() {
  SetForegroundWindow(Dialog);
  RECT outer;
  GetWindowRect(Dialog, &outer);
  // The point of the caption's right end that the window itself calls its close box.
  for (int x = outer.right - 2; x > outer.right - 80; --x)
    for (int y = outer.top + 2; y < outer.top + 40; y += 2)
      if (SendMessageW(Dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
        SendMouse({x, y}, 0);
        SendMouse({x, y}, MOUSEEVENTF_LEFTDOWN);
        SendMouse({x, y}, MOUSEEVENTF_LEFTUP);
        return;
      }
  throw std::runtime_error("no close box");
}

void KestruneSession::ClickControlWithMouse(int id) {
  SetForegroundWindow(Dialog);
  RECT area;
  GetWindowRect(GetDlgItem(Dialog, id), &area);
  const POINT at{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  SendMouse(at, 0);
  SendMouse(at, MOUSEEVENTF_LEFTDOWN);
  SendMouse(at, MOUSEEVENTF_LEFTUP);
}

void KestruneSession::TypeText(const std::string& text) {
  for (wchar_t c : Widen(text)) {
    INPUT input[2] = {};
    for (INPUT& key : input) {
      key.type = INPUT_KEYBOARD;
      // With KEYEVENTF_UNICODE the UTF-16 unit goes in wScan and wVk stays 0; each unit is sent as
      // a down and up pair.
      key.ki.wScan = c;
      key.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
    Sleep(30);
  }
}

bool KestruneSession::WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  // The condition is checked before any sleep, so a true one returns at once; with 5000 ms it is
  // checked at 0, 50 and so on up to 5000, 101 times at most.
  for (int waited = 0; !condition(); waited += 50) {
    if (waited >= milliseconds) return false;
    Sleep(50);
  }
  return true;
}

void KestruneSession::Screenshot(const std::filesystem::path& bmp, HWND window) const {
  if (!window) window = Dialog;
  SetForegroundWindow(window);
  // A repaint and a half-second pause let the capture show the window's current content.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(500);
  RECT area;
  GetWindowRect(window, &area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up, as the file keeps it
  header.biPlanes = 1;
  header.biBitCount = 24;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP picture = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                           DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, picture);
  // Copies whatever the screen shows in the window's rectangle, so the window has to be in front.
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  // Pending drawing into the DIB section is finished before its bits are read.
  GdiFlush();
  // Each row of pixels is padded to four bytes: a width of 101 gives 303 bytes, padded to 304.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + size;
  if (bmp.has_parent_path()) std::filesystem::create_directories(bmp.parent_path());
  std::ofstream out(bmp, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(static_cast<const char*>(bits), size);
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

DWORD KestruneSession::WaitForExit() {
  // Waits up to 60 seconds, then reads the exit code of the ended process.
  if (WaitForSingleObject(Process.hProcess, 60000) != WAIT_OBJECT_0)
    throw std::runtime_error("Kestrune did not end");
  DWORD code = 0;
  GetExitCodeProcess(Process.hProcess, &code);
  return code;
}

}  // namespace e2e
