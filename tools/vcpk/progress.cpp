/*
 * Keeps a counting line on the error stream: Step counts each piece of work and redraws at most
 * every 100 ms, each redraw returning to the line's start to overwrite it.
 */
#include "tools/vcpk/progress.h"

namespace varnlode {

TProgress::TProgress(std::ostream& err, bool shown, std::string what, std::size_t total,
                     std::string unit)
    : Err(err), Shown(shown), What(std::move(what)), Total(total), Unit(std::move(unit)) {
  // Set to now so that the first Step draws at once.
  Next = std::chrono::steady_clock::now();
}

TProgress::~TProgress() {
  if (Shown && DrawnLength > 0) Err << '\r' << std::string(DrawnLength, ' ') << '\r' << std::flush;
}

void TProgress::Step() {
  ++Done;
  if (!Shown) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < Next) return;
  Next = now + std::chrono::milliseconds(100);
  Draw();
}

void TProgress::Draw() {
  std::string line = "vcpk: " + What + " " + std::to_string(Done);
  line += " of " + std::to_string(Total) + " " + Unit;
  const std::size_t length = line.size();
  // Blanks cover a longer earlier line's tail: after 12 characters, a 10-character line gets 2
  // spaces.
  if (length < DrawnLength) line.append(DrawnLength - length, ' ');
  Err << '\r' << line << std::flush;
  DrawnLength = length;
}

}  // namespace varnlode
