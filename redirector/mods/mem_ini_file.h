#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnlode {

// An INI file read whole into memory; the redirector's reader of varnlode.ini.
//
// Text is ANSI, or Unicode when it starts with a byte-order mark (UTF-8, UTF-16 LE or BE) or is
// valid UTF-8 beyond ASCII; held
// as UTF-8. Lines are trimmed; empty lines and lines beginning with ";" are ignored; "[name]"
// opens a section; a key line is split at its first "=", both sides trimmed. Section and key names
// compare without regard to ASCII case, and the first occurrence of a name wins.
//
// Every read strips one outer pair of single or double quotes from a value of two or more
// characters. A missing file reads as an empty one.
class TMemIniFileQ {
 public:
  // Reads the file now; a file that is missing, not a regular file, unreadable or larger than
  // 16 MiB counts as empty.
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
  // bare lines alike, without empty and comment lines. The texts are valid as long as the object.
  std::vector<std::string_view> ReadSectionLines(std::string_view section) const;
  // The keys of the section's key lines (the first section of that name), trimmed, in file order;
  // a key given twice comes twice. The texts are valid as long as the object.
  std::vector<std::string_view> ReadSectionKeys(std::string_view section) const;

 private:
  // A trimmed line, or a section's name, as a place in Text.
  struct Span {
    std::uint32_t Offset = 0, Length = 0;
  };
  struct Section {
    Span Name;
    std::uint32_t FirstLine = 0, LineCount = 0;  // its lines in Lines
  };
  struct KeyLine {
    std::uint32_t Section, Line;
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  TMemIniFileQ() = default;
  void Parse(std::string text);
  std::string_view View(Span span) const {
    return std::string_view(Text).substr(span.Offset, span.Length);
  }
  // The section of that name, or -1.
  int FindSection(std::string_view name) const;
  // The raw value, or nothing when the section or key is missing.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  // The key and the value of a key line.
  std::string_view KeyOf(std::uint32_t line) const;
  std::string_view ValueOf(std::uint32_t line) const;
  // The first line of the key in the section, or kNone.
  std::uint32_t FindKey(std::uint32_t section, std::string_view key) const;
  void IndexSection(std::uint32_t section);
  // Indexes a key line unless the key is already there; PlaceKey puts it into a free slot.
  void IndexKey(KeyLine key);
  void PlaceKey(KeyLine key);

  // The decoded file. Everything below points into it: a file of any content takes a small
  // multiple of its size, and a name is found through a hash table.
  std::string Text;
  // The first section of each name, with its lines; the lines of a later section of a name that
  // is already there are never read, and not kept.
  std::vector<Section> Sections;
  std::vector<Span> Lines;
  // Open addressing, at most half full: Sections indices by name, and the first line of each key
  // of each section; kNone marks an empty slot.
  std::vector<std::uint32_t> SectionSlots;
  std::vector<KeyLine> KeySlots;
  size_t KeyCount = 0;
};

// Decodes the bytes of a text file to UTF-8: a UTF-8 or UTF-16 byte-order mark selects that
// encoding (the mark is dropped); otherwise bytes that are valid UTF-8 with characters beyond ASCII
// are UTF-8 (as Notepad saves by default), and any others ANSI.
std::string DecodeTextFile(std::string_view bytes);

// Parses a 32-bit integer as TMemIniFileQ::ReadInteger does; false when the text is no number.
bool ParseIniInteger(std::string_view text, std::int32_t& value);

}  // namespace varnlode
