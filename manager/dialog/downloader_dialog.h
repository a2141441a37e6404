#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "manager/update/update_worker.h"
#include "platform/dialog.h"

namespace kestrune {

// The worker's view of the "Update Downloader": each call is carried over to the dialog's thread
// through its mailbox. Calls made before the dialog is open wait for it (the worker may be quicker
// than the dialog); after it has ended, calls are dropped (an error message then returns at once).
class DownloaderDisplay : public UpdateDisplay {
 public:
  // The dialog is open: the calls that waited, and those to come, go to it.
  void Attach(std::shared_ptr<platform::DialogMailbox> mailbox);
  // The dialog has ended, or never opened: the calls still waiting, and those to come, are dropped.
  void Detach();

  void FilesProgress(int percent) override;
  void TransferProgress(int percent) override;
  void Status(const std::string& line1, const std::string& line2) override;
  void Error(const std::string& text) override;
  void Notice(const std::string& text) override;
  // A message that lets the dialog see that the worker has finished.
  void Nudge();

 private:
  void Post(std::function<void(platform::DialogWindow&)> call);
  // A message box; returns once the player has read it.
  void Show(const std::string& text, platform::MessageKind kind);

  std::mutex Guard;
  std::shared_ptr<platform::DialogMailbox> Mailbox;
  std::vector<std::function<void(platform::DialogWindow&)>> Waiting;
  bool Ended = false;
};

// What the player is told when a command ended in an exception (no memory, a thread that could
// not be started).
std::string CommandFailedText(const std::string& what);

// The "Update Downloader" dialog of one update: its button (or the close box) asks the worker to
// stop; the dialog ends at the first message after the worker has finished.
class DownloaderDialog : public platform::DialogHandler {
 public:
  DownloaderDialog(std::shared_ptr<UpdateRun> run, std::shared_ptr<DownloaderDisplay> display)
      : Run(std::move(run)), Display(std::move(display)) {}

  void Initialise(platform::DialogWindow& window) override;
  void Command(platform::DialogWindow& window, int id, platform::ControlEvent event) override;
  void UpDown(platform::DialogWindow&, int, int) override {}
  void BeforeMessage(platform::DialogWindow& window) override;
  void Failed(platform::DialogWindow& window, const std::string& what) override;

 private:
  std::shared_ptr<UpdateRun> Run;
  std::shared_ptr<DownloaderDisplay> Display;
};

}  // namespace kestrune
