#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Fetching a web address into a file, with the system's downloader (Windows only).
namespace platform {

// Called as the transfer goes on, on the calling thread: bytes so far and in all (0 while the
// length is unknown).
using ProgressCallback = std::function<void(std::uint32_t progress, std::uint32_t progressMax)>;

// A transfer that receives nothing for this long (no answer, no byte of the body) is given up.
constexpr unsigned kDownloadIdleSeconds = 20;

// Fetches the address into the file. True only when the file came whole: the transfer worked,
// the server answered with a success status (a 404 or 500 page is not the file), and the file
// has the length the server announced. The transfer is given up, and false returned, a tenth of
// a second or so after stop (when given) becomes true, and when the server sends nothing for
// kDownloadIdleSeconds.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const ProgressCallback& progress, const std::atomic<bool>* stop = nullptr);

}  // namespace platform
