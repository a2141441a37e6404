/*
 * Classifies single INI lines and converts values between their written and read forms.
 * ParseIniLine returns views into the line, and ReadIniValue takes its RawValue to the value a
 * read gives. FormatIniKeyLine and FormatIniHeader build the lines that are written, and
 * FormatIniKeyLine uses IniValueNeedsQuotes so that a written value reads back unchanged.
 * ParseIniLong turns a value that has been read into a number.
 */
#include "manager/ini/ini_syntax.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text.h"

namespace kestrune {
namespace {

// Returns the size of the text when it is all blanks, which ParseIniLine takes as an empty line.
size_t FirstNonBlank(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsIniBlank(text[i])) ++i;
  return i;
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsIniBlank(text.back())) text.remove_suffix(1);
  return text;
}

// At position i of the text, a quote escaped by a backslash or doubled: two characters that
// stand for one quote.
bool EscapedQuoteAt(std::string_view text, size_t i) {
  // The bounds check comes first, so a backslash or quote at the last position is never read as an
  // escape.
  return i + 1 < text.size() && text[i + 1] == '"' && (text[i] == '\\' || text[i] == '"');
}

}  // namespace

IniLine ParseIniLine(std::string_view line) {
  // Anything after a NUL is ignored, so "k=1\0junk" parses as "k=1".
  line = line.substr(0, line.find('\0'));
  IniLine result;
  const size_t first = FirstNonBlank(line);
  // An empty or all-blank line leaves every flag false.
  if (first == line.size()) return result;
  const char lead = line[first];
  if (lead == '[') {
    result.StartsSection = true;
    // The "]" is searched for only after the "[", and text after it is ignored, so " [C] after" is
    // a header named "C". A "[" with no "]" still sets StartsSection, which ends the section
    // before it without opening a new one.
    const size_t close = line.find(']', first + 1);
    if (close != std::string_view::npos) {
      result.IsHeader = true;
      result.Section = line.substr(first + 1, close - first - 1);
    }
    return result;
  }
  if (lead == ';' || lead == '#') {
    result.IsComment = true;
    return result;
  }
  size_t separator = line.find('=');
  // "=" is looked for across the whole line first, so "a:b=c" has the key "a:b" and the value "c".
  // ":" only counts on lines with no "=", as in "x:y".
  if (separator == std::string_view::npos) separator = line.find(':');
  if (separator == std::string_view::npos) return result;
  result.IsKeyLine = true;
  // For "  k = spaced  " this gives the key "k" and the raw value " spaced  ", which ReadIniValue
  // trims to "spaced".
  result.Key = TrimEnd(line.substr(first, separator - first));
  result.RawValue = line.substr(separator + 1);
  return result;
}

bool IniNamesMatch(std::string_view a, std::string_view b) { return platform::SameAsciiText(a, b); }

std::string ReadIniValue(std::string_view raw) {
  std::string_view value = raw.substr(FirstNonBlank(raw));
  bool quoted = false;
  // The value is cut only at a ";" or "#" outside double quotes, so "x;y" in quotes keeps its
  // semicolon. An escaped pair is stepped over as a whole, so it never toggles the quoted state.
  for (size_t i = 0; i < value.size(); ++i) {
    if (EscapedQuoteAt(value, i)) {
      ++i;
    } else if (value[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (value[i] == ';' || value[i] == '#')) {
      value = value.substr(0, i);
      break;
    }
  }
  value = TrimEnd(value);
  // Only a value that both begins and ends with a double quote loses its quotes; a"b" is returned
  // as written.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  std::string result;
  for (size_t i = 0; i < inner.size(); ++i) {
    // Each escaped pair becomes its second character, so q\"uote inside quotes reads as q"uote.
    if (EscapedQuoteAt(inner, i)) ++i;
    result += inner[i];
  }
  return result;
}

std::string FormatIniKeyLine(std::string_view key, std::string_view value) {
  // The key is cut to 508 characters and the whole line to 509 before CR LF. A written line is
  // then at most 511 bytes and is read back as one piece.
  std::string line(key.substr(0, 508));
  line += '=';
  const bool quote = IniValueNeedsQuotes(value);
  if (quote) {
    line += '"';
    for (char c : value) {
      // A backslash goes before each quote, which ReadIniValue turns back into one quote.
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  } else {
    line += value;
  }
  line.resize(std::min<size_t>(line.size(), 509));
  return line + "\r\n";
}

bool IniValueNeedsQuotes(std::string_view value) {
  // This check comes before the empty case; an empty value is written bare, as "new=", and reads
  // back as empty.
  if (value.find_first_of("\";#") != std::string_view::npos) return true;
  if (value.empty()) return false;
  // Blanks at either end would be lost; a value in single quotes would lose them to the loader's
  // reader, which takes one pair of outer single or double quotes away.
  return IsIniBlank(value.front()) || IsIniBlank(value.back()) ||
         (value.size() >= 2 && value.front() == '\'' && value.back() == '\'');
}

long ParseIniLong(const char* text, long def) {
  // Only empty text gives the default. Other text without digits, such as "abc", gives 0.
  if (!*text) return def;
  // Because the text is not empty, text[1] is at worst its NUL. strtol in base 16 accepts the "0x"
  // prefix, so "0x1F" gives 31 and "12" gives 12.
  const bool hexadecimal = text[1] == 'x' || text[1] == 'X';
  return std::strtol(text, nullptr, hexadecimal ? 16 : 10);
}

std::string FormatIniHeader(std::string_view section) {
  std::string header = "[";
  // The "[" and "]" around 507 characters keep the header to 509 characters before CR LF, the same
  // limit as key lines.
  header.append(section.substr(0, 507));
  return header.append("]\r\n");
}

}  // namespace kestrune
