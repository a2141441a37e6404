#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/file.h"
#include "redirector/log/log_format.h"

namespace varnlode {

// The redirector's logger. Lines carry colour tags ("<b>", "<c>", "<!>", "<1b>", "<00F|FFF>")
// that the console turns into text attributes and the other destinations strip.
//
// TLogger itself is the silent logger: Log and LogFmt do nothing at all with it. The process has
// at most one logger (see GetLogger); Log and LogFmt may be called from any thread, and whole
// lines are written one at a time.
class TLogger {
 public:
  TLogger() = default;
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;
  virtual ~TLogger() = default;

  // Writes one piece of text; a carriage return and line feed follow it when lineEnd is set.
  virtual void Write(std::string_view text, bool lineEnd);
  // Makes these the current colours.
  virtual void SetColors(std::uint32_t fore, std::uint32_t back);
  // Interprets the text between "<" and ">": true when it was a tag (its colours are now set),
  // false when it is to be written as text.
  virtual bool HandleTag(std::string_view tag);
  // Opens the destination.
  virtual void Open();
  // Closes the destination; it opens again at the next line.
  virtual void Close();

  // Silver on black, which also become the default colours. Run once on a new logger.
  void Initialize();
  // Writes a line with its colour tags interpreted.
  void WriteMarkup(std::string_view line);
  // One line: opens the destination if needed, then writes the prefix and the line.
  void WriteLine(std::string_view line);
  // Exactly the silent base class.
  bool IsSilent() const;

  bool Opened = false;
  bool UseMarkup = false;
  bool ResetColorsPerLine = false;
  std::uint32_t ForeColor = 0;
  std::uint32_t BackColor = 0;
  std::uint32_t DefaultForeColor = 0;
  std::uint32_t DefaultBackColor = 0;
  std::string Prefix;
};

// A console of its own; colour tags become console text attributes.
class TConsoleLogger : public TLogger {
 public:
  explicit TConsoleLogger(std::unique_ptr<platform::Console> console);

  void Write(std::string_view text, bool lineEnd) override;
  void SetColors(std::uint32_t fore, std::uint32_t back) override;
  bool HandleTag(std::string_view tag) override;
  void Open() override;
  void Close() override;
  void SetTitle(const std::string& title);

  std::uint8_t Attribute = 0;
  std::uint8_t DefaultAttribute = 0;

 private:
  void ApplyAttribute(std::uint8_t attribute);

  std::unique_ptr<platform::Console> ConsoleHandle;
};

// The debugger output channel: each piece, with its line end, in one call.
class TOutputDbgStrLogger : public TLogger {
 public:
  void Write(std::string_view text, bool lineEnd) override;
};

// A UTF-8 text file, created anew when opened. When it cannot be created, lines are dropped and
// the debugger channel is told once.
class TFileLogger : public TLogger {
 public:
  void Write(std::string_view text, bool lineEnd) override;
  void Open() override;
  void Close() override;
  // Closes an open file; the new name is opened at the next line.
  void SetFileName(const std::string& fileName);

  std::string FileName;

 private:
  std::unique_ptr<platform::OutputFile> File;
};

enum TLoggerKind { lkNone, lkConsole, lkDebugOutput, lkFile };

// The kind GetLogger creates when there is no logger yet.
void SetLoggerClass(TLoggerKind kind);
// The process's logger: the existing one, or a new one of the configured kind (not yet opened).
TLogger& GetLogger();
// Creates a logger of this kind, or, when one exists, returns that one and counts one more user.
TLogger& CreateLogger(TLoggerKind kind, bool openNow = false);
// Makes this logger the process's logger, with one user, in place of any existing one (for tools
// and tests that log somewhere of their own).
void InstallLogger(std::unique_ptr<TLogger> logger);
// Closes the logger's destination and counts one user less; the last release destroys it.
void ReleaseLogger();
// Releases the logger until it is destroyed.
void ReleaseAllLoggers();
bool LoggerExists();
int LoggerUseCount();

// Logs one line through the process's logger; nothing when there is none or it is silent.
void Log(std::string_view line);
void LogArgs(std::string_view format, std::span<const TFmtArg> args);
// Logs a formatted line (see FormatLogText); a silent logger does not even format it.
template <class... Args>
void LogFmt(std::string_view format, const Args&... args) {
  const std::array<TFmtArg, sizeof...(Args)> packed{TFmtArg(args)...};
  LogArgs(format, packed);
}

}  // namespace varnlode
