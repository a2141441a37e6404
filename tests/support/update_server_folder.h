#pragma once

// A mod's update server and the downloader's display, for the manager's tests: the server's
// files are those of a folder "server" of a scratch game folder, and the display records what it
// is told.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager/update/update_worker.h"
#include "tests/support/scratch_game.h"

namespace testing_support {

inline constexpr const char* kServer = "http://updates.invalid/m/";

// A server whose files are those of a folder of the game folder; a name it lacks fails.
class FolderTransfers : public kestrune::Transfers {
 public:
  explicit FolderTransfers(const ScratchGame& game) : Game(game) {}

  bool Fetch(const std::string& url, const std::string& path, const Progress& progress) override {
    std::lock_guard<std::mutex> lock(Guard);
    Fetched.push_back(url);
    if (Pause.count()) std::this_thread::sleep_for(Pause);
    if (!url.starts_with(kServer)) return false;
    const std::string name = "server\\" + url.substr(std::string(kServer).size());
    if (!Game.Exists(name)) return false;
    const std::string bytes = Game.Read(name);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (progress) {
      progress(0, 0);
      progress(size / 2, size);
    }
    if (OnTransfer) OnTransfer();
    std::ofstream(Game.Path(path), std::ios::binary) << bytes;
    if (progress) progress(size, size);
    return true;
  }

  const ScratchGame& Game;
  std::mutex Guard;
  std::vector<std::string> Fetched;
  std::chrono::milliseconds Pause{0};
  std::function<void()> OnTransfer;
};

class RecordingDisplay : public kestrune::UpdateDisplay {
 public:
  void FilesProgress(int percent) override { Files.push_back(percent); }
  void TransferProgress(int percent) override { Transfer.push_back(percent); }
  void Status(const std::string& line1, const std::string& line2) override {
    Lines.push_back(line1 + " | " + line2);
  }
  void Error(const std::string& text) override { Errors.push_back(text); }
  void Notice(const std::string& text) override { Notices.push_back(text); }
  bool Saw(const std::string& lines) const {
    return std::find(Lines.begin(), Lines.end(), lines) != Lines.end();
  }

  std::vector<int> Files, Transfer;
  std::vector<std::string> Lines, Errors, Notices;
};

}  // namespace testing_support
