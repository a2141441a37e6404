#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// An INI file's text held in memory, read and changed by exactly the rules of the file functions
// (ini_file.h): a series of puts here gives the bytes that the same series of IniPutString calls
// gives the file. For reading a file's many keys, or making many changes, at the cost of one read
// and one write.
//
// Names and values are 8-bit text as the file holds it. The file is UTF-8 when it begins with the
// UTF-8 byte-order mark (which stands as a line of its own, before the first line, and is kept)
// or is valid UTF-8 beyond ASCII; else ANSI. Text and Decode give UTF-8, Encode writes as the file
// is written (an ANSI or plain ASCII file stays ANSI).
class IniText {
 public:
  // No file.
  IniText() = default;
  explicit IniText(std::string text);
  // The file's text, or no file when it cannot be read (or is larger than maxSize bytes).
  static IniText ReadFile(const std::string& file, std::size_t maxSize = 64 << 20);

  // Whether there is a file: it was read, or a put with a value created it.
  bool Exists() const { return Present; }
  const std::string& Bytes() const { return Text; }

  // The key's value, or nothing when the key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // As IniGetString with a 512-byte buffer: the value or the default, cut to 511 characters.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
  // As IniGetLong.
  long GetLong(std::string_view section, std::string_view key, long def) const;
  // The key lines of the section (the first of that name), in file order: key and value. A key
  // that stands twice is listed twice; the first is the one that reads find.
  std::vector<std::pair<std::string, std::string>> KeysOf(std::string_view section) const;

  // Whether the file's 8-bit text is UTF-8.
  bool IsUtf8() const { return Utf8; }
  // The file's 8-bit text as UTF-8, and UTF-8 as the file's 8-bit text.
  std::string Decode(std::string_view raw) const;
  std::string Encode(std::string_view utf8) const;
  // GetString, as UTF-8.
  std::string GetText(std::string_view section, std::string_view key, std::string_view def) const {
    return Decode(GetString(section, key, def));
  }

  // As IniPutString: sets the key to the value, or deletes it for a null value.
  void Put(std::string_view section, std::string_view key, const char* value);
  void PutLong(std::string_view section, std::string_view key, long number);

 private:
  std::string Text;
  bool Present = false;
  bool Utf8 = false;
};

}  // namespace kestrune
