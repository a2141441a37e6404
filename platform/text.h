#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

// Converts 8-bit text in the system's ANSI code page to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// Converts UTF-8 to the system's ANSI code page; characters it lacks become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// The UTF-8 byte-order mark, which editors (Windows Notepad among them) may write at the start of
// a text file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Whether 8-bit text is UTF-8 rather than the ANSI code page: it is valid UTF-8 and holds at
// least one character beyond ASCII. (ANSI text with accented letters is almost never valid UTF-8;
// plain ASCII reads alike either way.)
bool IsUtf8Text(std::string_view text);

// ASCII letters in the other case; every other byte (UTF-8 and ANSI letters too) stays.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool IsAsciiLetter(char c) { return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z'; }
inline std::string UpperAsciiText(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}
inline std::string LowerAsciiText(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// Whether two texts are the same but for the letter case of ASCII letters.
inline bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The value of one hexadecimal digit (either case); false for any other character.
inline bool HexDigitValue(char c, unsigned& value) {
  if (c >= '0' && c <= '9')
    value = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f')
    value = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    value = static_cast<unsigned>(c - 'A' + 10);
  else
    return false;
  return true;
}

// A boolean as the loader's log writes it.
inline const char* BoolText(bool value) { return value ? "True" : "False"; }

// The next piece of the text as a line reader with a buffer of maxLength characters reads it:
// through its line feed, at most maxLength characters; it is taken off the text.
inline std::string_view NextTextPiece(std::string_view& text, size_t maxLength) {
  const size_t end = text.substr(0, maxLength).find('\n');
  const size_t length = end == std::string_view::npos ? std::min(text.size(), maxLength) : end + 1;
  const std::string_view piece = text.substr(0, length);
  text.remove_prefix(length);
  return piece;
}

// Compares two texts byte by byte with ASCII letters as upper case (a shorter text that is a prefix
// of the other comes first): negative, 0 or positive.
inline int CompareAsUpperAscii(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;  // names share long folder paths
    const int ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const int cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Bytes as lower-case hexadecimal digits, two for each.
inline std::string HexDigits(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// Whether the text is plain ASCII, which both encodings write alike.
inline bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace platform
