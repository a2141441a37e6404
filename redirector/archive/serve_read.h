#pragma once

#include <cstdint>
#include <mutex>

#include "redirector/archive/cpk_file_rec.h"

namespace varnlode {

// Serves a read of count bytes at position of a handled archive: from its virtual archive (the
// header and TOC tables as rewritten, the archive's own files and the mods' loose ones, zeros in
// the gaps), or, without a virtual layout, from the archive as it is. True when served, with
// bytesRead valid; false when the game's own read must run instead. The tables are written one
// read at a time under tableLock.
bool ServeRead(const TCpkFileRec& record, bool handleCpksWithoutExtFiles, std::mutex& tableLock,
               void* buffer, std::int64_t& bytesRead, std::int64_t bufferSize, std::int64_t count,
               std::int64_t position);

// A read of count bytes at position through a system file handle; true only when all of them
// were read.
bool ReadAt(std::intptr_t handle, void* buffer, std::int64_t& bytesRead, std::int64_t bufferSize,
            std::int64_t count, std::int64_t position);

}  // namespace varnlode
