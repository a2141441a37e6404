#pragma once

#include <cstddef>
#include <cstdint>

namespace varnlode {

// Opens arbitrary bytes as an archive of a game folder, as the game's open would, with loose files
// beside it; when the redirector handles it, reads its header and TOC (which must load as an
// archive that lists every file where the layout put it) and the start of every file (which must
// be the bytes of the loose file or of the archive that supplies it). Aborts when a rule breaks.
void CheckVirtualArchiveInput(const std::uint8_t* data, std::size_t size);

}  // namespace varnlode
