// Kestrune: with a command line, a launcher that stores it as the mods database's path and starts
// the game; without one, the main dialog. Ends with exit code 0 either way.
#include "manager/dialog/kestrune_ids.h"
#include "manager/dialog/main_dialog.h"
#include "manager/model/kestrune_model.h"
#include "platform/arguments.h"
#include "platform/dialog.h"
#include "platform/path.h"

int main() {
  const std::string startDirectory = platform::CurrentDirectory();
  const std::string commandLine = platform::CommandLineText();
  if (!commandLine.empty()) {
    platform::ShellOpen(kestrune::KestruneModel::RunLauncher(commandLine), startDirectory, false);
    return 0;
  }
  kestrune::MainDialog dialog(startDirectory);
  platform::RunModalDialog(KESTRUNE_MAIN_DIALOG, dialog);
  if (dialog.GameToStart()) platform::ShellOpen(*dialog.GameToStart(), startDirectory, false);
  return 0;
}
