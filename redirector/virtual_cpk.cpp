// Building a virtual archive: the archive's TOC, the mods' files merged into it, every file placed
// anew, and the header and TOC tables rewritten to describe that layout.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/directory.h"
#include "platform/text.h"
#include "redirector/config.h"
#include "redirector/simple_logger.h"
#include "redirector/varnlode.h"
#include "redirector/varnlode_ini_mgr.h"

namespace varnlode {
namespace {

// Archive files start after the 2048-byte header; TOC offsets count from there.
constexpr std::int64_t kHeaderSize = 2048;

// The columns of a TOC row that describe a file.
constexpr const char* kFileColumns[] = {"DirName",     "FileName",   "FileSize",
                                        "ExtractSize", "FileOffset", "ID"};

// Whether the column, as it will be written, gives this value in every row: an integer column
// wide enough, its values in the rows (or one constant that is this value). A column the table
// lacks is not written, which is no error.
bool FitsColumn(const TCriUtfTable& table, int column, std::uint64_t value) {
  if (column < 0) return true;
  const TCriUtfFieldInfo& field = table.Fields[static_cast<size_t>(column)];
  if (field.Type > CriSint64) return false;
  if (!(field.Storage & csInRows))
    return value == ((field.Storage & csConstant) ? field.Constant.AsUint64() : 0);
  const int bits = 8 * CriUtfTypeWidth(field.Type) - (field.Type % 2 == 1 ? 1 : 0);
  return bits >= 64 || value < (std::uint64_t{1} << bits);
}

// Logs the first of these columns that cannot hold its value; false then.
bool ColumnsHold(const TCriUtfTable& table, const char* tableName,
                 std::initializer_list<std::pair<const char*, std::uint64_t>> values) {
  for (const auto& [name, value] : values) {
    if (!FitsColumn(table, table.FindColumn(name), value)) {
      LogFmt("<c>ERROR: %s column \"%s\" cannot hold %u", tableName, name, value);
      return false;
    }
  }
  return true;
}

int CompareOffsets(const TFileInfoRec& a, const TFileInfoRec& b) {
  if (a.Offset != b.Offset) return a.Offset < b.Offset ? -1 : 1;
  // Equal offsets (a TOC may give them to empty files) are told apart by name.
  return CompareFileInfoNames(a, b);
}

// The name of a TOC row: the DirName with backslashes and a trailing one, then the FileName.
std::string RowName(const TCriUtfTable& toc, int dirColumn, int fileColumn, int row) {
  std::string name = platform::AnsiToUtf8(toc.GetDataString(dirColumn, row));
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!name.empty()) name += '\\';
  return name + platform::AnsiToUtf8(toc.GetDataString(fileColumn, row));
}

std::int64_t RoundUp(std::int64_t value, std::int64_t align) {
  return align < 2 ? value : (value + align - 1) / align * align;
}

// The per-row cells, other than a file's description, that the TOC's rows carry (a checksum, a
// user string). They describe a file's bytes, so they follow the bytes to the file's new row.
class TExtraCells {
 public:
  explicit TExtraCells(const TCriUtfTable& toc) {
    for (int column = 0; column < toc.ColumnCount; ++column) {
      const TCriUtfFieldInfo& field = toc.Fields[column];
      if (!(field.Storage & csInRows) ||
          std::any_of(std::begin(kFileColumns), std::end(kFileColumns),
                      [&](const char* name) { return field.Name == name; }))
        continue;
      Columns.push_back(column);
    }
    if (Columns.empty()) return;
    const int offsetColumn = toc.FindColumn("FileOffset"), sizeColumn = toc.FindColumn("FileSize");
    Sources.reserve(static_cast<size_t>(toc.RowCount));
    Cells.reserve(static_cast<size_t>(toc.RowCount) * Columns.size());
    for (int row = 0; row < toc.RowCount; ++row) {
      Sources.push_back({static_cast<std::int64_t>(toc.GetDataUint64(offsetColumn, row) +
                                                   static_cast<std::uint64_t>(kHeaderSize)),
                         toc.GetDataUint32(sizeColumn, row), row});
      for (int column : Columns) Cells.push_back(toc.GetDataVarRec(column, row));
    }
    std::sort(Sources.begin(), Sources.end());
  }

