/*
 * Decodes an INI file's bytes to UTF-8, keeps that text whole, and indexes it with 32-bit offset
 * and length spans instead of copied strings. Parse walks the lines twice: first to count sections
 * and section lines so each list is reserved once, then to record each section's name span and the
 * index of its first line. It then builds a case-folded, de-duplicated index of section names and
 * a key index sorted by section and then folded key, so FindSection and Find are binary searches.
 * Lines before the first section header are dropped. The Read methods look up a raw value, strip
 * quotes, then convert it.
 */
#include "redirector/mem_ini_file.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/file.h"
#include "platform/text.h"

namespace varnlode {
namespace {

// Byte cap passed to ReadWholeFile; at 16 MiB every span offset stays far inside 32 bits.
constexpr std::size_t kMaxIniFileSize = 16 * 1024 * 1024;

// Every control byte and the space are blank, while bytes of 0x80 and above never are, so trimming
// leaves UTF-8 multibyte characters intact.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only ASCII letters fold; other bytes, UTF-8 included, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Orders names as SameName compares them: ASCII letters without regard to case.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // On a shared prefix the shorter name sorts first, e.g. "Ab" before "abc".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool IsSectionLine(std::string_view line) {
  // "[]" is a section with an empty name; "[a" is not a section and is kept as a plain line.
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Calls visit with each line, trimmed, that is neither empty nor a comment. Lines end at CR, LF or
// CR LF.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = Trim(text.substr(0, end));
    if (end == std::string_view::npos) {
      text = {};
    } else {
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    // The comment test runs after trimming, so "  ; note" is skipped as well.
    if (!line.empty() && line.front() != ';') visit(line);
  }
}

// Callers pass at most 0x10FFFF: a single unit is at most 0xFFFF and a surrogate pair yields at
// most 0x10FFFF.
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
    // The low unit needs i + 3 < size; a high surrogate in the last unit falls through to U+FFFD.
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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

// The quotes must match: 'a" is returned unchanged, and a lone quote character stays as it is.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && ((value.front() == '\'' && value.back() == '\'') ||
                            (value.front() == '"' && value.back() == '"')))
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  // Only the mark is removed; the remaining bytes are taken as UTF-8 without checking.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  // Without a mark the bytes go through the platform's ANSI conversion.
  return platform::AnsiToUtf8(bytes);
}

// value is written only when true is returned.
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
    // The check after each digit keeps number at or below 0xFFFFFFFF, so number * 16 + 15 cannot
    // overflow 64 bits.
    if (number > limit) return false;
  }
  auto bits = static_cast<std::uint32_t>(number);
  // Negation is done in unsigned arithmetic: "-2147483648" gives 0u - 0x80000000 = 0x80000000,
  // i.e. INT32_MIN; "$FFFFFFFF" gives -1; "-0x1" gives -1.
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

// When the file cannot be read nothing is parsed, so there are no sections and every read returns
// its default.
TMemIniFileQ::TMemIniFileQ(const std::string& fileName) {
  std::optional<std::string> bytes = platform::ReadWholeFile(fileName, kMaxIniFileSize);
  if (bytes) Parse(DecodeTextFile(*bytes));
}

TMemIniFileQ TMemIniFileQ::FromBytes(std::string_view bytes) {
  TMemIniFileQ ini;
  ini.Parse(DecodeTextFile(bytes));
  return ini;
}

void TMemIniFileQ::Parse(std::string text) {
  // Places in the text are 32-bit: the size cap keeps files far below that.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return;
  Text = std::move(text);
  // Valid only for views into Text, which is why Text is moved in before any span is taken.
  auto spanOf = [&](std::string_view part) {
    return Span{static_cast<std::uint32_t>(part.data() - Text.data()),
                static_cast<std::uint32_t>(part.size())};
  };
  // Counted first, so that each list is allocated once at its size.
  size_t sections = 0, lines = 0;
  // Lines before the first header are not counted, matching the second pass, which also drops
  // them.
  ForEachLine(Text, [&](std::string_view line) {
    if (IsSectionLine(line))
      ++sections;
    else if (sections > 0)
      ++lines;
  });
  Sections.reserve(sections);
  Lines.reserve(lines);
  // FirstLine is the count of Lines at the header, so a section's lines run up to the next
  // section's FirstLine or the end of Lines.
  ForEachLine(Text, [&](std::string_view line) {
    if (IsSectionLine(line))
      Sections.push_back({spanOf(Trim(line.substr(1, line.size() - 2))),
                          static_cast<std::uint32_t>(Lines.size())});
    else if (!Sections.empty())
      Lines.push_back(spanOf(line));
  });

  // Only the first section of a name is ever read.
  SectionsByName.resize(Sections.size());
  for (std::uint32_t i = 0; i < SectionsByName.size(); ++i) SectionsByName[i] = i;
  // Equal folded names are ordered by index, so the earliest section comes first and std::unique
  // keeps it. Example: [a]=0, [B]=1, [A]=2 sorts to 0, 2, 1 and reduces to 0, 1.
  std::sort(SectionsByName.begin(), SectionsByName.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int order = CompareFolded(View(Sections[a].Name), View(Sections[b].Name));
    return order != 0 ? order < 0 : a < b;
  });
  SectionsByName.erase(std::unique(SectionsByName.begin(), SectionsByName.end(),
                                   [&](std::uint32_t a, std::uint32_t b) {
                                     return CompareFolded(View(Sections[a].Name),
                                                          View(Sections[b].Name)) == 0;
                                   }),
                       SectionsByName.end());
  SectionsByName.shrink_to_fit();

  // Visits only lines with an '=' and only in sections kept in SectionsByName, so duplicate
  // sections contribute no keys.
  auto forEachKeyLine = [&](auto visit) {
    for (std::uint32_t section : SectionsByName) {
      const std::uint32_t end = section + 1 < Sections.size()
                                    ? Sections[section + 1].FirstLine
                                    : static_cast<std::uint32_t>(Lines.size());
      for (std::uint32_t line = Sections[section].FirstLine; line < end; ++line)
        if (View(Lines[line]).find('=') != std::string_view::npos) visit(section, line);
    }
  };
  size_t keys = 0;
  forEachKeyLine([&](std::uint32_t, std::uint32_t) { ++keys; });
  Keys.reserve(keys);
  forEachKeyLine([&](std::uint32_t section, std::uint32_t line) {
    Keys.push_back({section, line});
  });
  // Ties on the folded key fall back to line order, so Find's lower_bound lands on the first
  // occurrence of a key.
  std::sort(Keys.begin(), Keys.end(), [&](const KeyLine& a, const KeyLine& b) {
    if (a.Section != b.Section) return a.Section < b.Section;
    const int order = CompareFolded(KeyOf(a.Line), KeyOf(b.Line));
    return order != 0 ? order < 0 : a.Line < b.Line;
  });
}

