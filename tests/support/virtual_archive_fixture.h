#pragma once

// A redirector over a game folder, driven as the game's file calls drive it: open (HandleFile,
// then the system's open and SetHandle), reads, close (ReleaseFile).

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "platform/file.h"
#include "redirector/archive/varnlode.h"
#include "tests/support/modded_game.h"

namespace testing_support {

class VirtualArchiveTest : public ::testing::Test {
 protected:
  // A redirector as start-up creates it, reading this game's mods database.
  void Start(bool placeTocAtEnd = true, bool handleCpksWithoutExtFiles = false) {
    Redirector = std::make_unique<varnlode::TVarnlode>(Game.Path("mods\\modsDB.ini"),
                                                       handleCpksWithoutExtFiles, placeTocAtEnd);
  }
  // Opens the archive as the game does; returns its handle, or 0 when the system cannot open it.
  std::intptr_t Open(const std::string& relative) {
    const std::string path = Game.Path(relative);
    Redirector->HandleFile(path, true);
    auto file = platform::InputFile::Open(path);
    if (!file) {
      Redirector->ReleaseFile(path);
      return 0;
    }
    const std::intptr_t handle = file->NativeHandle();
    Files.push_back(std::move(file));
    Redirector->SetHandle(path, handle);
    return handle;
  }
  // Closes the game's handle of the archive.
  void Close(const std::string& relative, std::intptr_t handle) {
    Redirector->ReleaseFile(Game.Path(relative), handle);
  }
  // A read of the game's; nothing when the redirector declines it.
  std::optional<std::string> Read(std::intptr_t handle, std::int64_t position, std::int64_t count,
                                  std::int64_t bufferSize = -1) {
    std::string buffer(static_cast<size_t>(std::max(count, bufferSize)), '\x55');
    std::int64_t done = -1;
    if (!Redirector->ReadCpk(handle, buffer.data(), done, bufferSize < 0 ? count : bufferSize,
                             count, position))
      return std::nullopt;
    EXPECT_EQ(done, count);
    buffer.resize(static_cast<size_t>(count));
    return buffer;
  }
  varnlode::TCpkFileRec Record(std::intptr_t handle) const {
    return Redirector->GetCpkRecByHandle(handle);
  }

  ModdedGame Game;
  std::unique_ptr<varnlode::TVarnlode> Redirector;
  std::vector<std::unique_ptr<platform::InputFile>> Files;  // the game's open archives
};

}  // namespace testing_support