  // Gives row r the cells of the archive's row whose bytes the entry serves (its position, when
  // Offset still holds it, and size); a loose file, or a size changed by a mod, keeps zero cells.
  void Restore(TCriUtfTable& toc, int row, const TFileInfoRec& entry) const {
    if (Columns.empty()) return;
    const Source key{entry.SourceOffset, entry.FileSize, -1};
    auto it = std::lower_bound(Sources.begin(), Sources.end(), key);
    const bool found = entry.ExtPath.empty() && it != Sources.end() && it->Offset == key.Offset &&
                       it->Size == key.Size;
    const size_t first = found ? static_cast<size_t>(it->Row) * Columns.size() : 0;
    for (size_t i = 0; i < Columns.size(); ++i)
      toc.SetDataVarRec(Columns[i], row, found ? Cells[first + i] : TCriUtfDataVarRec{});
  }

 private:
  struct Source {
    std::int64_t Offset;
    std::uint32_t Size;
    int Row;
    auto operator<=>(const Source&) const = default;
  };
  std::vector<int> Columns;
  std::vector<Source> Sources;
  std::vector<TCriUtfDataVarRec> Cells;
};

}  // namespace

bool TVarnlode::PrepareCpk(TCpkFileRec& record) const {
  record.ModDir = ChangeFileExt(record.FileName, "") + '\\';
  LogFmt("<b>Analyzing CPK file \"%s\"", record.FileName);
  TFileInfoList internal = NewFileInfoList();
  if (!ReadCpkToc(record, internal)) return false;
  TFileInfoList external = NewFileInfoList();
  if (!TVarnlodeIniMgr::GatherExternalFiles(*this, record, internal, external)) return false;
  LogFmt("<b>%d internal files, <d>%d external files", internal.Count(), external.Count());
  return JoinFiles(record, internal, external);
}

bool TVarnlode::ReadCpkToc(TCpkFileRec& record, TFileInfoList& internal) {
  auto analyzer = std::make_shared<TCriCpkAnalyzer>();
  analyzer->QuietErrors = true;
  // Only tables that loaded whole: a damaged TOC would describe files that are not there.
  if (!analyzer->AnalyzeFile(record.FileName) || !analyzer->GetLoaded(cpkHead) ||
      !analyzer->GetLoaded(cpkToc)) {
    Log("<c>ERROR: Couldn't read header or TOC");
    return false;
  }
  // The other directories are not part of the virtual archive.
  for (int kind : {cpkEtoc, cpkItoc, cpkGtoc}) analyzer->FreeTable(kind);
  const TCriUtfTable& header = *analyzer->GetUtf(cpkHead);
  const TCriUtfTable& toc = *analyzer->GetUtf(cpkToc);
  record.TocOffset =
      static_cast<std::int64_t>(header.GetDataUint64(header.FindColumn("TocOffset"), 0));
  record.TocSize = header.GetDataUint32(header.FindColumn("TocSize"), 0);

  const int dirColumn = toc.FindColumn("DirName"), fileColumn = toc.FindColumn("FileName"),
            sizeColumn = toc.FindColumn("FileSize"), extractColumn = toc.FindColumn("ExtractSize"),
            offsetColumn = toc.FindColumn("FileOffset"), idColumn = toc.FindColumn("ID");
  if (dirColumn < 0 || fileColumn < 0 || sizeColumn < 0 || offsetColumn < 0) {
    LogFmt("<c>ERROR: TOC is missing at least one required field! (ColCount=%d)", toc.ColumnCount);
    return false;
  }
  for (int column : {dirColumn, fileColumn, sizeColumn, extractColumn, offsetColumn, idColumn}) {
    if (column < 0) continue;
    const bool text = column == dirColumn || column == fileColumn;
    const std::uint8_t type = toc.Fields[static_cast<size_t>(column)].Type;
    if (text ? type != CriString : type > CriSint64) {
      LogFmt("<c>ERROR: TOC column \"%s\" is of type %s",
             toc.Fields[static_cast<size_t>(column)].Name, CriUtfTypeName(type));
      return false;
    }
  }
  // Every file must lie inside the archive: reads of it are served from there.
  const std::uint64_t archiveSize = platform::GetFileStatus(record.FileName).Size;
  std::vector<TFileInfoRec> files;
  files.reserve(static_cast<size_t>(toc.RowCount));
  for (int row = 0; row < toc.RowCount; ++row) {
    TFileInfoRec file;
    file.Name = RowName(toc, dirColumn, fileColumn, row);
    const std::uint64_t offset = toc.GetDataUint64(offsetColumn, row);
    file.FileSize = toc.GetDataUint32(sizeColumn, row);
    if (archiveSize < kHeaderSize || offset > archiveSize - kHeaderSize ||
        file.FileSize > archiveSize - kHeaderSize - offset) {
      LogFmt("<c>ERROR: TOC places \"%s\" outside the archive (offset %u, size %u)", file.Name,
             offset, file.FileSize);
      return false;
    }
    file.Offset = file.SourceOffset = static_cast<std::int64_t>(offset) + kHeaderSize;
    file.ExtractSize = extractColumn >= 0 ? toc.GetDataUint32(extractColumn, row) : 0;
    if (file.ExtractSize == 0) file.ExtractSize = file.FileSize;
    file.ID = idColumn >= 0 ? toc.GetDataUint32(idColumn, row) : 0;
    files.push_back(std::move(file));
  }
  // One pass instead of a search per row; a name given twice leaves the archive unhandled.
  std::stable_sort(files.begin(), files.end(), [](const TFileInfoRec& a, const TFileInfoRec& b) {
    return CompareFileInfoNames(a, b) < 0;
  });
  for (size_t i = 1; i < files.size(); ++i) {
    if (CompareFileInfoNames(files[i - 1], files[i]) == 0) {
      LogFmt("<c>ERROR: TOC lists \"%s\" twice", files[i].Name);
      return false;
    }
  }
  internal.AssignSorted(std::move(files));
  record.Analyzer = std::move(analyzer);
  return true;
}

