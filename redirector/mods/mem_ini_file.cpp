/*
 * Reads INI text into memory once and answers lookups from it. The bytes are decoded to UTF-8, and
 * Parse cuts the text into trimmed lines kept as offset spans into the one Text string. Parse
 * records the first section of each name with its run of lines and indexes sections and first keys
 * in two open-addressing hash tables. A read finds the section by name, then the key by section
 * index and name, and converts the raw value after stripping quotes. Every span and every returned
 * view points into Text, so Text must stay unchanged after Parse.
 */
#include "redirector/mods/mem_ini_file.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/file.h"
#include "platform/text.h"

namespace varnlode {
namespace {

// Files above this size are read as empty; the cap also keeps every offset far below kNone.
constexpr std::size_t kMaxIniFileSize = 16 * 1024 * 1024;

// Every control byte counts as blank; bytes of 0x80 and above never do, so UTF-8 sequences are not
// trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) { return platform::SameAsciiText(a, b); }

// A hash of the name as SameName compares it (ASCII letters without regard to case), with a seed.
std::uint32_t FoldedHash(std::string_view name, std::uint32_t seed) {
  // FNV-1a over the lowercased bytes, with the seed mixed into the start value. The seed is the
  // section index for keys, so the same key in different sections lands in different slots.
  std::uint32_t hash = (2166136261u ^ seed) * 16777619u;
  for (char c : name)
    hash = (hash ^ static_cast<unsigned char>(platform::LowerAscii(c))) * 16777619u;
  return hash;
}

bool IsSectionLine(std::string_view line) {
  // "[]" opens a section with an empty name, while "[" alone and "[VARNLODE" without a closing
  // bracket are not section lines.
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Calls visit with each line, trimmed, that is neither empty nor a comment. Lines end at CR, LF or
// CR LF.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    // For example, "A\r\nB" gives end 1, drops three bytes as CR LF, then finds no break and takes
    // "B" as the last line.
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = Trim(text.substr(0, end));
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // A lone CR, or a CR as the very last byte, ends a line by itself, so CR LF is one break and
      // not two.
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    // The comment test runs after trimming, so an indented ";" line is a comment too, while a ";"
    // later in a line stays part of it.
    if (!line.empty() && line.front() != ';') visit(line);
  }
}

void AppendUtf8(std::string& out, char32_t code) {
  // For example, U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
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
  // For example, the little-endian bytes E9 00 give the unit 0x00E9.
  auto unit = [&](size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
    auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::string out;
  out.reserve(bytes.size());
  // The loop runs while two bytes remain, so an odd last byte is never read.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t code = unit(i);
    // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The test
    // i + 3 keeps the second unit inside the bytes.
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A high surrogate without its low half, or a low surrogate alone, becomes U+FFFD.
    AppendUtf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
  }
  return out;
}

std::string_view StripQuotes(std::string_view value) {
  // A single quote character stays, because the value needs two or more characters. Only one pair
  // goes: "\"\"x\"\"" gives "\"x\"".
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
  if (platform::IsUtf8Text(bytes)) return std::string(bytes);  // saved as UTF-8, without a mark
  return platform::AnsiToUtf8(bytes);
}

bool ParseIniInteger(std::string_view text, std::int32_t& value) {
  bool negative = false;
  // The sign comes before any hex prefix, so "-0x10" gives -16 and "0x-1" fails on the '-'.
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
    // The digit must be below the base, so 'A' fails in a decimal number.
    if (!platform::HexDigitValue(c, digit) || digit >= base) return false;
    number = number * base + digit;
    // The limit is tested after every digit, so number never passes 0xFFFFFFFF before a multiply
    // and the 64-bit value cannot overflow.
    if (number > limit) return false;
  }
  auto bits = static_cast<std::uint32_t>(number);
  // The negation wraps in unsigned arithmetic, so 0x80000000 gives INT32_MIN with no signed
  // overflow. The conversion to int32 is modular in C++20, which starts_with already needs.
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

TMemIniFileQ::TMemIniFileQ(const std::string& fileName) {
  std::optional<std::string> bytes = platform::ReadWholeFile(fileName, kMaxIniFileSize);
  // When the read fails, Parse never runs and every table stays empty; FindSection checks for that
  // before probing.
  if (bytes) Parse(DecodeTextFile(*bytes));
}

TMemIniFileQ TMemIniFileQ::FromBytes(std::string_view bytes) {
  TMemIniFileQ ini;
  ini.Parse(DecodeTextFile(bytes));
  return ini;
}

void TMemIniFileQ::Parse(std::string text) {
  // Places in the text are 32-bit: the size cap keeps files far below that.
  if (text.size() >= kNone) return;
  // Text must hold the string before ForEachLine runs, because spanOf takes offsets by subtracting
  // Text.data() from views into Text itself.
  Text = std::move(text);
  auto spanOf = [&](std::string_view part) {
    return Span{static_cast<std::uint32_t>(part.data() - Text.data()),
                static_cast<std::uint32_t>(part.size())};
  };
  // The tables start at 16 slots and only ever double, so the size stays a power of two and `&
  // mask` works as a modulo.
  SectionSlots.assign(16, kNone);
  KeySlots.assign(16, {kNone, kNone});
  std::uint32_t current = kNone;  // the section whose lines follow, if it is kept
  ForEachLine(Text, [&](std::string_view line) {
    if (IsSectionLine(line)) {
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      current = kNone;
      // A repeated name leaves current at kNone, so its lines are dropped until a new section
      // opens.
      if (FindSection(name) >= 0) return;  // only the first section of a name is read
      current = static_cast<std::uint32_t>(Sections.size());
      // A section's lines are pushed in one unbroken run until the next header, which is why
      // FirstLine plus LineCount is enough to find them.
      Sections.push_back({spanOf(name), static_cast<std::uint32_t>(Lines.size()), 0});
      IndexSection(current);
      return;
    }
    if (current == kNone) return;
    const auto index = static_cast<std::uint32_t>(Lines.size());
    Lines.push_back(spanOf(line));
    ++Sections[current].LineCount;
    // Only lines holding "=" are indexed; "=empty key" is indexed under an empty key.
    if (line.find('=') != std::string_view::npos) IndexKey({current, index});
  });
  Sections.shrink_to_fit();
  Lines.shrink_to_fit();
}

void TMemIniFileQ::IndexSection(std::uint32_t section) {
  // The new section is already in Sections, so the 9th section in 16 slots gives 18 > 16. The
  // table then grows to 32, and sections 0 to section-1 are placed again first.
  if (2 * Sections.size() > SectionSlots.size()) {
    SectionSlots.assign(2 * SectionSlots.size(), kNone);
    for (std::uint32_t i = 0; i < section; ++i) IndexSection(i);
  }
  const size_t mask = SectionSlots.size() - 1;
  size_t slot = FoldedHash(View(Sections[section].Name), 0) & mask;
  while (SectionSlots[slot] != kNone) slot = (slot + 1) & mask;
  SectionSlots[slot] = section;
}

void TMemIniFileQ::IndexKey(KeyLine key) {
  if (FindKey(key.Section, KeyOf(key.Line)) != kNone) return;  // the first line wins
  // The table grows before the insert that would fill it past half: with 8 keys in 16 slots, the
  // 9th gives 18 > 16, so the table doubles to 32.
  if (2 * (KeyCount + 1) > KeySlots.size()) {
    // The swap leaves the new empty table in KeySlots and the old entries in `old`, and PlaceKey
    // hashes each one again under the new mask.
    std::vector<KeyLine> old(2 * KeySlots.size(), {kNone, kNone});
    old.swap(KeySlots);
    for (const KeyLine& entry : old)
      if (entry.Line != kNone) PlaceKey(entry);
  }
  PlaceKey(key);
  ++KeyCount;
}

void TMemIniFileQ::PlaceKey(KeyLine key) {
  const size_t mask = KeySlots.size() - 1;
  size_t slot = FoldedHash(KeyOf(key.Line), key.Section) & mask;
  while (KeySlots[slot].Line != kNone) slot = (slot + 1) & mask;
  KeySlots[slot] = key;
}

std::uint32_t TMemIniFileQ::FindKey(std::uint32_t section, std::string_view key) const {
  const size_t mask = KeySlots.size() - 1;
  // Nothing is ever removed, so probe chains have no gaps and the first empty slot ends the
  // search.
  for (size_t slot = FoldedHash(key, section) & mask; KeySlots[slot].Line != kNone;
       slot = (slot + 1) & mask)
    if (KeySlots[slot].Section == section && SameName(KeyOf(KeySlots[slot].Line), key))
      return KeySlots[slot].Line;
  return kNone;
}

std::string_view TMemIniFileQ::KeyOf(std::uint32_t line) const {
  const std::string_view text = View(Lines[line]);
  // Callers pass only lines that contain "=" (the indexed ones and those ReadSectionKeys tests),
  // and the key is the text before the first one.
  return Trim(text.substr(0, text.find('=')));
}

std::string_view TMemIniFileQ::ValueOf(std::uint32_t line) const {
  const std::string_view text = View(Lines[line]);
  return Trim(text.substr(text.find('=') + 1));
}

int TMemIniFileQ::FindSection(std::string_view name) const {
  if (SectionSlots.empty()) return -1;
  const size_t mask = SectionSlots.size() - 1;
  for (size_t slot = FoldedHash(name, 0) & mask; SectionSlots[slot] != kNone;
       slot = (slot + 1) & mask)
    if (SameName(View(Sections[SectionSlots[slot]].Name), name))
      return static_cast<int>(SectionSlots[slot]);
  return -1;
}

std::optional<std::string_view> TMemIniFileQ::Find(std::string_view section,
                                                   std::string_view key) const {
  const int found = FindSection(section);
  if (found < 0) return std::nullopt;
  const std::uint32_t line = FindKey(static_cast<std::uint32_t>(found), key);
  if (line == kNone) return std::nullopt;
  return ValueOf(line);
}

std::vector<std::string_view> TMemIniFileQ::ReadSectionLines(std::string_view section) const {
  std::vector<std::string_view> lines;
  const int found = FindSection(section);
  if (found < 0) return lines;
  const Section& s = Sections[static_cast<size_t>(found)];
  lines.reserve(s.LineCount);
  // The section's lines lie in Lines from FirstLine on without gaps, because Parse appends them in
  // file order.
  for (std::uint32_t line = s.FirstLine; line < s.FirstLine + s.LineCount; ++line)
    lines.push_back(View(Lines[line]));
  return lines;
}

std::vector<std::string_view> TMemIniFileQ::ReadSectionKeys(std::string_view section) const {
  std::vector<std::string_view> keys;
  const int found = FindSection(section);
  if (found < 0) return keys;
  const Section& s = Sections[static_cast<size_t>(found)];
  for (std::uint32_t line = s.FirstLine; line < s.FirstLine + s.LineCount; ++line)
    if (View(Lines[line]).find('=') != std::string_view::npos) keys.push_back(KeyOf(line));
  return keys;
}

std::string TMemIniFileQ::ReadString(std::string_view section, std::string_view key,
                                     const std::string& defaultValue) const {
  const std::optional<std::string_view> value = Find(section, key);
  // The default is returned as given, without stripping quotes.
  return value ? std::string(StripQuotes(*value)) : defaultValue;
}

std::int32_t TMemIniFileQ::ReadInteger(std::string_view section, std::string_view key,
                                       std::int32_t defaultValue) const {
  const std::optional<std::string_view> value = Find(section, key);
  std::int32_t number;
  // Quotes go before parsing, so "'0'" reads as 0.
  return value && ParseIniInteger(StripQuotes(*value), number) ? number : defaultValue;
}

bool TMemIniFileQ::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
  const std::optional<std::string_view> value = Find(section, key);
  if (!value) return defaultValue;
  std::string_view text = StripQuotes(*value);
  // The words are tested before numbers, so "True" is true, "no" gives the default, and "0" is
  // false.
  if (SameName(text, "true")) return true;
  if (SameName(text, "false")) return false;
  std::int32_t number;
  return ParseIniInteger(text, number) ? number != 0 : defaultValue;
}

}  // namespace varnlode
