#include "platform/dialog.h"

#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <commdlg.h>
#include <deque>
#include <mutex>
#include <optional>
#include <shellapi.h>
#include <utility>
#include <vector>
#include <windowsx.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

// Calls from other threads wait here; a posted message tells the dialog to run them.
constexpr UINT kMailMessage = WM_APP + 1;
// A list view tells its dialog of an Alt key (wParam: its identifier; lParam: the ListKey) and of
// a row dropped after a drag (lParam: the rows from and to).
constexpr UINT kListKeyMessage = WM_APP + 2;
constexpr UINT kListDropMessage = WM_APP + 3;

class Win32Mailbox : public DialogMailbox {
 public:
  explicit Win32Mailbox(HWND window) : Window(window) {}
  void Post(std::function<void(DialogWindow&)> call) override {
    std::lock_guard<std::mutex> lock(Guard);
    if (!Window) return;
    Calls.push_back(std::move(call));
    PostMessageW(Window, kMailMessage, 0, 0);
  }
  bool Waiting() {
    std::lock_guard<std::mutex> lock(Guard);
    return !Calls.empty();
  }
  std::deque<std::function<void(DialogWindow&)>> Take() {
    std::lock_guard<std::mutex> lock(Guard);
    return std::exchange(Calls, {});
  }
  // The dialog is gone: calls waiting and calls to come are dropped.
  void Close() {
    std::deque<std::function<void(DialogWindow&)>> dropped;
    std::lock_guard<std::mutex> lock(Guard);
    Window = nullptr;
    dropped.swap(Calls);
  }

 private:
  std::mutex Guard;
  HWND Window;
  std::deque<std::function<void(DialogWindow&)>> Calls;
};

// A list view's own part of the dialog: the keys it passes on with Alt, and the drag of a row,
// which it follows with the mouse captured and marks where the row would land. It sits in the
// list's GWLP_USERDATA, in front of the list's own procedure. (Not the common controls' subclass
// chain: under Wine every message through it asks the server for the window's properties, which
// made each message to the list a hundred times slower, a list of 1,000 mods 1.5 s to fill.)
struct ListDrag {
  WNDPROC Procedure = nullptr;  // the list view's own
  int From = -1;                // the row being dragged; -1 when none is
  // The list's tooltip, which asks the dialog for the text of the row under the pointer, and that
  // row: when the pointer reaches another row, the tip shown goes, and the next one is asked for.
  HWND Tips = nullptr;
  int TipRow = -1;
  bool Scrolling = false;  // the drag's scrolling timer runs
};

std::optional<ListKey> AltListKey(WPARAM key) {
  switch (key) {
    case VK_UP:
      return ListKey::Up;
    case VK_DOWN:
      return ListKey::Down;
    case VK_HOME:
      return ListKey::Home;
    case VK_END:
      return ListKey::End;
    default:
      return std::nullopt;
  }
}

// The height of the list's rows in pixels; 0 when it has none.
int RowHeight(HWND list) {
  RECT row{};
  if (!ListView_GetItemRect(list, ListView_GetTopIndex(list), &row, LVIR_BOUNDS)) return 0;
  return row.bottom - row.top;
}

// The row a drag would land on at a point of the list: the row there, else, below the rows shown,
// the last one shown, and above them (on the header, or above the list), the first one shown.
int DropRow(HWND list, POINT at) {
  LVHITTESTINFO hit{};
  hit.pt = at;
  RECT client;
  GetClientRect(list, &client);
  const int row = ListView_HitTest(list, &hit);
  if (row >= 0 && PtInRect(&client, at)) return row;
  const int count = ListView_GetItemCount(list);
  if (count == 0) return -1;
  const int top = ListView_GetTopIndex(list);
  const int lastShown = std::min(count - 1, top + std::max(ListView_GetCountPerPage(list), 1) - 1);
  RECT last;
  if (ListView_GetItemRect(list, lastShown, &last, LVIR_BOUNDS) && at.y >= last.bottom)
    return lastShown;
  return top;
}

