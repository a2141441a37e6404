#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "manager/conflicts/conflicts_report.h"
#include "platform/dialog.h"

namespace kestrune {

// "Conflicts of <mod>": the mod's conflicts, computed on a worker thread while a line above the
// list tells how far it has come. It resizes with its list; Close, Esc and the close box end it
// (the computation then stops at its next step, and what it still posts is dropped).
class ConflictsDialog : public platform::DialogHandler {
 public:
  ConflictsDialog(ConflictsJob job, std::string title)
      : Job(std::move(job)), Title(std::move(title)) {}
  // The worker stops at its next step once the dialog is gone.
  ~ConflictsDialog() override { *Left = true; }

  void Initialise(platform::DialogWindow& window) override;
  void Command(platform::DialogWindow& window, int id, platform::ControlEvent event) override;
  void UpDown(platform::DialogWindow&, int, int) override {}
  void BeforeMessage(platform::DialogWindow&) override {}
  void Failed(platform::DialogWindow& window, const std::string& what) override;

 private:
  ConflictsJob Job;
  std::string Title;
  std::shared_ptr<std::atomic<bool>> Left = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kestrune
