/*
 * Carries the update worker's display calls over to the downloader dialog's thread, and lets that
 * dialog ask the worker to stop. DownloaderDisplay queues posted calls in Waiting until Attach
 * hands it the mailbox, and forwards them directly after that. Once Detach has run, it drops
 * everything. Guard serialises these because the worker thread and the dialog's thread both call
 * them. DownloaderDialog attaches the display in Initialise, sets UpdateStopRequested on Close,
 * and ends at the first message after UpdateFinished.
 */
#include "manager/dialog/downloader_dialog.h"

#include <future>

#include "manager/dialog/kestrune_ids.h"

namespace kestrune {

void DownloaderDisplay::Attach(std::shared_ptr<platform::DialogMailbox> mailbox) {
  std::lock_guard<std::mutex> lock(Guard);
  // An Attach that comes after Detach is ignored, so calls that were already dropped are never
  // delivered.
  if (Ended) return;
  Mailbox = std::move(mailbox);
  for (auto& call : Waiting) Mailbox->Post(std::move(call));
  Waiting.clear();
}

void DownloaderDisplay::Detach() {
  // dropped is declared before the lock, so it is destroyed after Guard is released. If a dropped
  // call holds the last reference to a promise from Show, its destruction breaks that promise, and
  // the waiting worker returns.
  std::vector<std::function<void(platform::DialogWindow&)>> dropped;
  std::lock_guard<std::mutex> lock(Guard);
  Ended = true;
  Mailbox.reset();
  dropped.swap(Waiting);
}

void DownloaderDisplay::Post(std::function<void(platform::DialogWindow&)> call) {
  std::lock_guard<std::mutex> lock(Guard);
  // Attached: forward the call. Not yet attached: queue it. Ended: let it go.
  if (Mailbox)
    Mailbox->Post(std::move(call));
  else if (!Ended)
    Waiting.push_back(std::move(call));
}

void DownloaderDisplay::FilesProgress(int percent) {
  Post([percent](platform::DialogWindow& w) { w.SetProgress(KESTRUNE_FILES_PROGRESS, percent); });
}

void DownloaderDisplay::TransferProgress(int percent) {
  Post(
      [percent](platform::DialogWindow& w) { w.SetProgress(KESTRUNE_TRANSFER_PROGRESS, percent); });
}

void DownloaderDisplay::Status(const std::string& line1, const std::string& line2) {
  Post([line1, line2](platform::DialogWindow& w) {
    w.SetText(KESTRUNE_DOWNLOADER_LINE1, line1);
    w.SetText(KESTRUNE_DOWNLOADER_LINE2, line2);
  });
}

void DownloaderDisplay::Error(const std::string& text) { Show(text, platform::MessageKind::Error); }

void DownloaderDisplay::Notice(const std::string& text) {
  Show(text, platform::MessageKind::Information);
}

void DownloaderDisplay::Show(const std::string& text, platform::MessageKind kind) {
  // The worker waits until the player has read it; a dropped call breaks the promise.
  auto shown = std::make_shared<std::promise<void>>();
  std::future<void> done = shown->get_future();
  Post([text, kind, shown = std::move(shown)](platform::DialogWindow& w) {
    w.ShowMessage("Kestrune", text, kind);
    shown->set_value();
  });
  done.wait();
}

// The call does nothing when run. Its arrival is a message for the dialog, and BeforeMessage then
// ends the dialog if the run has finished.
void DownloaderDisplay::Nudge() {
  Post([](platform::DialogWindow&) {});
}

void DownloaderDialog::Initialise(platform::DialogWindow& window) {
  Display->Attach(window.Mailbox());
}

void DownloaderDialog::Command(platform::DialogWindow& window, int id, platform::ControlEvent) {
  // After the run has finished, Close asks nothing more of the worker; BeforeMessage ends the
  // dialog.
  if (id != KESTRUNE_CLOSE || Run->UpdateFinished) return;
  Run->UpdateStopRequested = true;
  // Said at once, not only at the transfer's next progress: a stalled server may send none.
  window.SetText(KESTRUNE_DOWNLOADER_LINE1, "Stopping downloader...");
  window.SetText(KESTRUNE_DOWNLOADER_LINE2, "");
}

void DownloaderDialog::BeforeMessage(platform::DialogWindow& window) {
  if (Run->UpdateFinished) window.End(0);
}

void DownloaderDialog::Failed(platform::DialogWindow& window, const std::string& what) {
  window.ShowMessage("Kestrune", CommandFailedText(what), platform::MessageKind::Error);
}

std::string CommandFailedText(const std::string& what) {
  return "Kestrune could not finish the last command: " + what +
         ".\n\nIt goes on running; please check that what you last did took effect.";
}

}  // namespace kestrune