POINT PointOf(LPARAM at) { return {GET_X_LPARAM(at), GET_Y_LPARAM(at)}; }

POINT PointerIn(HWND window) {
  POINT at;
  GetCursorPos(&at);
  ScreenToClient(window, &at);
  return at;
}

// A drag held above the rows or below the list scrolls it, on a timer: each tick by one row, and
// one more for each row's height the pointer is farther out (0: the pointer is over the rows).
constexpr UINT_PTR kDragScrollTimer = 0x4B53;  // the list view's own timers have other numbers
constexpr UINT kDragScrollMilliseconds = 50;

int DragScrollRows(HWND list, POINT at) {
  const int height = RowHeight(list);
  if (height <= 0) return 0;
  RECT client, header{};
  GetClientRect(list, &client);
  const HWND headerWindow = ListView_GetHeader(list);
  if (headerWindow && IsWindowVisible(headerWindow)) {
    GetWindowRect(headerWindow, &header);
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&header), 2);
  }
  const int rowsTop = std::max(client.top, header.bottom);
  if (at.y < rowsTop) return -(1 + (rowsTop - at.y) / height);
  if (at.y >= client.bottom) return 1 + (at.y - client.bottom) / height;
  return 0;
}

void MarkDropRow(HWND list, int from, int row) {
  LVINSERTMARK mark{sizeof mark, row > from ? LVIM_AFTER : 0u, row, 0};
  if (row == from) mark.iItem = -1;
  ListView_SetInsertMark(list, &mark);
}

void EndDrag(HWND list, ListDrag& drag) {
  drag.From = -1;
  MarkDropRow(list, 0, 0);
  KillTimer(list, kDragScrollTimer);
  drag.Scrolling = false;
  if (GetCapture() == list) ReleaseCapture();
}

// The pointer of a drag moved: the row it would land on is marked, and held beyond the rows, the
// list starts scrolling.
void FollowDrag(HWND list, ListDrag& drag, POINT at) {
  MarkDropRow(list, drag.From, DropRow(list, at));
  if (!drag.Scrolling && DragScrollRows(list, at) != 0)
    drag.Scrolling = SetTimer(list, kDragScrollTimer, kDragScrollMilliseconds, nullptr) != 0;
}

// A tick of the drag's scrolling: by the rows the pointer asks for now, or the timer stops.
void ScrollDrag(HWND list, ListDrag& drag) {
  const POINT at = PointerIn(list);
  const int rows = drag.From >= 0 ? DragScrollRows(list, at) : 0;
  if (rows == 0) {
    KillTimer(list, kDragScrollTimer);
    drag.Scrolling = false;
    return;
  }
  ListView_Scroll(list, 0, rows * RowHeight(list));
  MarkDropRow(list, drag.From, DropRow(list, at));
}

