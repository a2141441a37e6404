/*
 * Carries a replacement through create, write, flush and move. Out stays set only while the
 * replacement is live, so every call after a failure or a commit returns false at once, and
 * Outcome keeps the first step that failed.
 */
#include "platform/file_replacement.h"

namespace platform {

FileReplacement::FileReplacement(std::string target, std::string beside)
    : Target(std::move(target)), Beside(std::move(beside)) {
  Out = OutputFile::Create(Beside, &Outcome.Why);
  if (!Out) Outcome.Failed = ReplaceStep::Create;
}

FileReplacement::~FileReplacement() {
  // An unfinished replacement marks no failed step: Result still reads as done, with the file
  // beside removed.
  if (Out) Stop(ReplaceStep::None);
}

bool FileReplacement::Stop(ReplaceStep step) {
  if (step != ReplaceStep::None) Outcome.Failed = step;
  Out.reset();
  RemoveFile(Beside);
  return false;
}

bool FileReplacement::Write(std::string_view bytes) {
  if (!Out) return false;
  return Out->Write(bytes, &Outcome.Why) || Stop(ReplaceStep::Write);
}

bool FileReplacement::Commit() {
  if (!Out) return false;
  if (!Out->Flush(&Outcome.Why)) return Stop(ReplaceStep::Write);
  // The file beside is closed before it is moved over the target.
  Out.reset();
  if (MoveFileOver(Beside, Target, &Outcome.Why)) return true;
  Outcome.Failed = ReplaceStep::Move;
  // A failed move leaves the target untouched, so removing the file beside restores the state from
  // before.
  RemoveFile(Beside);
  return false;
}

ReplaceResult ReplaceFileContent(const std::string& target, const std::string& beside,
                                 std::string_view bytes) {
  FileReplacement replacement(target, beside);
  if (replacement.Write(bytes)) replacement.Commit();
  return replacement.Result();
}

}  // namespace platform
