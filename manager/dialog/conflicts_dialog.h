#pragma once

#include <string>

#include "manager/conflicts/conflicts_report.h"
#include "platform/dialog.h"

namespace kestrune {

// "Conflicts of <mod>": the mod's conflicts, computed on a worker thread while a line above the
// list tells how far it has come. It resizes with its list; Close, Esc and the close box end it
// (a result that comes after is dropped).
class ConflictsDialog : public platform::DialogHandler {
 public:
  ConflictsDialog(ConflictsJob job, std::string title)
      : Job(std::move(job)), Title(std::move(title)) {}

  void Initialise(platform::DialogWindow& window) override;
  void Command(platform::DialogWindow& window, int id, platform::ControlEvent event) override;
  void UpDown(platform::DialogWindow&, int, int) override {}
  void BeforeMessage(platform::DialogWindow&) override {}
  void Failed(platform::DialogWindow& window, const std::string& what) override;

 private:
  ConflictsJob Job;
  std::string Title;
};

}  // namespace kestrune
