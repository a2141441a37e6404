#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace varnlode {

// A line on the error stream that counts the work done ("vcpk: extracting 1200 of 5000 files"),
// drawn again in its place at most ten times a second and cleared at the end. Nothing is written
// when it is not shown (the stream is not a terminal).
class TProgress {
 public:
  TProgress(std::ostream& err, bool shown, std::string what, std::size_t total, std::string unit);
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;
  ~TProgress();

  // One more piece of work done.
  void Step();

 private:
  void Draw();

  std::ostream& Err;
  const bool Shown;
  const std::string What;
  const std::size_t Total;
  const std::string Unit;
  std::size_t Done = 0;
  std::size_t DrawnLength = 0;
  std::chrono::steady_clock::time_point Next;
};

}  // namespace varnlode
