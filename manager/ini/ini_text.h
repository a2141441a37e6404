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
class IniText {
 public:
  // No file.
  IniText() = default;
  explicit IniText(std::string text) : Text(std::move(text)), Present(true) {}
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

  // As IniPutString: sets the key to the value, or deletes it for a null value.
  void Put(std::string_view section, std::string_view key, const char* value);
  void PutLong(std::string_view section, std::string_view key, long number);

 private:
  std::string Text;
  bool Present = false;
};

}  // namespace kestrune
