/*
 * Keeps the process's single logger behind one mutex, and implements the logger classes. The free
 * functions create, get and release the instance and count its users; Log and LogArgs take the
 * same lock and pass a line to WriteLine, which opens the destination, adds the prefix, and either
 * writes the line or hands it to WriteMarkup. WriteMarkup splits the line at tags, lets the
 * virtual HandleTag turn each tag into colours, and sends the text through the virtual Write. The
 * console subclass maps colours to text attributes, while the debugger and file subclasses ignore
 * them.
 */
#include "redirector/log/simple_logger.h"

#include <mutex>
#include <typeinfo>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "redirector/log/log_colors.h"

namespace varnlode {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string WithLineEnd(std::string_view text, bool lineEnd) {
  std::string piece(text);
  if (lineEnd) piece += kLineEnd;
  return piece;
}

// The single instance, its count of users and the kind to create; guarded by Lock, which also
// keeps lines of different threads apart.
std::mutex Lock;
// Null when there is no logger. UseCount counts the CreateLogger and InstallLogger calls not yet
// released, and a GetLogger call that creates the instance counts as one.
std::unique_ptr<TLogger> Instance;
int UseCount = 0;
TLoggerKind ConfiguredKind = lkNone;

// lkNone, and any value outside the switch, gives the silent base TLogger.
std::unique_ptr<TLogger> NewLogger(TLoggerKind kind) {
  switch (kind) {
    case lkConsole:
      return std::make_unique<TConsoleLogger>(platform::NewSystemConsole());
    case lkDebugOutput:
      return std::make_unique<TOutputDbgStrLogger>();
    case lkFile:
      return std::make_unique<TFileLogger>();
    case lkNone:
      break;
  }
  return std::make_unique<TLogger>();
}

// When a logger exists, the requested kind is ignored and only the count grows, so a console
// request after a file request still returns the file logger.
TLogger& CreateLocked(TLoggerKind kind, bool openNow) {
  if (Instance) {
    ++UseCount;
  } else {
    Instance = NewLogger(kind);
    Instance->Initialize();
    UseCount = 1;
  }
  // openNow also opens an existing logger that is not yet open.
  if (openNow && !Instance->Opened) Instance->Open();
  return *Instance;
}

// Every release closes the destination, not just the last one; the remaining users reopen it at
// their next line, because WriteLine opens when needed.
void ReleaseLocked() {
  if (!Instance) return;
  Instance->Close();
  if (--UseCount <= 0) {
    Instance.reset();
    UseCount = 0;
  }
}

// When the module shuts down with users left, the logger is released until none remain, so that
// its console or file is closed properly. Defined after the state above, so destroyed before it.
struct ShutdownRelease {
  // Each ReleaseLocked lowers the count by one, so the loop ends only once the instance has been
  // destroyed.
  ~ShutdownRelease() {
    std::lock_guard guard(Lock);
    while (Instance) ReleaseLocked();
  }
} ModuleShutdown;

}  // namespace

void TLogger::Write(std::string_view, bool) {}

void TLogger::SetColors(std::uint32_t fore, std::uint32_t back) {
  ForeColor = fore;
  BackColor = back;
}

bool TLogger::HandleTag(std::string_view tag) {
  // Thirteen characters is the longest useful tag: six digits, a bar and six digits.
  if (tag.empty() || tag.size() > 13) return false;
  std::string_view fore, back;
  // Text after the bar is cut to six characters, so "0F0|80000012" uses "800000" as the
  // background.
  if (size_t bar = tag.find('|'); bar != std::string_view::npos) {
    fore = tag.substr(0, bar);
    back = tag.substr(bar + 1, 6);
  } else if (tag.size() == 2) {
    back = tag.substr(0, 1);
    fore = tag.substr(1, 1);
  } else {
    fore = tag;
  }
  // A colour the tag leaves out, or gives as "!", is the default rather than the current colour;
  // "|" alone restores both defaults.
  std::uint32_t foreColor = DefaultForeColor, backColor = DefaultBackColor;
  if (!fore.empty() && fore != "!" && !ParseTagColor(fore, foreColor)) return false;
  if (!back.empty() && back != "!" && !ParseTagColor(back, backColor)) return false;
  SetColors(foreColor, backColor);
  return true;
}

