/*
 * Runs the "Conflicts of" dialog. Initialise draws an empty list, then starts a detached worker
 * that calls FindModConflicts on its own copy of the job. The worker posts each progress step to
 * the summary line, and at the end posts the report to Show, all through the window's mailbox. The
 * dialog and the worker share only the Left flag. The dialog's destructor sets it, and the worker
 * reads it both as its stop flag and to decide whether to post a report at all.
 */
#include "manager/dialog/conflicts_dialog.h"

#include <boost/thread/thread.hpp>
#include <exception>
#include <memory>
#include <vector>

#include "manager/dialog/downloader_dialog.h"
#include "manager/dialog/kestrune_ids.h"

namespace kestrune {
namespace {

std::vector<platform::ListColumn> Columns() {
  return {{"Archive", 70}, {"File", 120}, {"Game reads it from", 90}, {"Also supplied by", 120}};
}

// The problems, a line each, in the three lines under the list: beyond two, the last line says
// how many more there are and starts the first of them.
std::string ProblemsText(const std::vector<std::string>& problems) {
  std::string text;
  for (size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += '\n';
    // Example: five problems give two lines as they are, then a third line reading "3 more: "
    // followed by the third problem. With exactly three problems, all three lines stand as written
    // and nothing is summed up.
    if (i == 2 && problems.size() > 3) {
      text += std::to_string(problems.size() - 2);
      text += " more: ";
      text += problems[i];
      break;
    }
    text += problems[i];
  }
  return text;
}

// Each conflict row becomes a list row that is neither ticked nor dimmed. The columns are then
// fitted to the new texts, after the empty list that Initialise drew.
void Show(platform::DialogWindow& window, const ConflictsReport& report) {
  std::vector<platform::ListRow> rows;
  for (const ConflictRow& row : report.Rows)
    rows.push_back({{row.Archive, row.File, row.Winner, row.Others}, false, false});
  window.SetList(KESTRUNE_CONFLICTS_LIST, Columns(), rows, false);
  window.FitListColumns(KESTRUNE_CONFLICTS_LIST);
  window.SetText(KESTRUNE_CONFLICTS_SUMMARY, report.Summary);
  window.SetText(KESTRUNE_CONFLICTS_PROBLEMS, ProblemsText(report.Problems));
}

// "Reading data\stage.cpk (1 of 3)... mod 120 of 300".
std::string ProgressLine(const ConflictsProgress& now) {
  std::string line = "Reading " + now.Archive + " (" + std::to_string(now.ArchiveNumber) + " of " +
                     std::to_string(now.Archives) + ")...";
  // ModsDone counts the mods already finished, so the line names the mod being read: ModsDone 0
  // with Mods 3 reads "mod 1 of 3". At an archive's start Mods is 0, so the mod part is left off.
  if (now.Mods > 0)
    line += " mod " + std::to_string(now.ModsDone + 1) + " of " + std::to_string(now.Mods);
  return line;
}

}  // namespace

void ConflictsDialog::Initialise(platform::DialogWindow& window) {
  window.SetIcon(KESTRUNE_ICON);
  window.SetCaption("Conflicts of " + Title);
  window.MakeResizable({{KESTRUNE_CONFLICTS_SUMMARY, false, false, true, false},
                        {KESTRUNE_CONFLICTS_LIST, false, false, true, true},
                        {KESTRUNE_CONFLICTS_PROBLEMS, false, true, true, true},
                        {KESTRUNE_CLOSE, true, true, true, true}});
  window.SetList(KESTRUNE_CONFLICTS_LIST, Columns(), {}, false);
  window.FitListColumns(KESTRUNE_CONFLICTS_LIST);
  window.SetText(KESTRUNE_CONFLICTS_SUMMARY, "Reading the game's archives...");
  // The worker has copies of what it needs; what it posts is dropped once the dialog is gone.
  boost::thread([job = Job, mailbox = window.Mailbox(), left = Left] {
    const auto progress = [&](const ConflictsProgress& now) {
      mailbox->Post([line = ProgressLine(now)](platform::DialogWindow& window) {
        window.SetText(KESTRUNE_CONFLICTS_SUMMARY, line);
      });
    };
    ConflictsReport report;
    try {
      // The worker's copy of the shared_ptr keeps the flag alive after the dialog has been
      // destroyed, so the computation can still test it.
      report = FindModConflicts(job, progress, left.get());
    } catch (const std::exception& failure) {
      report.Problems.push_back(CommandFailedText(failure.what()));
    }
    // Once the dialog has ended, the report is not posted. On that path the computation has also
    // been asked to stop, which gives an empty report.
    if (!*left) mailbox->Post([report](platform::DialogWindow& window) { Show(window, report); });
  }).detach();
}

void ConflictsDialog::Command(platform::DialogWindow& window, int id, platform::ControlEvent) {
  if (id == KESTRUNE_CLOSE) window.End(0);
}

void ConflictsDialog::Failed(platform::DialogWindow& window, const std::string& what) {
  window.SetText(KESTRUNE_CONFLICTS_PROBLEMS, CommandFailedText(what));
}

}  // namespace kestrune
