#include "redirector/mem_ini_file.h"

#include <optional>

#include "platform/file.h"
#include "platform/text.h"

namespace varnlode {
namespace {

constexpr std::size_t kMaxIniFileSize = 16 * 1024 * 1024;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 to UTF-8; an odd last byte is dropped and unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  auto unit = [&](size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
    auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
  }
  return out;
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && ((value.front() == '\'' && value.back() == '\'') ||
                            (value.front() == '"' && value.back() == '"')))
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  return platform::AnsiToUtf8(bytes);
}

bool ParseIniInteger(std::string_view text, std::int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // Decimal numbers must fit a signed 32-bit integer; hexadecimal ones may use all 32 bits.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  std::uint64_t number = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')
      digit = static_cast<unsigned>(LowerAscii(c) - 'a' + 10);
    else
      return false;
    number = number * base + digit;
    if (number > limit) return false;
  }
  auto bits = static_cast<std::uint32_t>(number);
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

TMemIniFileQ::TMemIniFileQ(const std::string& fileName) {
  std::optional<std::string> bytes = platform::ReadWholeFile(fileName, kMaxIniFileSize);
  if (bytes) Parse(DecodeTextFile(*bytes));
}

TMemIniFileQ TMemIniFileQ::FromBytes(std::string_view bytes) {
  TMemIniFileQ ini;
  ini.Parse(DecodeTextFile(bytes));
  return ini;
}

void TMemIniFileQ::Parse(std::string_view text) {
  Section* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    std::string_view line = Trim(text.substr(0, end));
    if (end == std::string_view::npos) {
      text = {};
    } else {
      bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      Sections.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}, {}});
      current = &Sections.back();
      continue;
    }
    if (current != nullptr) current->Lines.emplace_back(line);
    size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    current->Values.emplace_back(std::string(Trim(line.substr(0, equals))),
                                 std::string(Trim(line.substr(equals + 1))));
  }
}

const std::string* TMemIniFileQ::Find(std::string_view section, std::string_view key) const {
  for (const Section& s : Sections) {
    if (!SameName(s.Name, section)) continue;
    for (const auto& [name, value] : s.Values)
      if (SameName(name, key)) return &value;
    return nullptr;
  }
  return nullptr;
}

const std::vector<std::string>& TMemIniFileQ::ReadSectionLines(std::string_view section) const {
  static const std::vector<std::string> kNone;
  for (const Section& s : Sections)
    if (SameName(s.Name, section)) return s.Lines;
  return kNone;
}

std::string TMemIniFileQ::ReadString(std::string_view section, std::string_view key,
                                     const std::string& defaultValue) const {
  const std::string* value = Find(section, key);
  return value ? std::string(StripQuotes(*value)) : defaultValue;
}

std::int32_t TMemIniFileQ::ReadInteger(std::string_view section, std::string_view key,
                                       std::int32_t defaultValue) const {
  const std::string* value = Find(section, key);
  std::int32_t number;
  return value && ParseIniInteger(StripQuotes(*value), number) ? number : defaultValue;
}

bool TMemIniFileQ::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
  const std::string* value = Find(section, key);
  if (!value) return defaultValue;
  std::string_view text = StripQuotes(*value);
  if (SameName(text, "true")) return true;
  if (SameName(text, "false")) return false;
  std::int32_t number;
  return ParseIniInteger(text, number) ? number != 0 : defaultValue;
}

}  // namespace varnlode
