#include "platform/dialog.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

// Every call throws, at first; the dialog must go on and hand each exception to Failed.
class ThrowingHandler : public DialogHandler {
 public:
  void Initialise(DialogWindow& window) override {
    const std::shared_ptr<DialogMailbox> mailbox = window.Mailbox();
    mailbox->Post([](DialogWindow&) { throw std::runtime_error("a call from a worker"); });
    mailbox->Post([](DialogWindow& w) { w.End(7); });
    throw std::bad_alloc();
  }
  void Command(DialogWindow&, int, ControlEvent) override {}
  void UpDown(DialogWindow&, int, int) override {}
  void BeforeMessage(DialogWindow&) override {
    if (!Thrown) {
      Thrown = true;
      throw 42;  // not even an exception class
    }
  }
  void Failed(DialogWindow& window, const std::string& what) override {
    Failures.push_back(what);
    window.SetText(2, "Still here");
  }

  bool Thrown = false;
  std::vector<std::string> Failures;
};

TEST(Dialog, AnExceptionInAHandlerStopsAtTheDialogAndTheDialogGoesOn) {
  ThrowingHandler handler;
  EXPECT_EQ(RunModalDialog(1, handler), 7);
  EXPECT_EQ(handler.Failures, (std::vector<std::string>{"std::bad_alloc", "an unknown error",
                                                        "a call from a worker"}));
}

// A list of 40 rows whose rows are then changed in place, as the main dialog does when a mod moves:
// a few rows (each redraws itself), then more than a page of them running past the last row (the
// list drawn once); what the list holds is read back row by row as "text|text|tick|box".
class ListHandler : public DialogHandler {
 public:
  void Initialise(DialogWindow& window) override {
    std::vector<ListRow> rows;
    for (int i = 0; i < 40; ++i)
      rows.push_back({{"Row " + std::to_string(i), std::to_string(i)}, i % 2 == 0, i == 12});
    window.SetList(3, {{"Name", 60}, {"N", 20}}, rows, true);
    window.SetListRows(3, 1, {{{"One", "a"}, true, false}, {{"Two", "b"}, true, true}});
    std::vector<ListRow> many;
    for (int i = 0; i < 45; ++i) many.push_back({{"New " + std::to_string(i), ""}, i % 3 == 0});
    window.SetListRows(3, 10, many);
    const std::vector<bool> ticks = window.ListChecks(3);
    const HWND list = GetDlgItem(FindWindowW(L"#32770", L"Dialog test"), 3);
    for (int row = 0; row < ListView_GetItemCount(list); ++row) {
      std::string shown;
      for (int column = 0; column < 2; ++column) {
        char text[32] = {};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        shown += std::string(text) + "|";
      }
      const bool box = (ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK) >> 12) != 0;
      Shown.push_back(shown + (ticks[row] ? "ticked" : "-") + (box ? "|box" : "|none"));
    }
    window.End(0);
  }
  void Command(DialogWindow&, int, ControlEvent) override {}
  void UpDown(DialogWindow&, int, int) override {}
  void BeforeMessage(DialogWindow&) override {}
  void Failed(DialogWindow&, const std::string& what) override { ADD_FAILURE() << what; }

  std::vector<std::string> Shown;
};

TEST(Dialog, RowsChangedInPlaceShowTheirCellsTicksAndBoxes) {
  ListHandler handler;
  RunModalDialog(1, handler);
  ASSERT_EQ(handler.Shown.size(), 40u);
  EXPECT_EQ(handler.Shown[0], "Row 0|0|ticked|box");
  EXPECT_EQ(handler.Shown[1], "One|a|ticked|box");
  EXPECT_EQ(handler.Shown[2], "Two|b|-|none");  // dimmed: no box, so no tick
  EXPECT_EQ(handler.Shown[3], "Row 3|3|-|box");
  EXPECT_EQ(handler.Shown[9], "Row 9|9|-|box");
  EXPECT_EQ(handler.Shown[10], "New 0||ticked|box");
  EXPECT_EQ(handler.Shown[11], "New 1||-|box");
  EXPECT_EQ(handler.Shown[12], "New 2||-|box");  // dimmed before: its box is back
  EXPECT_EQ(handler.Shown[39], "New 29||-|box");
}

}  // namespace
}  // namespace platform
