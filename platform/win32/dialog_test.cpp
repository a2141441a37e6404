#include "platform/dialog.h"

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

}  // namespace
}  // namespace platform
