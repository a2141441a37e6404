// Loading and writing a TOC as the read path does on every read of a virtual archive's TOC.
#include <benchmark/benchmark.h>

#include "redirector/cri/cri_utf.h"
#include "tests/support/cpk_archive.h"

namespace varnlode {
namespace {

// A TOC of this many rows with distinct file names, as a packer writes it.
TCriMemoryStream TocImage(int rows) { return TCriMemoryStream(testing_support::TocTable(rows)); }

// That TOC loaded, as the read path holds it.
void LoadToc(benchmark::State& state, TCriUtfTable& table) {
  TCriMemoryStream image = TocImage(static_cast<int>(state.range(0)));
  if (!table.LoadFromStream(image)) state.SkipWithError("the TOC does not load");
}

void BM_LoadFromStream(benchmark::State& state) {
  TCriMemoryStream image = TocImage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    image.Seek(0);
    TCriUtfTable table;
    if (!table.LoadFromStream(image)) state.SkipWithError("the TOC does not load");
    benchmark::DoNotOptimize(table.CellCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveToStream(benchmark::State& state) {
  TCriUtfTable table;
  LoadToc(state, table);
  for (auto _ : state) {
    TCriMemoryStream out;
    table.SaveToStream(out);
    benchmark::DoNotOptimize(out.Bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor for writing: copying an image of the same size into a fresh buffer.
void BM_CopyImageBaseline(benchmark::State& state) {
  TCriUtfTable table;
  LoadToc(state, table);
  TCriMemoryStream saved;
  table.SaveToStream(saved);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(saved.Bytes.begin(), saved.Bytes.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GetTableSize(benchmark::State& state) {
  TCriUtfTable table;
  LoadToc(state, table);
  for (auto _ : state) benchmark::DoNotOptimize(table.GetTableSize());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LoadFromStream)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToStream)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyImageBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTableSize)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnlode

BENCHMARK_MAIN();
