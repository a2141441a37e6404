#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/file_error.h"

namespace platform {

// Where a replacement stopped: creating the file beside the target, writing it (or flushing it to
// the disk), or moving it over the target.
enum class ReplaceStep { None, Create, Write, Move };

struct ReplaceResult {
  ReplaceStep Failed = ReplaceStep::None;
  FileError Why;
  bool Done() const { return Failed == ReplaceStep::None; }
};

// A file's new content, written to a file beside it (a name in the same folder, which the caller
// chooses) and put in its place in one step once all of it is on the disk: the target is either
// as it was or wholly new. The file beside is removed unless the replacement was committed.
class FileReplacement {
 public:
  FileReplacement(std::string target, std::string beside);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // Appends the bytes; false when they were not all written, or the replacement has ended.
  bool Write(std::string_view bytes);
  // Flushes the file beside to the disk and moves it over the target; false, with the target as it
  // was and nothing beside it, when a step failed (this one or one before). Ends the replacement.
  bool Commit();
  // The first step that failed, with the system's reason.
  const ReplaceResult& Result() const { return Outcome; }

 private:
  // Ends the replacement where the step failed (None: unfinished): the file beside is closed and
  // removed.
  bool Stop(ReplaceStep step);

  std::string Target, Beside;
  std::unique_ptr<OutputFile> Out;  // the file beside, until the replacement ends
  ReplaceResult Outcome;
};

// Replaces the target's content with the bytes, through a file beside it as above.
ReplaceResult ReplaceFileContent(const std::string& target, const std::string& beside,
                                 std::string_view bytes);

}  // namespace platform