void TLogger::Open() { Opened = true; }

void TLogger::Close() { Opened = false; }

void TLogger::Initialize() {
  // Every new logger starts silver on black, and those colours become its defaults.
  SetColors(0xC0C0C0, 0x000000);
  DefaultForeColor = ForeColor;
  DefaultBackColor = 0;
}

// Compares exact types, so any subclass, including a test's recording logger, is not silent.
bool TLogger::IsSilent() const { return typeid(*this) == typeid(TLogger); }

void TLogger::WriteMarkup(std::string_view line) {
  const size_t length = line.size();
  // An empty line writes nothing at all, so its colours are left alone too.
  if (length > 0 && ResetColorsPerLine) SetColors(DefaultForeColor, DefaultBackColor);
  bool lineEnded = false;
  size_t pos = 0;
  while (pos < length) {
    size_t open = line.find('<', pos);
    size_t close = open == std::string_view::npos ? open : line.find('>', open);
    // No complete tag is left, so the rest is plain text; a "<" without ">" is written literally.
    if (close == std::string_view::npos) {
      Write(line.substr(pos), true);
      return;
    }
    // Text before a tag that closes the line carries the line end, so that a colour change
    // at the end of a line takes effect after it.
    const bool closesLine = close + 1 >= length;
    if (pos < open) {
      Write(line.substr(pos, open - pos), closesLine);
      lineEnded |= closesLine;
    }
    // An invalid tag is written with its brackets. When it closes the line, both it and the text
    // before it get a line end: "text<zz>" gives two lines.
    if (!HandleTag(line.substr(open + 1, close - open - 1))) {
      Write(line.substr(open, close - open + 1), closesLine);
      lineEnded |= closesLine;
    }
    pos = close + 1;
  }
  // A line that ends in two tags in a row has had no line end yet.
  if (length > 0 && !lineEnded) Write({}, true);
}

void TLogger::WriteLine(std::string_view line) {
  if (!Opened) Open();
  // The prefix goes in front before the tags are read, so it is written in the colours of the
  // start of the line.
  std::string text = Prefix;
  text += line;
  if (UseMarkup)
    WriteMarkup(text);
  else
    Write(text, true);
}

TConsoleLogger::TConsoleLogger(std::unique_ptr<platform::Console> console)
    : ConsoleHandle(std::move(console)) {}

void TConsoleLogger::Write(std::string_view text, bool lineEnd) {
  ConsoleHandle->Write(WithLineEnd(text, lineEnd));
}

void TConsoleLogger::ApplyAttribute(std::uint8_t attribute) {
  // Skipping an unchanged attribute avoids repeated console calls for the same colours.
  if (attribute == Attribute) return;
  Attribute = attribute;
  // Back at the default attribute, the exact default colours are restored instead of the console
  // approximations, so a later SetColors with the defaults sees no change.
  if (attribute == DefaultAttribute) {
    ForeColor = DefaultForeColor;
    BackColor = DefaultBackColor;
  } else {
    // The low nibble is the foreground and the high nibble the background.
    ForeColor = ConsoleNumberToColor(attribute & 15u);
    BackColor = ConsoleNumberToColor(attribute >> 4);
  }
  ConsoleHandle->SetTextAttribute(attribute);
}

void TConsoleLogger::SetColors(std::uint32_t fore, std::uint32_t back) {
  if (fore == ForeColor && back == BackColor) return;
  ForeColor = fore;
  BackColor = back;
  // The default colours map to the attribute chosen at Open, which may differ from converting them
  // afresh.
  if (fore == DefaultForeColor && back == DefaultBackColor)
    ApplyAttribute(DefaultAttribute);
  else
    ApplyAttribute(
        static_cast<std::uint8_t>(ColorToConsoleNumber(back) << 4 | ColorToConsoleNumber(fore)));
}