// The mouse's messages reach the list's tooltip this way, as it does not subclass the list.
// While a row is dragged, the tooltip stays away from the rows it would land on.
void RelayToTips(const ListDrag& drag, HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!drag.Tips || drag.From >= 0 || message < WM_MOUSEFIRST || message > WM_MOUSELAST) return;
  MSG relayed{list, message, wParam, lParam, 0, {}};
  SendMessageW(drag.Tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

LRESULT CALLBACK ListProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  ListDrag& drag = *reinterpret_cast<ListDrag*>(GetWindowLongPtrW(list, GWLP_USERDATA));
  const WPARAM id = static_cast<WPARAM>(GetDlgCtrlID(list));
  RelayToTips(drag, list, message, wParam, lParam);
  switch (message) {
    case WM_SYSKEYDOWN:
      if (const std::optional<ListKey> key = AltListKey(wParam)) {
        SendMessageW(GetParent(list), kListKeyMessage, id, static_cast<LPARAM>(*key));
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (drag.From < 0) {
        LVHITTESTINFO hit{};
        hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int row = ListView_HitTest(list, &hit);
        if (row != drag.TipRow && drag.Tips) SendMessageW(drag.Tips, TTM_POP, 0, 0);
        drag.TipRow = row;
        break;
      }
      FollowDrag(list, drag, PointOf(lParam));
      return 0;
    case WM_TIMER:
      if (wParam != kDragScrollTimer) break;
      ScrollDrag(list, drag);
      return 0;
    case WM_LBUTTONUP:
      if (drag.From < 0) break;
      {
        const int from = drag.From, to = DropRow(list, PointOf(lParam));
        EndDrag(list, drag);
        if (to >= 0 && to != from)
          SendMessageW(GetParent(list), kListDropMessage, id, MAKELPARAM(from, to));
      }
      return 0;
    case WM_GETDLGCODE:
      // During a drag the list takes every key, so that Esc ends the drag, not the dialog.
      if (drag.From >= 0)
        return CallWindowProcW(drag.Procedure, list, message, wParam, lParam) | DLGC_WANTALLKEYS;
      break;
    case WM_KEYDOWN:
      if (drag.From >= 0 && wParam == VK_ESCAPE) {
        EndDrag(list, drag);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (drag.From >= 0 && reinterpret_cast<HWND>(lParam) != list) EndDrag(list, drag);
      break;
    case WM_NCDESTROY: {
      const WNDPROC procedure = drag.Procedure;
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
      SetWindowLongPtrW(list, GWLP_USERDATA, 0);
      delete &drag;
      return CallWindowProcW(procedure, list, message, wParam, lParam);
    }
    default:
      break;
  }
  return CallWindowProcW(drag.Procedure, list, message, wParam, lParam);
}

bool IsListView(HWND control) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 32);
  return lstrcmpiW(name, WC_LISTVIEWW) == 0;
}

// A tooltip for the whole list whose text the dialog gives when it shows (TTN_GETDISPINFO).
HWND MakeRowTips(HWND dialog, HWND list) {
  const HWND tips =
      CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                      GetModuleHandleW(nullptr), nullptr);
  if (!tips) return nullptr;
  SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 480);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND;  // the list relays the mouse's messages
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(list);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  return tips;
}

// Gives every list view of the dialog its own part.
void FollowLists(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsListView(child)) continue;
    auto* part = new ListDrag;
    part->Tips = MakeRowTips(dialog, child);
    SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(part));
    part->Procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProcedure)));
  }
}

// A list view's custom drawing: the rows marked dimmed take the greyed text colour.
LRESULT DrawDimmedRows(LPARAM lParam) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw->nmcd.lItemlParam != 0)
    draw->clrText = GetSysColor(COLOR_GRAYTEXT);
  return CDRF_DODEFAULT;
}

// The row of the list under the pointer now; -1 when none is.
int RowUnderPointer(HWND list) {
  LVHITTESTINFO hit{};
  hit.pt = PointerIn(list);
  return ListView_HitTest(list, &hit);
}

