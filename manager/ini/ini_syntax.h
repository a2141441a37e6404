#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The lines of an INI file and the values in them, as the manager reads and writes them. A line
// is 8-bit text as read, with its line end if it has one.

// Lines are read at most this many characters at a time (a longer line is read as several).
constexpr int kIniLineBuffer = 512;

// A character with a code from 1 to 32: space, tab, CR, LF and the other control characters.
inline bool IsIniBlank(char c) { return c >= 1 && c <= 32; }

// What a line is, by its first character that is not a blank.
struct IniLine {
  // Starts with "[": a section header, or at least the end of the section before it.
  bool StartsSection = false;
  // "[" and a "]" after it: a section header named by the text between them.
  bool IsHeader = false;
  std::string_view Section;
  // Starts with ";" or "#".
  bool IsComment = false;
  // Not a comment, with a separator (the first "=", or without one the first ":"): the key
  // (trailing blanks removed) and the text after the separator.
  bool IsKeyLine = false;
  std::string_view Key;
  std::string_view RawValue;
};

// Classifies the line; the views point into it. The line ends at its first NUL, if any.
IniLine ParseIniLine(std::string_view line);

// A name as the file compares it: the same length, equal but for the case of ASCII letters.
bool IniNamesMatch(std::string_view a, std::string_view b);

// The value of a key line from the text after its separator: leading blanks skipped, cut at the
// first ";" or "#" outside double quotes, trailing blanks removed, and outer double quotes
// removed with the quotes escaped inside (backslash-quote, two quotes) made plain.
std::string ReadIniValue(std::string_view raw);

// Whether a value is written in double quotes: when it holds a double quote, ";" or "#", begins
// or ends with a blank, or stands in single quotes. So it reads back unchanged, here and in the
// loader's reader.
bool IniValueNeedsQuotes(std::string_view value);
// A key line as written: key, "=", the value (in double quotes when it needs them, with a
// backslash before each quote inside), CR LF. The key is cut to 508 characters and the text
// before CR LF to 509.
std::string FormatIniKeyLine(std::string_view key, std::string_view value);
// A value read as a number: hexadecimal when its second character is "x" or "X" (an optional
// "0x" prefix), else decimal, with leading blanks and a sign; conversion stops at the first
// character that is not a digit, and text without digits gives 0. The default for empty text.
long ParseIniLong(const char* text, long def);
// A section header as written: "[", the name cut to 507 characters, "]", CR LF.
std::string FormatIniHeader(std::string_view section);

}  // namespace kestrune