// A single hexadecimal digit, or "!", changes only the foreground nibble and keeps the background:
// "<1b>x<c>y" gives 1B, then 1C. Every other tag goes to the base, which sets both colours.
bool TConsoleLogger::HandleTag(std::string_view tag) {
  unsigned fore;
  if (tag == "!")
    fore = DefaultAttribute & 15u;
  else if (tag.size() != 1 || !platform::HexDigitValue(tag[0], fore))
    return TLogger::HandleTag(tag);
  ApplyAttribute(static_cast<std::uint8_t>((Attribute & 0xF0u) | fore));
  return true;
}

void TConsoleLogger::Open() {
  if (Opened) return;
  ConsoleHandle->Open();
  // The first attribute comes from the current colours; silver on black gives 0x07.
  auto attribute = static_cast<std::uint8_t>(ColorToConsoleNumber(BackColor) << 4 |
                                             ColorToConsoleNumber(ForeColor));
  ApplyAttribute(attribute);
  // A console may start in colours of its own: set ours even when the field already holds them.
  ConsoleHandle->SetTextAttribute(attribute);
  // DefaultAttribute stays 0 until the console is opened.
  DefaultAttribute = attribute;
  Opened = true;
}

void TConsoleLogger::Close() {
  // A console that was never opened is not closed.
  if (Opened) ConsoleHandle->Close();
  Opened = false;
}

void TConsoleLogger::SetTitle(const std::string& title) { ConsoleHandle->SetTitle(title); }

void TOutputDbgStrLogger::Write(std::string_view text, bool lineEnd) {
  platform::DebugOutput(WithLineEnd(text, lineEnd));
}

void TFileLogger::Write(std::string_view text, bool lineEnd) {
  // With no file, because creation failed, text is dropped silently.
  if (File) File->Write(WithLineEnd(text, lineEnd));
}

void TFileLogger::Open() {
  if (Opened) return;
  // A file is created anew, replacing old content. On failure the debugger channel is told, and
  // Opened is still set, so there is no retry or further message until the logger is closed.
  File = platform::OutputFile::Create(FileName);
  if (!File)
    platform::DebugOutput("VARNLODE ERROR: cannot create the log file \"" + FileName +
                          "\"; its lines are dropped\r\n");
  Opened = true;
}

void TFileLogger::Close() {
  File.reset();
  Opened = false;
}

void TFileLogger::SetFileName(const std::string& fileName) {
  // Closing first makes the next line open the new name instead of writing to the old file.
  if (Opened) Close();
  FileName = fileName;
}

void SetLoggerClass(TLoggerKind kind) {
  std::lock_guard guard(Lock);
  ConfiguredKind = kind;
}

TLogger& GetLogger() {
  std::lock_guard guard(Lock);
  // An existing instance is returned without counting a user; only a new one starts at a count of
  // 1, and it is not opened.
  return Instance ? *Instance : CreateLocked(ConfiguredKind, false);
}

TLogger& CreateLogger(TLoggerKind kind, bool openNow) {
  std::lock_guard guard(Lock);
  return CreateLocked(kind, openNow);
}

void InstallLogger(std::unique_ptr<TLogger> logger) {
  std::lock_guard guard(Lock);
  while (Instance) ReleaseLocked();
  Instance = std::move(logger);
  Instance->Initialize();
  UseCount = 1;
}

void ReleaseLogger() {
  std::lock_guard guard(Lock);
  ReleaseLocked();
}

void ReleaseAllLoggers() {
  std::lock_guard guard(Lock);
  while (Instance) ReleaseLocked();
}

bool LoggerExists() {
  std::lock_guard guard(Lock);
  return Instance != nullptr;
}

int LoggerUseCount() {
  std::lock_guard guard(Lock);
  return UseCount;
}

void Log(std::string_view line) {
  std::lock_guard guard(Lock);
  // The check and the write share one lock hold, so a line from another thread cannot interleave
  // with it.
  if (Instance && !Instance->IsSilent()) Instance->WriteLine(line);
}

void LogArgs(std::string_view format, std::span<const TFmtArg> args) {
  std::lock_guard guard(Lock);
  // Formatting happens only when the line will be written, and under the lock.
  if (Instance && !Instance->IsSilent()) Instance->WriteLine(FormatLogText(format, args));
}

}  // namespace varnlode
