/*
 * Runs one input through two readers. First, a CPK analysis from offset 0: each table it loads is
 * written back as a chunk and must read back. Second, a load of the bytes as a bare @UTF table: if
 * that load succeeds, the table must save to its reported size, reload with the same shape, and
 * save the same bytes again. Any broken rule aborts, so the fuzzer keeps the input.
 */
#include "fuzz/cri_input_check.h"

#include <cstdlib>
#include <vector>

#include "redirector/cri/cri_cpk.h"

namespace varnlode {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A loaded table written back loads again and writes itself identically.
void CheckRoundTrip(TCriUtfTable& table) {
  const int size = table.GetTableSize();
  TCriMemoryStream first;
  const bool saved = table.SaveToStream(first);
  // The size is checked before the save's result, so even a failed save must have written exactly
  // GetTableSize bytes.
  Require(static_cast<int>(first.Bytes.size()) == size);
  if (!saved) return;
  TCriMemoryStream reread(first.Bytes);
  TCriUtfTable copy;
  Require(copy.LoadFromStream(reread));
  Require(copy.ColumnCount == table.ColumnCount && copy.RowCount == table.RowCount);
  TCriMemoryStream second;
  copy.SaveToStream(second);
  Require(second.Bytes == first.Bytes);
}

}  // namespace

void CheckCriInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);

  TCriMemoryStream archive(bytes);
  TCriCpkAnalyzer analyzer;
  analyzer.QuietErrors = true;
  analyzer.Analyze(archive);
  for (int kind = cpkHead; kind < kCpkTableKinds; ++kind) {
    TCriUtfTable* table = analyzer.GetUtf(kind);
    if (table == nullptr) continue;
    TCriMemoryStream chunk;
    // Even kinds are written masked and odd kinds plain, so both encodings are read back. The flag
    // ReadTableChunk reports must match the choice.
    TCriCpkAnalyzer::WriteTableChunk(chunk, kind, kind % 2 == 0, table);
    chunk.Seek(0);
    bool masked = false;
    std::unique_ptr<TCriUtfTable> reread;
    analyzer.ReadTableChunk(chunk, kind, 0, masked, reread);
    Require(reread != nullptr && masked == (kind % 2 == 0));
  }

  TCriMemoryStream stream(bytes);
  TCriUtfTable table;
  if (table.LoadFromStream(stream)) CheckRoundTrip(table);
}

}  // namespace varnlode