void StartDrag(HWND list, int row) {
  auto* drag = reinterpret_cast<ListDrag*>(GetWindowLongPtrW(list, GWLP_USERDATA));
  if (row < 0 || !drag ||
      GetWindowLongPtrW(list, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(ListProcedure))
    return;
  drag->From = row;
  if (drag->Tips) SendMessageW(drag->Tips, TTM_POP, 0, 0);
  SetCapture(list);
}

// The row a shortcut menu is for: under the pointer, or, from the keyboard (no point), the
// selected one.
int MenuRow(HWND list, LPARAM at) {
  if (at == -1) return ListView_GetNextItem(list, -1, LVNI_SELECTED);
  LVHITTESTINFO hit{};
  hit.pt = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  ScreenToClient(list, &hit.pt);
  return ListView_HitTest(list, &hit);
}

// Puts a row of a list view at an index, inserted or over the row there: its cells, its tick and
// its dimming.
void PutListRow(HWND list, int index, const ListRow& row, bool checkBoxes, bool insert) {
  for (size_t i = 0; i < row.Texts.size(); ++i) {
    std::wstring text = Widen(row.Texts[i]);
    if (i == 0) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = index;
      item.pszText = text.data();
      item.lParam = row.Dimmed;  // read back when the row is drawn
      if (insert)
        ListView_InsertItem(list, &item);
      else
        ListView_SetItem(list, &item);
    } else {
      ListView_SetItemText(list, index, static_cast<int>(i), text.data());
    }
  }
  if (row.Dimmed) {
    ListView_SetItemState(list, index, INDEXTOSTATEIMAGEMASK(0), LVIS_STATEIMAGEMASK);
  } else if (checkBoxes) {
    ListView_SetCheckState(list, index, row.Checked);
  }
}

// A control that follows the dialog's size, and where it was at the dialog's first size.
struct AnchoredControl {
  ControlAnchor Anchor;
  RECT Start{};
};

struct DialogState {
  DialogHandler* Handler = nullptr;
  // Set once the dialog is resizable: its first client size and window size (the smallest).
  bool Resizable = false;
  SIZE StartClient{}, MinimumWindow{};
  std::vector<AnchoredControl> Anchored;
  HWND ToolTips = nullptr;    // the controls' tooltips, made at the first one
  std::wstring TipText;       // the text of the list's tooltip shown now
  bool MenuFromKeys = false;  // the shortcut menu asked for now was asked with a key
  bool Initialised = false;
  // While the handler runs, the messages its own changes cause are not passed back to it.
  bool InHandler = false;
  std::shared_ptr<Win32Mailbox> Mailbox;
};

int RunDialog(int resource, HWND owner, DialogHandler& handler);

// Runs a call of the handler; an exception stops here and is given to the handler.
template <class Call>
void Guarded(DialogHandler& handler, DialogWindow& window, Call call) {
  std::string what;
  try {
    call();
    return;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "an unknown error";
  }
  try {
    handler.Failed(window, what);
  } catch (...) {  // nothing more can be done
  }
}

class Win32Dialog : public DialogWindow {
 public:
  Win32Dialog(HWND window, DialogState& state) : Window(window), State(state) {}

