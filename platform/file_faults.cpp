/*
 * Holds the faults tests inject into file calls, in atomics that both file implementations
 * consult: a byte budget for writes, a switch that fails every move, and a countdown to one
 * failing change of the file system. A negative budget or countdown means no fault.
 */
#include "platform/file_faults.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/file.h"

namespace platform {
namespace {

std::atomic<std::int64_t> WriteBudget{-1};
std::atomic<bool> FailMoves{false};
std::atomic<int> ChangesBeforeFault{-1};
std::atomic<bool> LastingFault{false};

}  // namespace

void InjectFileFaults(std::int64_t writeBudget, bool failMoves) {
  WriteBudget = writeBudget;
  FailMoves = failMoves;
}

void InjectChangeFault(int succeeding, bool lasting) {
  LastingFault = lasting;
  // The countdown is set after the lasting flag, so a change that sees the new count also sees
  // whether the fault lasts.
  ChangesBeforeFault = succeeding;
}

namespace faults {

std::size_t WritableBytes(std::size_t count) {
  std::int64_t budget = WriteBudget.load();
  for (;;) {
    if (budget < 0) return count;
    // With a budget of 5 and 19 bytes asked, 5 are allowed and the budget drops to 0, so every
    // later write gets 0 bytes.
    const auto allowed = static_cast<std::size_t>(std::min<std::int64_t>(budget, count));
    if (WriteBudget.compare_exchange_weak(budget, budget - static_cast<std::int64_t>(allowed)))
      return allowed;
  }
}

bool MovesFail() { return FailMoves; }

bool ChangeFails() {
  int left = ChangesBeforeFault.load();
  while (left >= 0) {
    if (left == 0 && LastingFault) return true;
    // A countdown of 2 lets two changes pass (2 to 1, 1 to 0); the third takes 0 to -1 and fails,
    // and later ones pass again unless the fault is lasting.
    if (ChangesBeforeFault.compare_exchange_weak(left, left - 1)) return left == 0;
  }
  return false;
}

}  // namespace faults
}  // namespace platform