bool TVarnlode::JoinFiles(TCpkFileRec& record, TFileInfoList& internal,
                          TFileInfoList& external) const {
  // A loose file in the archive's place takes its ID and its place in the archive.
  std::vector<TFileInfoRec> archived = internal.TakeAll();
  std::vector<TFileInfoRec> loose = external.TakeAll();
  auto next = archived.begin();
  for (TFileInfoRec& file : loose) {
    next = std::lower_bound(next, archived.end(), file,
                            [](const TFileInfoRec& a, const TFileInfoRec& b) {
                              return CompareFileInfoNames(a, b) < 0;
                            });
    if (next != archived.end() && CompareFileInfoNames(*next, file) == 0) {
      file.ID = next->ID;
      file.SourceOffset = next->SourceOffset;
    }
  }
  auto list = std::make_shared<TFileInfoList>(NewFileInfoList());
  list->AssignSorted(std::move(loose));
  // The archive's own files all stay, whatever their number.
  MergeFileInfos(
      *list, std::move(archived), [](const TFileInfoRec&, const TFileInfoRec&) { return true; },
      std::numeric_limits<size_t>::max());
  record.FileList = list;
  if (!BuildVirtualCpk(record)) return false;
  list->SetComparer(CompareOffsets);
  return true;
}

bool TVarnlode::BuildVirtualCpk(TCpkFileRec& record) const {
  if (!record.FileList || !record.Analyzer) return false;
  if (record.ExtFileCount == 0 && !record.Modified) return HandleCpksWithoutExtFiles;
  TCriUtfTable* header = record.Analyzer->GetUtf(cpkHead);
  TCriUtfTable* toc = record.Analyzer->GetUtf(cpkToc);
  if (!header || !toc) return false;
  TFileInfoList& files = *record.FileList;

  const std::int64_t align = header->GetDataUint16(header->FindColumn("Align"), 0);
  header->SetSize(header->ColumnCount, 0);
  header->SetSize(header->ColumnCount, 1);
  const TExtraCells extra(*toc);
  toc->SetSize(toc->ColumnCount, files.Count());
  // Every row gets its own description, even where the archive stored one value for all rows.
  for (const char* name : kFileColumns) {
    const int column = toc->FindColumn(name);
    if (column < 0) continue;
    TCriUtfFieldInfo& field = toc->Fields[column];
    if (!(field.Storage & csInRows))
      field.Storage = static_cast<TCriUtfCellStorageSet>((field.Storage & ~csConstant) | csInRows);
  }
  const int dirColumn = toc->FindColumn("DirName"), fileColumn = toc->FindColumn("FileName"),
            sizeColumn = toc->FindColumn("FileSize"),
            extractColumn = toc->FindColumn("ExtractSize"),
            offsetColumn = toc->FindColumn("FileOffset"), idColumn = toc->FindColumn("ID");

  std::vector<TFileInfoRec> entries = files.TakeAll();
  std::int64_t pos = kHeaderSize;
  std::uint64_t dataSum = 0, packedSum = 0;
  std::uint32_t maxSize = 0, maxExtract = 0, maxId = 0;
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    TFileInfoRec& entry = entries[static_cast<size_t>(row)];
    entry.SourceOffset = entry.Offset;
    entry.Offset = pos;
    pos = RoundUp(pos + std::max<std::int64_t>(entry.FileSize, 1), align);
    const size_t slash = entry.Name.rfind('\\');
    std::string dir = slash == std::string::npos ? std::string() : entry.Name.substr(0, slash);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    toc->SetDataString(dirColumn, row, platform::Utf8ToAnsi(dir));
    toc->SetDataString(fileColumn, row,
                       platform::Utf8ToAnsi(slash == std::string::npos
                                                ? entry.Name
                                                : std::string_view(entry.Name).substr(slash + 1)));
    toc->SetDataUint64(offsetColumn, row, static_cast<std::uint64_t>(entry.Offset - kHeaderSize));
    toc->SetDataUint64(extractColumn, row, entry.ExtractSize);
    toc->SetDataUint64(sizeColumn, row, entry.FileSize);
    toc->SetDataUint64(idColumn, row, entry.ID);
    extra.Restore(*toc, row, entry);
    dataSum += entry.FileSize;
    packedSum += entry.ExtractSize;
    maxSize = std::max(maxSize, entry.FileSize);
    maxExtract = std::max(maxExtract, entry.ExtractSize);
    maxId = std::max(maxId, entry.ID);
  }

  const std::int64_t tocChunkSize = RoundUp(std::int64_t{toc->GetTableSize()} + 16, 32);
  record.TocOffset = pos;
  record.TocSize = static_cast<std::uint32_t>(tocChunkSize);
  record.VirtualSize = pos + tocChunkSize;
  std::int64_t contentOffset = kHeaderSize;
  if (!PlaceTocAtEnd) {
    record.TocOffset = kHeaderSize;
    contentOffset = kHeaderSize + tocChunkSize;
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
      TFileInfoRec& entry = entries[static_cast<size_t>(row)];
      entry.Offset += tocChunkSize;
      toc->SetDataUint64(offsetColumn, row, static_cast<std::uint64_t>(entry.Offset - kHeaderSize));
    }
  }
  // Offsets grow with the rows: the last is the largest.
  const std::uint64_t maxOffset =
      entries.empty() ? 0 : static_cast<std::uint64_t>(entries.back().Offset - kHeaderSize);
  files.AssignSorted(std::move(entries));
  // A column too narrow for the new layout (which no packer writes) would send the game elsewhere.
  if (!ColumnsHold(*toc, "TOC",
                   {{"FileOffset", maxOffset},
                    {"FileSize", maxSize},
                    {"ExtractSize", maxExtract},
                    {"ID", maxId}}) ||
      !ColumnsHold(*header, "header",
                   {{"TocOffset", static_cast<std::uint64_t>(record.TocOffset)},
                    {"TocSize", record.TocSize},
                    {"ContentOffset", static_cast<std::uint64_t>(contentOffset)},
                    {"Files", static_cast<std::uint64_t>(files.Count())}}))
    return false;

  auto setHeader = [&](const char* name, std::uint64_t value) {
    header->SetDataUint64(header->FindColumn(name), 0, value);
  };
  setHeader("TocOffset", static_cast<std::uint64_t>(record.TocOffset));
  setHeader("TocSize", record.TocSize);
  setHeader("ContentOffset", static_cast<std::uint64_t>(contentOffset));
  setHeader("Files", static_cast<std::uint32_t>(files.Count()));
  setHeader("Align", static_cast<std::uint16_t>(align));
  setHeader("Sorted", 1);
  setHeader("Version", 7);
  setHeader("Revision", 0);
  setHeader("CpkMode", 1);
  setHeader("EnabledDataSize", dataSum);
  setHeader("EnabledPackedSize", packedSum);
  header->SetDataString(header->FindColumn("Tvers"), 0, "Tolvin's virtual CPK");
  // The files start right after the header's sector: a larger header would overlap them.
  if (header->GetTableSize() + 16 > kHeaderSize) {
    Log("<c>ERROR: header does not fit its 2048 bytes!");
    return false;
  }
  return true;
}

}  // namespace varnlode