  std::string Text(int id) override {
    const HWND item = GetDlgItem(Window, id);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
  }
  void SetText(int id, const std::string& text) override {
    SetDlgItemTextW(Window, id, Widen(text).c_str());
  }
  bool Checked(int id) override { return IsDlgButtonChecked(Window, id) == BST_CHECKED; }
  void SetChecked(int id, bool checked) override {
    CheckDlgButton(Window, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  void Enable(int id, bool enabled) override { EnableWindow(GetDlgItem(Window, id), enabled); }
  void SetIcon(int resource) override {
    const HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  void SetCaption(const std::string& text) override { SetWindowTextW(Window, Widen(text).c_str()); }

  void SetToolTip(int id, const std::string& text) override {
    if (!State.ToolTips) {
      State.ToolTips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                       Window, nullptr, GetModuleHandleW(nullptr), nullptr);
      // Lines break where the text breaks them, and at this width.
      SendMessageW(State.ToolTips, TTM_SETMAXTIPWIDTH, 0, 480);
    }
    std::wstring wide = Widen(text);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Window;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(Window, id));
    tool.lpszText = wide.data();
    SendMessageW(State.ToolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  void SetList(int id, const std::vector<ListColumn>& columns, const std::vector<ListRow>& rows,
               bool checkBoxes) override {
    const HWND list = GetDlgItem(Window, id);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    while (ListView_DeleteColumn(list, 0)) {
    }
    ListView_SetExtendedListViewStyle(list, checkBoxes ? LVS_EX_CHECKBOXES : 0);
    for (size_t i = 0; i < columns.size(); ++i) {
      std::wstring header = Widen(columns[i].Header);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.cx = MulDiv(columns[i].Width, ClassicScale(), 6);
      column.pszText = header.data();
      ListView_InsertColumn(list, static_cast<int>(i), &column);
    }
    for (size_t row = 0; row < rows.size(); ++row)
      PutListRow(list, static_cast<int>(row), rows[row], checkBoxes, true);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }
  void SetListRows(int id, int first, const std::vector<ListRow>& rows) override {
    const HWND list = GetDlgItem(Window, id);
    const bool checkBoxes = (ListView_GetExtendedListViewStyle(list) & LVS_EX_CHECKBOXES) != 0;
    const int count = ListView_GetItemCount(list);
    // Each row put redraws itself: for more than a page of them, the list is drawn once instead.
    // (Under Wine, turning the list's drawing back on costs as much as drawing 30 rows.)
    const bool many = static_cast<int>(rows.size()) > ListView_GetCountPerPage(list);
    if (many) SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (size_t i = 0; i < rows.size() && first + static_cast<int>(i) < count; ++i)
      PutListRow(list, first + static_cast<int>(i), rows[i], checkBoxes, false);
    if (many) {
      SendMessageW(list, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(list, nullptr, TRUE);
    }
  }
  void FitListColumns(int id) override {
    const HWND list = GetDlgItem(Window, id);
    const HWND header = ListView_GetHeader(list);
    const int count = Header_GetItemCount(header);
    RECT client{};
    GetClientRect(list, &client);
    for (int i = 0; i < count; ++i) {
      // The widest cell, or the header's text with the room a header gives it (Wine's "use the
      // header" sizing leaves the header out); a cell wider than the list is cut.
      ListView_SetColumnWidth(list, i, LVSCW_AUTOSIZE);
      if (ListView_GetColumnWidth(list, i) > client.right)
        ListView_SetColumnWidth(list, i, client.right);
      wchar_t text[256] = {};
      HDITEMW item{};
      item.mask = HDI_TEXT;
      item.pszText = text;
      item.cchTextMax = 256;
      Header_GetItem(header, i, &item);
      const int headerWidth =
          ListView_GetStringWidth(list, text) + 2 * GetSystemMetrics(SM_CXEDGE) + 12;
      if (ListView_GetColumnWidth(list, i) < headerWidth)
        ListView_SetColumnWidth(list, i, headerWidth);
    }
  }
  std::vector<int> ListColumnWidths(int id) override {
    const HWND list = GetDlgItem(Window, id);
    const int count = Header_GetItemCount(ListView_GetHeader(list));
    std::vector<int> widths;
    for (int i = 0; i < count; ++i)
      widths.push_back(MulDiv(ListView_GetColumnWidth(list, i), 6, ClassicScale()));
    return widths;
  }
  std::vector<bool> ListChecks(int id) override {
    const HWND list = GetDlgItem(Window, id);
    std::vector<bool> checks(static_cast<size_t>(ListView_GetItemCount(list)));
    // The second state image is the ticked box (ListView_GetCheckState would take a row
    // without a box, state image 0, for ticked).
    for (size_t i = 0; i < checks.size(); ++i)
      checks[i] = ListView_GetItemState(list, static_cast<int>(i), LVIS_STATEIMAGEMASK) ==
                  INDEXTOSTATEIMAGEMASK(2);
    return checks;
  }
  int ListSelectionMark(int id) override {
    return ListView_GetSelectionMark(GetDlgItem(Window, id));
  }
  void SetListSelectionMark(int id, int row, bool select) override {
    const HWND list = GetDlgItem(Window, id);
    if (select && row >= 0) {
      const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
      ListView_SetItemState(list, row, state, state);
      ListView_EnsureVisible(list, row, FALSE);
    }
    ListView_SetSelectionMark(list, row);
  }

  bool ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
    const UINT style = kind == MessageKind::Question  ? MB_YESNO
                       : kind == MessageKind::Caution ? MB_YESNO | MB_DEFBUTTON2
                       : kind == MessageKind::Error   ? MB_OK | MB_ICONERROR
                                                      : MB_OK;
    return MessageBoxW(Window, Widen(text).c_str(), Widen(caption).c_str(), style) == IDYES;
  }
  Answer AskYesNoCancel(const std::string& caption, const std::string& text) override {
    const int answer =
        MessageBoxW(Window, Widen(text).c_str(), Widen(caption).c_str(), MB_YESNOCANCEL);
    return answer == IDYES ? Answer::Yes : answer == IDNO ? Answer::No : Answer::Cancel;
  }
  std::optional<std::string> ChooseSaveFile(const SaveFileQuestion& question) override {
    std::wstring file = Widen(question.FileName);
    file.resize(1024, L'\0');
    std::wstring filter = Widen(question.FilterName) + L'\0' + Widen(question.FilterMask) + L'\0';
    const std::wstring title = Widen(question.Title);
    const std::wstring folder = Widen(question.Folder);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Window;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    if (!folder.empty()) dialog.lpstrInitialDir = folder.c_str();
    dialog.Flags =
        OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    return Narrow(file.c_str());
  }
  void SetProgress(int id, int percent) override {
    SendMessageW(GetDlgItem(Window, id), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
  int ShowListMenu(int id, int row, const std::vector<MenuItem>& items) override {
    const HWND list = GetDlgItem(Window, id);
    const HMENU menu = CreatePopupMenu();
    for (const MenuItem& item : items)
      AppendMenuW(menu, item.Id == 0 ? MF_SEPARATOR : (item.Enabled ? MF_STRING : MF_GRAYED),
                  static_cast<UINT_PTR>(item.Id), Widen(item.Text).c_str());
    POINT at;
    RECT listArea, rowArea;
    GetCursorPos(&at);
    GetWindowRect(list, &listArea);
    if ((State.MenuFromKeys || !PtInRect(&listArea, at)) &&
        ListView_GetItemRect(list, row, &rowArea, LVIR_LABEL)) {
      at = {rowArea.left, rowArea.bottom};
      ClientToScreen(list, &at);
    }
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                      at.y, 0, Window, nullptr);
    DestroyMenu(menu);
    return chosen;
  }
  void MakeResizable(const std::vector<ControlAnchor>& anchors) override {
    RECT client, outer;
    GetClientRect(Window, &client);
    GetWindowRect(Window, &outer);
    State.StartClient = {client.right, client.bottom};
    State.MinimumWindow = {outer.right - outer.left, outer.bottom - outer.top};
    State.Anchored.clear();
    for (const ControlAnchor& anchor : anchors) {
      AnchoredControl control{anchor, {}};
      const HWND item = GetDlgItem(Window, anchor.Id);
      if (!item) continue;
      GetWindowRect(item, &control.Start);
      MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&control.Start), 2);
      State.Anchored.push_back(control);
    }
    State.Resizable = true;
  }
  int FocusedControl() override {
    const HWND focus = GetFocus();
    return focus && IsChild(Window, focus) ? GetDlgCtrlID(focus) : 0;
  }
  void StartTimer(int id, int milliseconds) override {
    SetTimer(Window, static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
  }
  void End(int result) override { EndDialog(Window, result); }
  std::shared_ptr<DialogMailbox> Mailbox() override { return State.Mailbox; }
  int RunOwnedDialog(int resource, DialogHandler& handler) override {
    return RunDialog(resource, Window, handler);
  }

 private:
  // Column widths are given at the classic scale of 6 pixels to 4 dialog units: the pixels of 4
  // dialog units now.
  int ClassicScale() const {
    RECT scale{0, 0, 4, 8};
    MapDialogRect(Window, &scale);
    return scale.right;
  }

  HWND Window;
  DialogState& State;
};

// Moves the anchored controls as the dialog's client area is now.
void FollowSize(HWND window, const DialogState& state) {
  RECT client;
  GetClientRect(window, &client);
  const int dx = std::max(0L, client.right - state.StartClient.cx);
  const int dy = std::max(0L, client.bottom - state.StartClient.cy);
  HDWP moves = BeginDeferWindowPos(static_cast<int>(state.Anchored.size()));
  for (const AnchoredControl& control : state.Anchored) {
    RECT at = control.Start;
    const ControlAnchor& anchor = control.Anchor;
    at.left += anchor.Left ? dx : 0;
    at.right += anchor.Right ? dx : 0;
    at.top += anchor.Top ? dy : 0;
    at.bottom += anchor.Bottom ? dy : 0;
    if (moves)
      moves = DeferWindowPos(moves, GetDlgItem(window, anchor.Id), nullptr, at.left, at.top,
                             at.right - at.left, at.bottom - at.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (moves) EndDeferWindowPos(moves);
  InvalidateRect(window, nullptr, TRUE);
}

INT_PTR InitialiseDialog(HWND window, LPARAM lParam) {
  auto* state = reinterpret_cast<DialogState*>(lParam);
  SetWindowLongPtrW(window, DWLP_USER, lParam);
  state->Mailbox = std::make_shared<Win32Mailbox>(window);
  FollowLists(window);
  Win32Dialog dialog(window, *state);
  state->InHandler = true;
  Guarded(*state->Handler, dialog, [&] { state->Handler->Initialise(dialog); });
  state->InHandler = false;
  state->Initialised = true;
  return TRUE;
}

// The dialog's window as such, whether the handler runs or not: its end and its size. Nothing
// for the other messages.
std::optional<INT_PTR> HandleFrame(HWND window, DialogState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  if (message == WM_DESTROY) {
    state.Mailbox->Close();
    return FALSE;
  }
  if (state.Resizable && message == WM_GETMINMAXINFO) {
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {state.MinimumWindow.cx,
                                                             state.MinimumWindow.cy};
    return TRUE;
  }
  if (state.Resizable && message == WM_SIZE && wParam != SIZE_MINIMIZED) {
    FollowSize(window, state);
    return FALSE;
  }
  return std::nullopt;
}

// The notifications of the controls: the list views' drawing, tooltips and drags, and the
// up-down's arrows.
INT_PTR HandleNotify(HWND window, DialogState& state, Win32Dialog& dialog, LPARAM lParam) {
  DialogHandler& handler = *state.Handler;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->code == NM_CUSTOMDRAW && IsListView(header->hwndFrom)) {
    SetWindowLongPtrW(window, DWLP_MSGRESULT, DrawDimmedRows(lParam));
    return TRUE;
  }
  if (header->code == TTN_GETDISPINFOW) {
    auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    const auto list = reinterpret_cast<HWND>(header->idFrom);
    state.TipText.clear();
    if (IsListView(list))
      Guarded(handler, dialog, [&] {
        state.TipText =
            Widen(handler.ListRowTip(dialog, GetDlgCtrlID(list), RowUnderPointer(list)));
      });
    tip->lpszText = state.TipText.data();
    return TRUE;
  }
  if (header->code == LVN_BEGINDRAG) {
    StartDrag(header->hwndFrom, reinterpret_cast<const NMLISTVIEW*>(lParam)->iItem);
    return TRUE;
  }
  if (header->code != UDN_DELTAPOS) return FALSE;
  const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
  Guarded(handler, dialog,
          [&] { handler.UpDown(dialog, static_cast<int>(header->idFrom), change->iDelta); });
  // The position stays, so that the arrows never reach the end of the range.
  SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
  return TRUE;
}

// The messages the handler is called for.
INT_PTR HandleCommands(HWND window, DialogState& state, Win32Dialog& dialog, UINT message,
                       WPARAM wParam, LPARAM lParam) {
  DialogHandler& handler = *state.Handler;
  switch (message) {
    case kMailMessage:
      for (auto& call : state.Mailbox->Take()) Guarded(handler, dialog, [&] { call(dialog); });
      return TRUE;
    case WM_COMMAND: {
      const WORD code = HIWORD(wParam);
      if (code != BN_CLICKED && code != EN_CHANGE && code != EN_KILLFOCUS) return FALSE;
      const ControlEvent event = code == EN_CHANGE      ? ControlEvent::TextChanged
                                 : code == EN_KILLFOCUS ? ControlEvent::FocusLost
                                                        : ControlEvent::Clicked;
      Guarded(handler, dialog, [&] { handler.Command(dialog, LOWORD(wParam), event); });
      return TRUE;
    }
    case WM_TIMER:
      KillTimer(window, wParam);
      Guarded(handler, dialog, [&] { handler.TimerElapsed(dialog, static_cast<int>(wParam)); });
      return TRUE;
    case kListKeyMessage:
      Guarded(handler, dialog, [&] {
        handler.ListKeyPressed(dialog, static_cast<int>(wParam), static_cast<ListKey>(lParam));
      });
      return TRUE;
    case kListDropMessage:
      Guarded(handler, dialog, [&] {
        handler.ListRowDragged(dialog, static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam));
      });
      return TRUE;
    case WM_CONTEXTMENU: {
      const HWND list = reinterpret_cast<HWND>(wParam);
      if (!IsListView(list)) return FALSE;
      const int row = MenuRow(list, lParam);
      state.MenuFromKeys = lParam == -1;
      Guarded(handler, dialog, [&] { handler.ListMenuAsked(dialog, GetDlgCtrlID(list), row); });
      state.MenuFromKeys = false;
      return TRUE;
    }
    case WM_NOTIFY:
      return HandleNotify(window, state, dialog, lParam);
    default:
      return FALSE;
  }
}

INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitialiseDialog(window, lParam);
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!state) return FALSE;
  if (const std::optional<INT_PTR> handled = HandleFrame(window, *state, message, wParam, lParam))
    return *handled;
  if (!state->Initialised || state->InHandler) return FALSE;
  Win32Dialog dialog(window, *state);
  struct Running {
    Running(DialogState* s, HWND w) : State(s), Window(w) { State->InHandler = true; }
    ~Running() {
      State->InHandler = false;
      // Calls that came while the handler ran (in a message box, another dialog) run now.
      if (State->Mailbox->Waiting()) PostMessageW(Window, kMailMessage, 0, 0);
    }
    DialogState* State;
    HWND Window;
  } running(state, window);
  Guarded(*state->Handler, dialog, [&] { state->Handler->BeforeMessage(dialog); });
  return HandleCommands(window, *state, dialog, message, wParam, lParam);
}

// No exception may pass into the system's dialog code: unwinding cannot cross it.
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return HandleMessage(window, message, wParam, lParam);
  } catch (...) {
    return FALSE;
  }
}

int RunDialog(int resource, HWND owner, DialogHandler& handler) {
  DialogState state;
  state.Handler = &handler;
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                         owner, DialogProcedure, reinterpret_cast<LPARAM>(&state));
  if (state.Mailbox) state.Mailbox->Close();
  return static_cast<int>(result);
}

}  // namespace

int RunModalDialog(int resource, DialogHandler& handler) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS |
                                                     ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  return RunDialog(resource, nullptr, handler);
}

void ShellOpen(const std::string& target, const std::string& folder, bool shown) {
  const std::wstring wideFolder = Widen(folder);
  ShellExecuteW(nullptr, L"open", Widen(target).c_str(), nullptr,
                folder.empty() ? nullptr : wideFolder.c_str(), shown ? SW_SHOWNORMAL : SW_HIDE);
}

}  // namespace platform
