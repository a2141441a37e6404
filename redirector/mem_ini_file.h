#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnlode {

// An INI file read whole into memory; the redirector's reader of varnlode.ini.
//
// Text is ANSI, or Unicode when it starts with a byte-order mark (UTF-8, UTF-16 LE or BE); held
// as UTF-8. Lines are trimmed; empty lines and lines beginning with ";" are ignored; "[name]"
// opens a section; a key line is split at its first "=", both sides trimmed. Section and key names
// compare without regard to ASCII case, and the first occurrence of a name wins.
//
// Every read strips one outer pair of single or double quotes from a value of two or more
// characters. A missing file reads as an empty one.
class TMemIniFileQ {
 public:
  // Reads the file now; a file that is missing, unreadable or larger than 16 MiB counts as empty.
  explicit TMemIniFileQ(const std::string& fileName);
  // Parses file content given as bytes, exactly as they would stand in the file.
  static TMemIniFileQ FromBytes(std::string_view bytes);

  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& defaultValue) const;
  // Decimal, or hexadecimal after "0x" or "$", with an optional sign; anything else (also a
  // number beyond 32 bits) gives the default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;
  // "true" and "false" in any case, or a number (non-zero is true); anything else gives the
  // default.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  // Every line of the section (the first of that name), trimmed, in file order: key lines and
  // bare lines alike, without empty and comment lines. Valid as long as the object.
  const std::vector<std::string>& ReadSectionLines(std::string_view section) const;

 private:
  struct Section {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
    std::vector<std::string> Lines;
  };

  TMemIniFileQ() = default;
  void Parse(std::string_view utf8);
  // The raw value, or nothing when the section or key is missing.
  const std::string* Find(std::string_view section, std::string_view key) const;

  std::vector<Section> Sections;
};

// Decodes the bytes of a text file to UTF-8: a UTF-8 or UTF-16 byte-order mark selects that
// encoding (the mark is dropped), otherwise the bytes are ANSI.
std::string DecodeTextFile(std::string_view bytes);

// Parses a 32-bit integer as TMemIniFileQ::ReadInteger does; false when the text is no number.
bool ParseIniInteger(std::string_view text, std::int32_t& value);

}  // namespace varnlode
