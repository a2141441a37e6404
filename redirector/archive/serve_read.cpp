// Serving the game's reads of a handled archive from its virtual archive.
#include "redirector/archive/serve_read.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/file.h"
#include "redirector/log/simple_logger.h"

namespace varnlode {
namespace {

// A request may run this far past the TOC chunk without an error line.
constexpr std::int64_t kTocSlack = 24;

void Zero(void* buffer, std::int64_t count) { std::memset(buffer, 0, static_cast<size_t>(count)); }

// The part of an archive a position lies in.
enum TReadRegion { rrHeader, rrToc, rrFiles };

TReadRegion RegionAt(const TCpkFileRec& record, std::int64_t position) {
  if (position < kCpkHeaderSize) return rrHeader;
  if (position >= record.TocOffset && position < record.TocOffset + record.TocSize) return rrToc;
  return rrFiles;
}

// Logs a read of count bytes from the position that starts in the header or in the TOC, and
// whether it stays inside.
void LogTableRead(const TCpkFileRec& record, TReadRegion region, std::int64_t position,
                  std::int64_t count) {
  if (region == rrHeader) {
    Log(position + count > kCpkHeaderSize ? "<c>ERROR: trying to read beyond header!"
                                          : "<b>Header read detected ...");
  } else if (region == rrToc) {
    Log(position - record.TocOffset + count > std::int64_t{record.TocSize} + kTocSlack
            ? "<c>ERROR: trying to read beyond TOC!"
            : "<b>TOC read detected ...");
  }
}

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

// Without a virtual layout the archive is read as it is; only the region is logged.
bool ReadAsItIs(const TCpkFileRec& record, void* buffer, std::int64_t& bytesRead,
                std::int64_t bufferSize, std::int64_t count, std::int64_t position) {
  const TReadRegion region = RegionAt(record, position);
  LogTableRead(record, region, position, count);
  int index;
  if (region == rrFiles)
    if (const TFileInfoRec* entry = EntryAt(*record.FileList, position, index))
      LogFmt("read of \"<b>%s<!>\" detected, no external file, using CPK", entry->Name);
  return ReadAt(record.Handle, buffer, bytesRead, bufferSize, count, position);
}

// A request served piece by piece from the virtual archive, each piece from the region it falls
// in: a read that runs on past the header, the TOC or a file gets the bytes that follow there.
class TVirtualRead {
 public:
  TVirtualRead(const TCpkFileRec& record, std::mutex& tableLock, std::uint8_t* out)
      : Record(record), Files(*record.FileList), TableLock(tableLock), Out(out) {}

  // Serves the bytes from position to end; bytesRead counts those served.
  bool Serve(std::int64_t position, std::int64_t end, std::int64_t& bytesRead) {
    for (std::int64_t pos = position; pos < end; FirstPiece = false) {
      const std::int64_t piece = ServePiece(pos, end - pos, bytesRead);
      if (piece < 0) return false;
      Out += piece;
      pos += piece;
      bytesRead += piece;
    }
    return true;
  }

 private:
  // Serves the piece of the left bytes at pos that lies in one region; its size, or -1 when the
  // read fails (bytesRead then counts what was read of it).
  std::int64_t ServePiece(std::int64_t pos, std::int64_t left, std::int64_t& bytesRead) {
    const TReadRegion region = RegionAt(Record, pos);
    if (FirstPiece) LogTableRead(Record, region, pos, left);
    if (region == rrHeader) {
      if (FirstPiece && left > kCpkHeaderSize) Log("<c>ERROR: header too small!");
      const std::int64_t piece = std::min(left, kCpkHeaderSize - pos);
      CopyChunk(*Record.Analyzer, cpkHead, TableLock, Out, pos, piece);
      return piece;
    }
    if (region == rrToc) {
      if (FirstPiece && left > Record.TocSize) Log("<c>ERROR: TOC too small!");
      const std::int64_t rel = pos - Record.TocOffset;
      const std::int64_t piece = std::min(left, std::int64_t{Record.TocSize} - rel);
      CopyChunk(*Record.Analyzer, cpkToc, TableLock, Out, rel, piece);
      return piece;
    }
    if (pos >= Record.VirtualSize) {
      // Past the archive's end: zeros, as past the end of a chunk.
      Zero(Out, left);
      return left;
    }
    return ServeFilePiece(pos, left, bytesRead);
  }

  std::int64_t ServeFilePiece(std::int64_t pos, std::int64_t left, std::int64_t& bytesRead) {
    int index;
    const TFileInfoRec* entry = EntryAt(Files, pos, index);
    if (!entry) {
      // Only the TOC, placed first, lies between the header and the first file.
      Log("<c>ERROR: no file at this position!");
      return -1;
    }
    const std::int64_t rel = pos - entry->Offset;
    if (FirstPiece && rel + left > entry->FileSize)
      LogFmt("<c>ERROR: trying to read %d bytes beyond file \"%s\"!", rel + left - entry->FileSize,
             entry->Name);
    if (rel >= entry->FileSize) {
      // The gap up to the next file, or up to the TOC placed last.
      const std::int64_t next = index + 1 < Files.Count() ? Files.GetItem(index + 1).Offset
                                : Record.TocOffset > pos  ? Record.TocOffset
                                                          : Record.VirtualSize;
      const std::int64_t piece = std::min(left, next - pos);
      Zero(Out, piece);
      return piece;
    }
    const std::int64_t piece = std::min(left, std::int64_t{entry->FileSize} - rel);
    std::int64_t done = 0;
    bool served;
    if (!entry->ExtPath.empty()) {
      LogFmt("read of \"<d>%s<!>\" detected, o=<f>$%x<!>, -> <d>\"%s\"", entry->Name, rel,
             entry->ExtPath);
      // Opened for each read: no handle is kept between reads.
      const auto loose = platform::InputFile::Open(entry->ExtPath, true);
      served = ReadAt(loose ? loose->NativeHandle() : 0, Out, done, left, piece, rel);
    } else {
      LogFmt("read of \"<b>%s<!>\" detected, no external file, using CPK", entry->Name);
      served = ReadAt(Record.Handle, Out, done, left, piece, entry->SourceOffset + rel);
    }
    if (served) return piece;
    if (done < piece) LogFmt("<c>ERROR: read %d of %d bytes of \"%s\"", done, piece, entry->Name);
    bytesRead += done;
    return -1;
  }

  const TCpkFileRec& Record;
  const TFileInfoList& Files;
  std::mutex& TableLock;
  std::uint8_t* Out;
  bool FirstPiece = true;
};

}  // namespace

bool ServeRead(const TCpkFileRec& record, bool handleCpksWithoutExtFiles, std::mutex& tableLock,
               void* buffer, std::int64_t& bytesRead, std::int64_t bufferSize, std::int64_t count,
               std::int64_t position) {
  bytesRead = 0;
  if (!record.FileList || !record.Analyzer || !record.Analyzer->GetUtf(cpkHead) ||
      !record.Analyzer->GetUtf(cpkToc)) {
    Log("<c>ERROR: essential objects not assigned!");
    return false;
  }
  const bool layout = record.VirtualSize > 0;
  if (!record.Prepared || (!layout && !handleCpksWithoutExtFiles)) return false;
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
  if (!layout) return ReadAsItIs(record, buffer, bytesRead, bufferSize, count, position);
  TVirtualRead read(record, tableLock, static_cast<std::uint8_t*>(buffer));
  return read.Serve(position, position + count, bytesRead);
}

bool ReadAt(std::intptr_t handle, void* buffer, std::int64_t& bytesRead, std::int64_t bufferSize,
            std::int64_t count, std::int64_t position) {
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