// Requires a line containing '='; "=x" yields an empty key.
std::string_view TMemIniFileQ::KeyOf(std::uint32_t line) const {
  const std::string_view text = View(Lines[line]);
  return Trim(text.substr(0, text.find('=')));
}

std::string_view TMemIniFileQ::ValueOf(std::uint32_t line) const {
  const std::string_view text = View(Lines[line]);
  // Splits at the first '=', so "a=b=c" gives the value "b=c".
  return Trim(text.substr(text.find('=') + 1));
}

int TMemIniFileQ::FindSection(std::string_view name) const {
  auto it = std::lower_bound(SectionsByName.begin(), SectionsByName.end(), name,
                             [&](std::uint32_t section, std::string_view wanted) {
                               return CompareFolded(View(Sections[section].Name), wanted) < 0;
                             });
  // Returns an index into Sections, or -1 when no section folds to the name.
  if (it == SectionsByName.end() || CompareFolded(View(Sections[*it].Name), name) != 0) return -1;
  return static_cast<int>(*it);
}

std::optional<std::string_view> TMemIniFileQ::Find(std::string_view section,
                                                   std::string_view key) const {
  const int found = FindSection(section);
  if (found < 0) return std::nullopt;
  const auto wanted = static_cast<std::uint32_t>(found);
  // The comparator must order exactly as the sort in Parse does: by section, then by folded key.
  auto it = std::lower_bound(Keys.begin(), Keys.end(), key,
                             [&](const KeyLine& entry, std::string_view name) {
                               if (entry.Section != wanted) return entry.Section < wanted;
                               return CompareFolded(KeyOf(entry.Line), name) < 0;
                             });
  if (it == Keys.end() || it->Section != wanted || CompareFolded(KeyOf(it->Line), key) != 0)
    return std::nullopt;
  return ValueOf(it->Line);
}

// Returned views point into Text and stay valid only as long as this object.
std::vector<std::string_view> TMemIniFileQ::ReadSectionLines(std::string_view section) const {
  std::vector<std::string_view> lines;
  const int found = FindSection(section);
  if (found < 0) return lines;
  const auto index = static_cast<size_t>(found);
  // The section's lines end where the next section in file order begins, even when that section is
  // a duplicate dropped from the index.
  const std::uint32_t end = index + 1 < Sections.size() ? Sections[index + 1].FirstLine
                                                        : static_cast<std::uint32_t>(Lines.size());
  lines.reserve(end - Sections[index].FirstLine);
  for (std::uint32_t line = Sections[index].FirstLine; line < end; ++line)
    lines.push_back(View(Lines[line]));
  return lines;
}

std::string TMemIniFileQ::ReadString(std::string_view section, std::string_view key,
                                     const std::string& defaultValue) const {
  const std::optional<std::string_view> value = Find(section, key);
  return value ? std::string(StripQuotes(*value)) : defaultValue;
}

std::int32_t TMemIniFileQ::ReadInteger(std::string_view section, std::string_view key,
                                       std::int32_t defaultValue) const {
  const std::optional<std::string_view> value = Find(section, key);
  std::int32_t number;
  // number is read only when ParseIniInteger succeeded, because && short-circuits.
  return value && ParseIniInteger(StripQuotes(*value), number) ? number : defaultValue;
}

bool TMemIniFileQ::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
  const std::optional<std::string_view> value = Find(section, key);
  if (!value) return defaultValue;
  std::string_view text = StripQuotes(*value);
  // "TRUE" and "True" match; "yes" is not a number, so it falls through to the default, while
  // "0x0" reads as false.
  if (SameName(text, "true")) return true;
  if (SameName(text, "false")) return false;
  std::int32_t number;
  return ParseIniInteger(text, number) ? number != 0 : defaultValue;
}

}  // namespace varnlode
