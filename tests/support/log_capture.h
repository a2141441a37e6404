#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "redirector/log/simple_logger.h"

namespace testing_support {

// The process's logger, for the life of this object: keeps every line with its colour tags as
// written, one line per "\n".
class LogCapture {
 public:
  LogCapture() { varnlode::InstallLogger(std::make_unique<Logger>(*this)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { varnlode::ReleaseAllLoggers(); }

  std::string Text() const {
    std::lock_guard guard(Lock);
    return Lines;
  }
  bool Has(std::string_view line) const {
    return ("\n" + Text()).find("\n" + std::string(line) + "\n") != std::string::npos;
  }
  void Clear() {
    std::lock_guard guard(Lock);
    Lines.clear();
  }

 private:
  class Logger : public varnlode::TLogger {
   public:
    explicit Logger(LogCapture& owner) : Owner(owner) {}
    void Write(std::string_view text, bool lineEnd) override {
      std::lock_guard guard(Owner.Lock);
      Owner.Lines += text;
      if (lineEnd) Owner.Lines += '\n';
    }
    bool HandleTag(std::string_view) override { return false; }  // tags stay in the text

   private:
    LogCapture& Owner;
  };

  mutable std::mutex Lock;
  std::string Lines;
};

}  // namespace testing_support
