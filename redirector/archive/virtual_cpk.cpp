#include "redirector/archive/virtual_cpk.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/directory.h"
#include "platform/text.h"
#include "redirector/log/simple_logger.h"
#include "redirector/mods/mod_paths.h"

namespace varnlode {
namespace {

// The columns of a TOC row that describe a file.
constexpr const char* kFileColumns[] = {"DirName",     "FileName",   "FileSize",
                                        "ExtractSize", "FileOffset", "ID"};

// Where a TOC holds the columns of kFileColumns; -1 for a column it lacks.
struct TTocColumns {
  explicit TTocColumns(const TCriUtfTable& toc)
      : Dir(toc.FindColumn("DirName")),
        File(toc.FindColumn("FileName")),
        Size(toc.FindColumn("FileSize")),
        Extract(toc.FindColumn("ExtractSize")),
        Offset(toc.FindColumn("FileOffset")),
        Id(toc.FindColumn("ID")) {}

  int Dir, File, Size, Extract, Offset, Id;
};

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

// The file columns must be of their kinds: text for the names, integers for the rest.
bool TocColumnsUsable(const TCriUtfTable& toc, const TTocColumns& columns) {
  if (columns.Dir < 0 || columns.File < 0 || columns.Size < 0 || columns.Offset < 0) {
    LogFmt("<c>ERROR: TOC is missing at least one required field! (ColCount=%d)", toc.ColumnCount);
    return false;
  }
  for (int column :
       {columns.Dir, columns.File, columns.Size, columns.Extract, columns.Offset, columns.Id}) {
    if (column < 0) continue;
    const bool text = column == columns.Dir || column == columns.File;
    const std::uint8_t type = toc.Fields[static_cast<size_t>(column)].Type;
    if (text ? type != CriString : type > CriSint64) {
      LogFmt("<c>ERROR: TOC column \"%s\" is of type %s",
             toc.Fields[static_cast<size_t>(column)].Name, CriUtfTypeName(type));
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

bool NameBefore(const TFileInfoRec& a, const TFileInfoRec& b) {
  return CompareFileInfoNames(a, b) < 0;
}

// The name of a TOC row: the DirName with backslashes and a trailing one, then the FileName.
std::string RowName(const TCriUtfTable& toc, const TTocColumns& columns, int row) {
  std::string name = platform::AnsiToUtf8(toc.GetDataString(columns.Dir, row));
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!name.empty()) name += '\\';
  return name + platform::AnsiToUtf8(toc.GetDataString(columns.File, row));
}

// The files of the TOC's rows; false, with a log line, for a file outside the archive.
bool ReadTocRows(const TCriUtfTable& toc, const TTocColumns& columns, std::uint64_t archiveSize,
                 std::vector<TFileInfoRec>& files) {
  files.reserve(static_cast<size_t>(toc.RowCount));
  for (int row = 0; row < toc.RowCount; ++row) {
    TFileInfoRec file;
    file.Name = RowName(toc, columns, row);
    const std::uint64_t offset = toc.GetDataUint64(columns.Offset, row);
    file.FileSize = toc.GetDataUint32(columns.Size, row);
    // Every file must lie inside the archive: reads of it are served from there.
    if (archiveSize < kCpkHeaderSize || offset > archiveSize - kCpkHeaderSize ||
        file.FileSize > archiveSize - kCpkHeaderSize - offset) {
      LogFmt("<c>ERROR: TOC places \"%s\" outside the archive (offset %u, size %u)", file.Name,
             offset, file.FileSize);
      return false;
    }
    file.Offset = file.SourceOffset = static_cast<std::int64_t>(offset) + kCpkHeaderSize;
    file.ExtractSize = columns.Extract >= 0 ? toc.GetDataUint32(columns.Extract, row) : 0;
    if (file.ExtractSize == 0) file.ExtractSize = file.FileSize;
    file.ID = columns.Id >= 0 ? toc.GetDataUint32(columns.Id, row) : 0;
    files.push_back(std::move(file));
  }
  return true;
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
    const TTocColumns files(toc);
    Sources.reserve(static_cast<size_t>(toc.RowCount));
    Cells.reserve(static_cast<size_t>(toc.RowCount) * Columns.size());
    for (int row = 0; row < toc.RowCount; ++row) {
      Sources.push_back({static_cast<std::int64_t>(toc.GetDataUint64(files.Offset, row) +
                                                   static_cast<std::uint64_t>(kCpkHeaderSize)),
                         toc.GetDataUint32(files.Size, row), row});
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

// The TOC with a row for each file, each row holding its own description, even where the archive
// stored one value for all rows.
void ResizeToc(TCriUtfTable& toc, int rows) {
  toc.SetSize(toc.ColumnCount, rows);
  for (const char* name : kFileColumns) {
    const int column = toc.FindColumn(name);
    if (column < 0) continue;
    TCriUtfFieldInfo& field = toc.Fields[column];
    if (!(field.Storage & csInRows))
      field.Storage = static_cast<TCriUtfCellStorageSet>((field.Storage & ~csConstant) | csInRows);
  }
}

// What the header tells of the files laid out.
struct TLayoutTotals {
  std::int64_t End = kCpkHeaderSize;  // where the next file or the TOC placed last would go
  std::uint64_t DataSum = 0, PackedSum = 0;
  std::uint32_t MaxSize = 0, MaxExtract = 0, MaxId = 0;
};

// Writes the entry's description into its row.
void WriteTocRow(TCriUtfTable& toc, const TTocColumns& columns, const TExtraCells& extra, int row,
                 const TFileInfoRec& entry) {
  const size_t slash = entry.Name.rfind('\\');
  std::string dir = slash == std::string::npos ? std::string() : entry.Name.substr(0, slash);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  toc.SetDataString(columns.Dir, row, platform::Utf8ToAnsi(dir));
  toc.SetDataString(columns.File, row,
                    platform::Utf8ToAnsi(slash == std::string::npos
                                             ? entry.Name
                                             : std::string_view(entry.Name).substr(slash + 1)));
  toc.SetDataUint64(columns.Offset, row, static_cast<std::uint64_t>(entry.Offset - kCpkHeaderSize));
  toc.SetDataUint64(columns.Extract, row, entry.ExtractSize);
  toc.SetDataUint64(columns.Size, row, entry.FileSize);
  toc.SetDataUint64(columns.Id, row, entry.ID);
  extra.Restore(toc, row, entry);
}

// Places the files one after the other from the header's end, each at a multiple of the
// alignment (an empty file takes a byte), and describes each in its row. SourceOffset takes the
// place in the archive that Offset held.
TLayoutTotals LayOutFiles(std::vector<TFileInfoRec>& entries, TCriUtfTable& toc,
                          const TTocColumns& columns, const TExtraCells& extra,
                          std::int64_t align) {
  TLayoutTotals totals;
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    TFileInfoRec& entry = entries[static_cast<size_t>(row)];
    entry.SourceOffset = entry.Offset;
    entry.Offset = totals.End;
    totals.End = RoundUp(totals.End + std::max<std::int64_t>(entry.FileSize, 1), align);
    WriteTocRow(toc, columns, extra, row, entry);
    totals.DataSum += entry.FileSize;
    totals.PackedSum += entry.ExtractSize;
    totals.MaxSize = std::max(totals.MaxSize, entry.FileSize);
    totals.MaxExtract = std::max(totals.MaxExtract, entry.ExtractSize);
    totals.MaxId = std::max(totals.MaxId, entry.ID);
  }
  return totals;
}

// Places the TOC chunk after the files, or right after the header with the files moved behind
// it; returns where the files start.
std::int64_t PlaceToc(TCpkFileRec& record, std::vector<TFileInfoRec>& entries, TCriUtfTable& toc,
                      const TTocColumns& columns, std::int64_t filesEnd, bool atEnd) {
  const std::int64_t tocChunkSize =
      RoundUp(std::int64_t{toc.GetTableSize()} + kCpkChunkHeaderSize, 32);
  record.TocOffset = filesEnd;
  record.TocSize = static_cast<std::uint32_t>(tocChunkSize);
  record.VirtualSize = filesEnd + tocChunkSize;
  if (atEnd) return kCpkHeaderSize;
  record.TocOffset = kCpkHeaderSize;
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    TFileInfoRec& entry = entries[static_cast<size_t>(row)];
    entry.Offset += tocChunkSize;
    toc.SetDataUint64(columns.Offset, row,
                      static_cast<std::uint64_t>(entry.Offset - kCpkHeaderSize));
  }
  return kCpkHeaderSize + tocChunkSize;
}

// The header's description of the virtual archive; false when it does not fit its sector.
bool WriteHeader(TCriUtfTable& header, const TCpkFileRec& record, std::int64_t contentOffset,
                 int files, std::int64_t align, const TLayoutTotals& totals) {
  auto set = [&](const char* name, std::uint64_t value) {
    header.SetDataUint64(header.FindColumn(name), 0, value);
  };
  set("TocOffset", static_cast<std::uint64_t>(record.TocOffset));
  set("TocSize", record.TocSize);
  set("ContentOffset", static_cast<std::uint64_t>(contentOffset));
  set("Files", static_cast<std::uint32_t>(files));
  set("Align", static_cast<std::uint16_t>(align));
  set("Sorted", 1);
  set("Version", 7);
  set("Revision", 0);
  set("CpkMode", 1);
  set("EnabledDataSize", totals.DataSum);
  set("EnabledPackedSize", totals.PackedSum);
  header.SetDataString(header.FindColumn("Tvers"), 0, "Tolvin's virtual CPK");
  // The files start right after the header's sector: a larger header would overlap them.
  if (header.GetTableSize() + kCpkChunkHeaderSize > kCpkHeaderSize) {
    Log("<c>ERROR: header does not fit its 2048 bytes!");
    return false;
  }
  return true;
}

}  // namespace

bool PrepareCpk(TCpkFileRec& record, TVarnlodeIniMgr& catalogue,
                const TVirtualCpkOptions& options) {
  record.ModDir = ChangeFileExt(record.FileName, "") + '\\';
  LogFmt("<b>Analyzing CPK file \"%s\"", record.FileName);
  TFileInfoList internal = NewFileInfoList();
  if (!ReadCpkToc(record, internal)) return false;
  TFileInfoList external = NewFileInfoList();
  const bool gathered = catalogue.GatherExternalFiles(record.FileName, record.ModDir, internal,
                                                      external, record.Modified);
  record.ExtFileCount = static_cast<std::uint32_t>(external.Count());
  if (!gathered) return false;
  LogFmt("<b>%d internal files, <d>%d external files", internal.Count(), external.Count());
  return JoinFiles(record, internal, external, options);
}

bool ReadCpkToc(TCpkFileRec& record, TFileInfoList& internal) {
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

  const TTocColumns columns(toc);
  if (!TocColumnsUsable(toc, columns)) return false;
  std::vector<TFileInfoRec> files;
  if (!ReadTocRows(toc, columns, platform::GetFileStatus(record.FileName).Size, files))
    return false;
  // One pass instead of a search per row; a name given twice leaves the archive unhandled.
  std::stable_sort(files.begin(), files.end(), NameBefore);
  for (size_t i = 1; i < files.size(); ++i) {
    if (CompareFileInfoNames(files[i - 1], files[i]) == 0) {
      LogFmt("<c>ERROR: TOC lists \"%s\" twice", files[i].Name);
      return false;
    }
  }
  internal.AdoptSorted(std::move(files));
  record.Analyzer = std::move(analyzer);
  return true;
}

bool JoinFiles(TCpkFileRec& record, TFileInfoList& internal, TFileInfoList& external,
               const TVirtualCpkOptions& options) {
  // A loose file in the archive's place takes its ID and its place in the archive.
  std::vector<TFileInfoRec> archived = internal.TakeAll();
  std::vector<TFileInfoRec> loose = external.TakeAll();
  auto next = archived.begin();
  for (TFileInfoRec& file : loose) {
    next = std::lower_bound(next, archived.end(), file, NameBefore);
    if (next != archived.end() && CompareFileInfoNames(*next, file) == 0) {
      file.ID = next->ID;
      file.SourceOffset = next->SourceOffset;
    }
  }
  auto list = std::make_shared<TFileInfoList>(NewFileInfoList());
  list->AdoptSorted(std::move(loose));
  // The archive's own files all stay, whatever their number.
  MergeFileInfos(
      *list, std::move(archived), [](const TFileInfoRec&, const TFileInfoRec&) { return true; },
      std::numeric_limits<size_t>::max());
  record.FileList = list;
  if (!BuildVirtualCpk(record, options)) return false;
  list->SetComparer(CompareOffsets);
  return true;
}

bool BuildVirtualCpk(TCpkFileRec& record, const TVirtualCpkOptions& options) {
  if (!record.FileList || !record.Analyzer) return false;
  if (record.ExtFileCount == 0 && !record.Modified) return options.HandleCpksWithoutExtFiles;
  TCriUtfTable* header = record.Analyzer->GetUtf(cpkHead);
  TCriUtfTable* toc = record.Analyzer->GetUtf(cpkToc);
  if (!header || !toc) return false;
  TFileInfoList& files = *record.FileList;

  const std::int64_t align = header->GetDataUint16(header->FindColumn("Align"), 0);
  header->SetSize(header->ColumnCount, 0);
  header->SetSize(header->ColumnCount, 1);
  const TExtraCells extra(*toc);
  ResizeToc(*toc, files.Count());
  const TTocColumns columns(*toc);
  std::vector<TFileInfoRec> entries = files.TakeAll();
  const TLayoutTotals totals = LayOutFiles(entries, *toc, columns, extra, align);
  const std::int64_t contentOffset =
      PlaceToc(record, entries, *toc, columns, totals.End, options.PlaceTocAtEnd);
  // Offsets grow with the rows: the last is the largest.
  const std::uint64_t maxOffset =
      entries.empty() ? 0 : static_cast<std::uint64_t>(entries.back().Offset - kCpkHeaderSize);
  files.AssignSorted(std::move(entries));
  // A column too narrow for the new layout (which no packer writes) would send the game elsewhere.
  if (!ColumnsHold(*toc, "TOC",
                   {{"FileOffset", maxOffset},
                    {"FileSize", totals.MaxSize},
                    {"ExtractSize", totals.MaxExtract},
                    {"ID", totals.MaxId}}) ||
      !ColumnsHold(*header, "header",
                   {{"TocOffset", static_cast<std::uint64_t>(record.TocOffset)},
                    {"TocSize", record.TocSize},
                    {"ContentOffset", static_cast<std::uint64_t>(contentOffset)},
                    {"Files", static_cast<std::uint64_t>(files.Count())}}))
    return false;
  return WriteHeader(*header, record, contentOffset, files.Count(), align, totals);
}

}  // namespace varnlode
