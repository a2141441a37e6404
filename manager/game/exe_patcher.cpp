/*
 * Reads the game's executable into memory, finds or swaps a name that a zero byte follows in its
 * bytes, and writes the results back through ReplaceFile. FindImportNames streams a file in pieces
 * to tell which of the two names appear anywhere, and ScanGameExe ranks that answer.
 * SwapImportName reads the whole file, checks that the name is there, offers a backup while none
 * can be read, then replaces the name and writes the file. CreateAlternateExe builds a second
 * executable from the same kind of read through MakeAlternateExe. Failures reach the player
 * through the Messenger, or the caller through the optional FileError.
 */
#include "manager/game/exe_patcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "manager/mods/file_access.h"
#include "platform/file.h"

namespace kestrune {
namespace {

// Executables are read whole; larger files than this are not the game's.
constexpr std::size_t kMaxExeSize = std::size_t{1} << 30;

// The game's executable, whole; nothing when it cannot be read, or, after saying so, when it
// cannot be held in memory.
std::optional<std::string> ReadGameExe(Messenger& messenger, platform::FileError* why = nullptr) {
  try {
    // The 1 GiB limit and the out-parameter are passed on unchanged, so the reason for a failed
    // read is left to ReadWholeFile to fill in.
    return platform::ReadWholeFile(kGameExe, kMaxExeSize, why);
  } catch (const std::bad_alloc&) {
    // Only an allocation failure is shown here; a read that fails stays silent, which is why
    // CreateAlternateExe can return false without a message.
    messenger.Show(MessageKind::Information, kNoMemoryText);
    return std::nullopt;
  }
}

// Replaces the first name that a zero byte follows; false when there is none.
bool ReplaceImportName(std::string& bytes, std::string_view from, std::string_view to) {
  const std::optional<std::size_t> at = FindImportName(bytes, from);
  // Overwrites to.size() bytes at the match; with the two 12-byte names the file keeps its size
  // and the zero byte after the name.
  if (at) bytes.replace(*at, to.size(), to);
  return at.has_value();
}

// The renderer patch of release 1.0.0.5, at file offsets.
void ApplyRendererPatch(std::string& bytes) {
  // The destination ends at 0x12E1164 + 124 = 0x12E11E0, which is exactly kRendererPatchMinSize,
  // so MakeAlternateExe's size check keeps every write here inside the buffer; the source ends at
  // 0x12E1110, before the destination starts, so the ranges do not overlap.
  std::memcpy(&bytes[0x12E1164], &bytes[0x12E1094], 124);
  bytes[0x11C9070] = 0x6C;
  bytes[0xA6791E] = bytes[0xA6791F] = '\xFF';
  bytes[0xC9825B] = bytes[0xC9825C] = '\xFF';
}

// On Yes, writes the backup; false when it was asked for and could not be written.
bool OfferBackup(Messenger& messenger, const std::string& bytes) {
  // A backup that can already be read, or a No, lets the change go on without writing; the
  // short-circuit asks the question only when no backup can be read.
  if (CanReadFile(kGameExeBackup) || !messenger.Show(MessageKind::Question, kBackupQuestion))
    return true;
  // The backup gets the bytes as read, before the swap, so it holds the file as it was at this
  // call, which may already be a swapped one.
  const platform::ReplaceResult backup = ReplaceFile(kGameExeBackup, bytes);
  if (backup.Done()) return true;
  // Returning false here makes SwapImportName stop before the executable is touched.
  messenger.Show(MessageKind::Information, WithReason(kBackupFailedText, backup.Why));
  return false;
}

}  // namespace

std::optional<ImportNames> FindImportNames(const std::string& path) {
  const std::unique_ptr<platform::InputFile> file = platform::InputFile::Open(path, true);
  if (!file) return std::nullopt;
  bool system = false, loader = false;
  // Each piece is searched with the end of the one before it, so that no name is cut in two.
  constexpr std::size_t kPiece = 1 << 20, kCarry = kSystemImport.size() - 1;
  std::string window(kCarry + kPiece, '\0');
  std::size_t carried = 0;
  for (std::int64_t offset = 0;;) {
    // Each read lands just after the carried bytes; a read of zero ends the loop, and for an empty
    // file that leaves both flags false.
    const std::size_t got = file->ReadAt(offset, &window[carried], kPiece);
    if (got == 0) break;
    offset += static_cast<std::int64_t>(got);
    const std::string_view seen(window.data(), carried + got);
    system = system || seen.find(kSystemImport) != std::string_view::npos;
    loader = loader || seen.find(kLoaderImport) != std::string_view::npos;
    // After a full first piece, seen has 1048576 bytes and its last 11 move to the front; a read
    // shorter than 11 bytes carries all of seen, and memmove is used because the ranges can then
    // overlap.
    carried = std::min(kCarry, seen.size());
    std::memmove(&window[0], seen.data() + seen.size() - carried, carried);
  }
  return ImportNames{system, loader};
}

std::optional<ImportState> ScanGameExe(const std::string& path) {
  const std::optional<ImportNames> names = FindImportNames(path);
  if (!names) return std::nullopt;
  // The system's name wins, so a file holding both names counts as System, not patched.
  return names->System   ? ImportState::System
         : names->Loader ? ImportState::Loader
                         : ImportState::Neither;
}

std::optional<std::size_t> FindImportName(std::string_view bytes, std::string_view name) {
  // The appended zero byte means "imagehlp.dllX" does not match; only the name ending at a zero
  // byte does.
  const std::string terminated = std::string(name) + '\0';
  const std::size_t at = bytes.find(terminated);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

SwapResult SwapImportName(Messenger& messenger, std::string_view from, std::string_view to,
                          platform::FileError* why) {
  std::optional<std::string> read = ReadGameExe(messenger, why);
  if (!read) return SwapResult::Failed;
  std::string bytes = std::move(*read);
  // Checked before the backup offer, so NameNotFound asks nothing and writes nothing.
  if (!FindImportName(bytes, from)) return SwapResult::NameNotFound;
  if (!OfferBackup(messenger, bytes)) return SwapResult::BackupFailed;
  // The result is not needed: the same bytes were just found to hold the name.
  ReplaceImportName(bytes, from, to);
  const platform::ReplaceResult replaced = ReplaceFile(kGameExe, bytes);
  if (replaced.Done()) return SwapResult::Swapped;
  platform::Fail(why, replaced.Why);
  return SwapResult::Failed;
}

std::string NameNotFoundText(std::string_view from) {
  std::string text = "Veltrix.exe was not changed: it does not load a library named \"";
  text += from;
  text +=
      "\", which Kestrune swaps to switch mod support, so mod support stays as it was. Is it "
      "the game's own executable?";
  return text;
}

std::optional<std::string> MakeAlternateExe(std::string bytes) {
  // The size check comes first so ApplyRendererPatch's fixed offsets stay inside the buffer; an
  // executable that already imports the loader finds no name to replace and still gets the patch.
  if (bytes.size() < kRendererPatchMinSize) return std::nullopt;
  ReplaceImportName(bytes, kSystemImport, kLoaderImport);
  ApplyRendererPatch(bytes);
  return bytes;
}

bool CreateAlternateExe(Messenger& messenger) {
  std::optional<std::string> read = ReadGameExe(messenger);
  if (!read) return false;
  std::string bytes = std::move(*read);
  // The size is kept before the bytes are moved away, for the message below.
  const std::size_t size = bytes.size();
  std::optional<std::string> alternate = MakeAlternateExe(std::move(bytes));
  if (!alternate) {
    std::string text = "Veltrix.exe is too small for the ZiVederavu patch: it has ";
    text += std::to_string(size);
    text += " bytes, and the patch needs at least ";
    text += std::to_string(kRendererPatchMinSize);
    text += " (release 1.0.0.5 of the game). The alternate EXE was not created.";
    messenger.Show(MessageKind::Information, text);
    return false;
  }
  // A failed write returns false with no message.
  if (!ReplaceFile(kAlternateExe, *alternate).Done()) return false;
  messenger.Show(MessageKind::Information, kAlternateCreatedText);
  return true;
}

}  // namespace kestrune
