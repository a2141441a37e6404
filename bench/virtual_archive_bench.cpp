// Building a virtual archive when the game opens an archive, and serving the game's reads from
// it, against reading the same bytes directly.
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "platform/file.h"
#include "redirector/archive/varnlode.h"
#include "tests/support/game_archive.h"

// Live heap bytes, for the memory a built archive keeps: every allocation carries its size.
namespace {
std::atomic<long long> LiveBytes{0};
constexpr size_t kSizeHeader = 16;  // keeps malloc's alignment

void* Allocate(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kSizeHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(block) = size;
  LiveBytes += static_cast<long long>(size);
  return block + kSizeHeader;
}
void Free(void* pointer) {
  if (!pointer) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kSizeHeader;
  LiveBytes -= static_cast<long long>(*reinterpret_cast<size_t*>(block));
  std::free(block);
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Free(pointer); }

namespace varnlode {
namespace {

using testing_support::Bytes;
using testing_support::N;
using testing_support::S;
using testing_support::UtfBuilder;
using testing_support::UtfValue;

std::filesystem::path BenchFolder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "varnlode-bench";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::string Write(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

std::string FileName(int i) { return "file_" + std::to_string(i) + ".dds"; }
std::string DirName(int i) { return "chr/c" + std::to_string(i / 100); }

// An archive of this many files of which only the header and the TOC are written: a build reads
// nothing else.
// An archive of header and TOC only; dataEnd: where its last file's data would end (the file is
// made that long, sparse, so that the loader takes every row as lying inside the archive).
std::string TocOnlyArchive(int files, std::uint64_t& dataEnd) {
  UtfBuilder toc("CpkTocInfo", static_cast<std::uint32_t>(files));
  std::vector<UtfValue> dirs, names, sizes, offsets, ids, crcs;
  std::uint64_t pos = 0;
  for (int i = 0; i < files; ++i) {
    // Sizes that keep the whole archive below 4 GiB, as the game's archives are.
    const std::uint64_t size = 100 + static_cast<std::uint64_t>(i % 97) * 100;
    dirs.push_back(S(DirName(i)));
    names.push_back(S(FileName(i)));
    sizes.push_back(N(size));
    offsets.push_back(N(pos));
    ids.push_back(N(static_cast<std::uint64_t>(i)));
    crcs.push_back(N(static_cast<std::uint64_t>(i) * 2654435761u));
    pos += (size + 2047) / 2048 * 2048;
  }
  dataEnd = 2048 + pos;  // offsets count from the TOC, which follows the 2048-byte header
  toc.Column({"DirName", 10, 0x5, {}, dirs})
      .Column({"FileName", 10, 0x5, {}, names})
      .Column({"FileSize", 4, 0x5, {}, sizes})
      .Column({"ExtractSize", 4, 0x5, {}, sizes})
      .Column({"FileOffset", 6, 0x5, {}, offsets})
      .Column({"ID", 4, 0x5, {}, ids})
      .Column({"UserString", 10, 0x3, S("<NULL>"), {}})
      .Column({"CRC", 4, 0x5, {}, crcs});
  const Bytes tocTable = toc.Build();
  UtfBuilder head("CpkHeader", 1);
  for (const char* name : {"TocOffset", "TocSize", "ContentOffset", "EtocOffset", "EtocSize",
                           "EnabledDataSize", "EnabledPackedSize"})
    head.Column({name,
                 6,
                 0x5,
                 {},
                 {N(std::string_view(name) == "TocOffset" ? 2048
                    : std::string_view(name) == "TocSize" ? 16 + tocTable.size()
                                                          : 0)}});
  head.Column({"Files", 4, 0x5, {}, {N(static_cast<std::uint64_t>(files))}})
      .Column({"Align", 2, 0x5, {}, {N(2048)}})
      .Column({"Version", 2, 0x5, {}, {N(7)}})
      .Column({"Tvers", 10, 0x5, {}, {S("CPKMC2.49.32, DLL3.24.00")}});
  std::string archive(2048, '\0');
  const Bytes header = testing_support::Chunk("CPK ", head.Build(), false);
  std::copy(header.begin(), header.end(), archive.begin());
  const Bytes chunk = testing_support::Chunk("TOC ", tocTable, false);
  archive.append(chunk.begin(), chunk.end());
  return archive;
}

// A game with an archive of 100,000 files and 5 active mods of 2,000 loose files each: half of
// them replace archive files, half are new.
struct BigGame {
  std::string ModsDb, Archive;
  BigGame() {
    const std::filesystem::path root = BenchFolder() / "big";
    std::uint64_t dataEnd = 0;
    Archive = Write(root / "disk" / "stage.cpk", TocOnlyArchive(100000, dataEnd));
    if (std::filesystem::file_size(Archive) < dataEnd)
      std::filesystem::resize_file(Archive, dataEnd);
    std::string db = "[Main]\nActiveModCount=5\n";
    std::string mods = "[Mods]\n";
    for (int mod = 0; mod < 5; ++mod) {
      const std::string name = "mod" + std::to_string(mod);
      db += "ActiveMod" + std::to_string(mod) + "=" + name + "\n";
      mods += name + "=" + name + "\\mod.ini\n";
      Write(root / "mods" / name / "mod.ini", "[Main]\nIncludeDir0=.\n");
      for (int i = 0; i < 1000; ++i) {
        const int replaced = mod * 20000 + i * 7;
        Write(root / "mods" / name / "stage" / DirName(replaced) / FileName(replaced), "replaced");
        Write(root / "mods" / name / "stage" / ("new" + std::to_string(mod)) / FileName(i),
              "added");
      }
    }
    ModsDb = Write(root / "mods" / "modsDB.ini", db + mods);
  }
};

void BM_BuildVirtualArchive(benchmark::State& state) {
  static const BigGame game;
  long long bytesPerFile = 0;
  int files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto redirector = std::make_unique<TVarnlode>(game.ModsDb, false, true);
    const long long before = LiveBytes;
    state.ResumeTiming();
    redirector->HandleFile(game.Archive, true);
    state.PauseTiming();
    const TCpkFileRec record = redirector->GetCpkRec(0);
    if (!record.FileList) {
      state.SkipWithError("the archive was not handled");
      break;
    }
    files = record.FileList->Count();
    bytesPerFile = (LiveBytes - before) / files;
    redirector.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = files;
  state.counters["bytes_per_file"] = static_cast<double>(bytesPerFile);
}
BENCHMARK(BM_BuildVirtualArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

// A virtual archive of 32 files of 1 MiB that stay in the archive and 32 loose files of 64 KiB,
// opened as the game opens it.
struct ReadGame {
  static constexpr int kFiles = 32;
  std::unique_ptr<TVarnlode> Redirector;
  std::unique_ptr<platform::InputFile> ArchiveFile;
  std::intptr_t Handle = 0;
  std::vector<TFileInfoRec> Kept, Loose;  // in the virtual archive

  ReadGame() {
    const std::filesystem::path root = BenchFolder() / "read";
    std::vector<testing_support::GameFile> files;
    for (int i = 0; i < kFiles; ++i) {
      files.push_back({"big", FileName(i), std::string(1 << 20, static_cast<char>(i)),
                       static_cast<std::uint32_t>(i)});
      files.push_back({"small", FileName(i), "", static_cast<std::uint32_t>(100 + i)});
      Write(root / "mods" / "m" / "stage" / "small" / FileName(i),
            std::string(64 << 10, static_cast<char>(i)));
    }
    const std::string archive =
        Write(root / "disk" / "stage.cpk", testing_support::BuildGameArchive(files));
    Write(root / "mods" / "m" / "mod.ini", "[Main]\nIncludeDir0=.\n");
    const std::string db =
        Write(root / "mods" / "modsDB.ini", "[Main]\nActiveMod0=m\n[Mods]\nm=m\\mod.ini\n");
    Redirector = std::make_unique<TVarnlode>(db, false, true);
    Redirector->HandleFile(archive, true);
    ArchiveFile = platform::InputFile::Open(archive);
    Handle = ArchiveFile->NativeHandle();
    Redirector->SetHandle(archive, Handle);
    const TCpkFileRec record = Redirector->GetCpkRecByHandle(Handle);
    if (!record.FileList) return;
    for (const TFileInfoRec& file : *record.FileList)
      (file.ExtPath.empty() ? Kept : Loose).push_back(file);
  }
};

const ReadGame& Reads() {
  static const ReadGame game;
  return game;
}

// Reads through the redirector against reads of the same bytes directly, taken in turns (which
// goes first alternates) so that both see the same machine: archive-backed files in reads of
// 1 MiB (range 0), loose files in reads of 64 KiB against the files kept open (range 1) or opened
// for each read as the redirector opens them (range 2). "ratio" is the redirector's throughput
// over the direct one.
void BM_ReadRatio(benchmark::State& state) {
  const ReadGame& game = Reads();
  const bool loose = state.range(0) >= 1, opening = state.range(0) == 2;
  const std::vector<TFileInfoRec>& files = loose ? game.Loose : game.Kept;
  if (files.size() != ReadGame::kFiles) return state.SkipWithError("no virtual archive");
  std::vector<std::unique_ptr<platform::InputFile>> opened;
  for (const TFileInfoRec& file : files)
    opened.push_back(loose && !opening ? platform::InputFile::Open(file.ExtPath) : nullptr);
  const std::int64_t size = files[0].FileSize;
  std::string served(static_cast<size_t>(size), '\0'), direct = served;
  using Clock = std::chrono::steady_clock;
  Clock::duration servedTime{}, directTime{};
  size_t next = 0;
  for (auto _ : state) {
    const size_t i = next++ % files.size();
    auto serve = [&] {
      const auto start = Clock::now();
      std::int64_t done = 0;
      const bool ok =
          game.Redirector->ReadCpk(game.Handle, served.data(), done, size, size, files[i].Offset);
      servedTime += Clock::now() - start;
      return ok;
    };
    auto readDirectly = [&] {
      const auto start = Clock::now();
      std::unique_ptr<platform::InputFile> file;
      if (opening) file = platform::InputFile::Open(files[i].ExtPath, true);
      const std::intptr_t handle = opening ? file->NativeHandle()
                                   : loose ? opened[i]->NativeHandle()
                                           : game.Handle;
      const bool ok = platform::ReadFileAt(handle, loose ? 0 : files[i].SourceOffset, direct.data(),
                                           direct.size()) == direct.size();
      file.reset();
      directTime += Clock::now() - start;
      return ok;
    };
    const bool ok = next % 2 ? serve() && readDirectly() : readDirectly() && serve();
    if (!ok || served != direct) return state.SkipWithError("the reads differ");
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(size);
  auto perSecond = [&](Clock::duration time) {
    return bytes / std::chrono::duration<double>(time).count() / 1e9;
  };
  state.counters["served_GBps"] = perSecond(servedTime);
  state.counters["direct_GBps"] = perSecond(directTime);
  state.counters["ratio"] = std::chrono::duration<double>(directTime).count() /
                            std::chrono::duration<double>(servedTime).count();
}
BENCHMARK(BM_ReadRatio)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->MinTime(2);

}  // namespace
}  // namespace varnlode

BENCHMARK_MAIN();
