// Serving the game's reads of a handled archive from its virtual archive.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/file.h"
#include "redirector/simple_logger.h"
#include "redirector/varnlode.h"

namespace varnlode {
namespace {

constexpr std::int64_t kHeaderSize = 2048;

// A request may run this far past the TOC chunk without an error line.
constexpr std::int64_t kTocSlack = 24;

void Zero(void* buffer, std::int64_t count) { std::memset(buffer, 0, static_cast<size_t>(count)); }

// The entry that holds the position: the one starting there, else the one before where the
// position would be inserted; nothing before the first entry.
const TFileInfoRec* EntryAt(const TFileInfoList& files, std::int64_t position, int& index) {
  TFileInfoRec probe;
  probe.Offset = position;
  // Entries starting at the position sort after a probe with an empty name.
  files.Search(probe, index);
  if (index < files.Count() && files.GetItem(index).Offset == position)
    return &files.GetItem(index);
  --index;
  return index >= 0 ? &files.GetItem(index) : nullptr;
}

// Serialises a table as its chunk and copies count bytes from chunk offset rel; the part past the
// chunk's end is zero. The tables are shared by every read of the archive: one write at a time.
void CopyChunk(TCriCpkAnalyzer& analyzer, int kind, std::mutex& tableLock, std::uint8_t* out,
               std::int64_t rel, std::int64_t count) {
  TCriMemoryStream image;
  {
    std::lock_guard guard(tableLock);
    TCriCpkAnalyzer::WriteTableChunk(image, kind, false, analyzer.GetUtf(kind));
  }
  const std::int64_t available = std::clamp<std::int64_t>(image.Size() - rel, 0, count);
  if (available > 0) std::memcpy(out, image.Bytes.data() + rel, static_cast<size_t>(available));
  Zero(out + available, count - available);
}

}  // namespace

bool TVarnlode::ReadCpk(std::intptr_t handle, void* buffer, std::int64_t& bytesRead,
                        std::int64_t bufferSize, std::int64_t count, std::int64_t position) const {
  bytesRead = 0;
  const TCpkFileRec record = GetCpkRecByHandle(handle);
  if (record.FileName.empty()) return false;
  return ServeRead(record, buffer, bytesRead, bufferSize, count, position);
}

bool TVarnlode::ServeRead(const TCpkFileRec& record, void* buffer, std::int64_t& bytesRead,
                          std::int64_t bufferSize, std::int64_t count,
                          std::int64_t position) const {
  bytesRead = 0;
  if (!record.FileList || !record.Analyzer || !record.Analyzer->GetUtf(cpkHead) ||
      !record.Analyzer->GetUtf(cpkToc)) {
    Log("<c>ERROR: essential objects not assigned!");
    return false;
  }
  const bool layout = record.VirtualSize > 0;
  if (!record.Prepared || (!layout && !HandleCpksWithoutExtFiles)) return false;
  if (position < 0 || count < 0 || bufferSize < 0) {
    Log("<c>ERROR: value < 0!");
    return false;
  }
  if (bufferSize < count) {
    Log("<c>ERROR: trying to read more than buffer can hold!");
    return false;
  }
  if (count > std::numeric_limits<std::int64_t>::max() - position) {
    Log("<c>ERROR: trying to read past the largest position!");
    return false;
  }
  const TFileInfoList& files = *record.FileList;

  // Without a virtual layout the archive is read as it is; only the region is logged.
  if (!layout) {
    if (position < kHeaderSize) {
      Log(position + count > kHeaderSize ? "<c>ERROR: trying to read beyond header!"
                                         : "<b>Header read detected ...");
    } else if (position >= record.TocOffset && position < record.TocOffset + record.TocSize) {
      Log(position - record.TocOffset + count > std::int64_t{record.TocSize} + kTocSlack
              ? "<c>ERROR: trying to read beyond TOC!"
              : "<b>TOC read detected ...");
    } else {
      int index;
      if (const TFileInfoRec* entry = EntryAt(files, position, index))
        LogFmt("read of \"<b>%s<!>\" detected, no external file, using CPK", entry->Name);
    }
    return ReadAt(record.Handle, buffer, bytesRead, bufferSize, count, position);
  }

  // The request is served piece by piece, each from the region of the virtual archive it falls
  // in: a read that runs on past the header, the TOC or a file gets the bytes that follow there.
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int64_t end = position + count;
  std::int64_t pos = position;
  bool firstPiece = true;
  while (pos < end) {
    const std::int64_t left = end - pos;
    std::int64_t piece = 0;
    if (pos < kHeaderSize) {
      if (firstPiece) {
        Log(end > kHeaderSize ? "<c>ERROR: trying to read beyond header!"
                              : "<b>Header read detected ...");
        if (left > kHeaderSize) Log("<c>ERROR: header too small!");
      }
      piece = std::min(left, kHeaderSize - pos);
      CopyChunk(*record.Analyzer, cpkHead, TableLock, out, pos, piece);
    } else if (pos >= record.TocOffset && pos < record.TocOffset + record.TocSize) {
      const std::int64_t rel = pos - record.TocOffset;
      if (firstPiece) {
        Log(rel + left > std::int64_t{record.TocSize} + kTocSlack
                ? "<c>ERROR: trying to read beyond TOC!"
                : "<b>TOC read detected ...");
        if (left > record.TocSize) Log("<c>ERROR: TOC too small!");
      }
      piece = std::min(left, std::int64_t{record.TocSize} - rel);
      CopyChunk(*record.Analyzer, cpkToc, TableLock, out, rel, piece);
    } else if (pos >= record.VirtualSize) {
      // Past the archive's end: zeros, as past the end of a chunk.
      piece = left;
      Zero(out, piece);
    } else {
      int index;
      const TFileInfoRec* entry = EntryAt(files, pos, index);
      if (!entry) {
        // Only the TOC, placed first, lies between the header and the first file.
        Log("<c>ERROR: no file at this position!");
        return false;
      }
      const std::int64_t rel = pos - entry->Offset;
      if (firstPiece && rel + left > entry->FileSize)
        LogFmt("<c>ERROR: trying to read %d bytes beyond file \"%s\"!",
               rel + left - entry->FileSize, entry->Name);
      if (rel >= entry->FileSize) {
        // The gap up to the next file, or up to the TOC placed last.
        const std::int64_t next = index + 1 < files.Count() ? files.GetItem(index + 1).Offset
                                  : record.TocOffset > pos  ? record.TocOffset
                                                            : record.VirtualSize;
        piece = std::min(left, next - pos);
        Zero(out, piece);
      } else {
        piece = std::min(left, std::int64_t{entry->FileSize} - rel);
        std::int64_t done = 0;
        bool served;
        if (!entry->ExtPath.empty()) {
          LogFmt("read of \"<d>%s<!>\" detected, o=<f>$%x<!>, -> <d>\"%s\"", entry->Name, rel,
                 entry->ExtPath);
          // Opened for each read: no handle is kept between reads.
          const auto loose = platform::InputFile::Open(entry->ExtPath, true);
          served = ReadAt(loose ? loose->NativeHandle() : 0, out, done, left, piece, rel);
        } else {
          LogFmt("read of \"<b>%s<!>\" detected, no external file, using CPK", entry->Name);
          served = ReadAt(record.Handle, out, done, left, piece, entry->SourceOffset + rel);
        }
        if (!served) {
          if (done < piece)
            LogFmt("<c>ERROR: read %d of %d bytes of \"%s\"", done, piece, entry->Name);
          bytesRead += done;
          return false;
        }
      }
    }
    out += piece;
    pos += piece;
    bytesRead += piece;
    firstPiece = false;
  }
  return true;
}

bool TVarnlode::ReadAt(std::intptr_t handle, void* buffer, std::int64_t& bytesRead,
                       std::int64_t bufferSize, std::int64_t count, std::int64_t position) {
  bytesRead = 0;
  if (handle == 0 || handle == platform::kInvalidFileHandle) {
    Log("<c>ERROR: Invalid file handle!");
    return false;
  }
  if (bufferSize < count) {
    Log("<c>ERROR: trying to read more than buffer can hold!");
    return false;
  }
  if (count < 0 || position < 0) return false;
  // The system reads the low 32 bits of the count.
  const auto wanted = static_cast<std::uint32_t>(count);
  bytesRead = static_cast<std::int64_t>(platform::ReadFileAt(handle, position, buffer, wanted));
  return bytesRead == count;
}

}  // namespace varnlode
