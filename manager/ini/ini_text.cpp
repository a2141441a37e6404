/*
 * Holds an INI file's bytes in memory and reads and edits them line by line. TextLines cuts the
 * text into pieces of at most 511 characters, with a leading BOM as its own piece, and FindIniKey
 * and PlanIniPut walk those pieces. Put splices the planned edit into Text. Present tells a file
 * from no file. Utf8 is fixed when the object is built and decides whether Decode and Encode
 * convert through ANSI.
 */
#include "manager/ini/ini_text.h"

#include <algorithm>

#include "manager/ini/ini_edit.h"
#include "manager/ini/ini_syntax.h"
#include "platform/file.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The lines of text in memory, cut as a file's lines are read.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : Rest(text) {}
  std::string_view Next() {
    // The BOM is split out only at the very start, found by comparing Rest's position with Start,
    // so the same bytes later in the text are not treated as a BOM.
    if (Rest.data() == Start && Rest.starts_with(platform::kUtf8Bom)) {
      Rest.remove_prefix(platform::kUtf8Bom.size());  // a line of its own
      return platform::kUtf8Bom;
    }
    return platform::NextTextPiece(Rest, kIniLineBuffer - 1);
  }

 private:
  std::string_view Rest;
  // Start is declared after Rest, so it is initialised from Rest's start; swapping the two
  // declarations would read Rest before it is set.
  const char* Start = Rest.data();
};

}  // namespace

// Utf8 is decided once from the first text, and later puts do not change it.
IniText::IniText(std::string text)
    : Text(std::move(text)),
      Present(true),
      Utf8(Text.starts_with(platform::kUtf8Bom) || platform::IsUtf8Text(Text)) {}

std::string IniText::Decode(std::string_view raw) const {
  return Utf8 ? std::string(raw) : platform::AnsiToUtf8(raw);
}

std::string IniText::Encode(std::string_view utf8) const {
  return Utf8 ? std::string(utf8) : platform::Utf8ToAnsi(utf8);
}

IniText IniText::ReadFile(const std::string& file, std::size_t maxSize) {
  std::optional<std::string> bytes = platform::ReadWholeFile(file, maxSize);
  // A file that cannot be read or is too large gives the default object, with Present false.
  return bytes ? IniText(std::move(*bytes)) : IniText();
}

std::optional<std::string> IniText::Find(std::string_view section, std::string_view key) const {
  TextLines lines(Text);
  std::string value;
  if (!FindIniKey(lines, section, key, value)) return std::nullopt;
  return value;
}

std::string IniText::GetString(std::string_view section, std::string_view key,
                               std::string_view def) const {
  // A missing key gives the default, which is cut to 511 characters as well: a 600-character
  // default comes back as its first 511.
  std::string value = Find(section, key).value_or(std::string(def));
  if (value.size() > kIniLineBuffer - 1) value.resize(kIniLineBuffer - 1);
  return value;
}

long IniText::GetLong(std::string_view section, std::string_view key, long def) const {
  std::string value = GetString(section, key, "");
  // Only the first 63 characters are passed to ParseIniLong.
  if (value.size() > 63) value.resize(63);
  return ParseIniLong(value.c_str(), def);
}

std::vector<std::pair<std::string, std::string>> IniText::KeysOf(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> keys;
  TextLines lines(Text);
  std::string_view text;
  // With an empty section name, the lines before the first header are listed, because inSection
  // starts true.
  bool inSection = section.empty();
  while (!(text = lines.Next()).empty()) {
    const IniLine line = ParseIniLine(text);
    if (!inSection) {
      inSection = line.IsHeader && IniNamesMatch(line.Section, section);
    } else if (line.StartsSection) {
      break;
    } else if (line.IsKeyLine) {
      keys.emplace_back(line.Key, ReadIniValue(line.RawValue));
    }
  }
  return keys;
}

void IniText::Put(std::string_view section, std::string_view key, const char* value) {
  // Deleting when there is no file does nothing, and Present stays false, so no file is created.
  if (!value && !Present) return;
  // Writing the value the key already reads as leaves the bytes untouched, including their
  // spacing, quoting and line ends.
  if (value && Find(section, key) == std::string_view(value)) return;
  TextLines lines(Text);
  const IniEdit edit = PlanIniPut(lines, section, key, value);
  // The edit is planned on the text before the change and applied as a single replacement of the
  // bytes from Cut up to Resume with Insert.
  Text.replace(edit.Cut, edit.Resume - edit.Cut, edit.Insert);
  // After a delete in an existing file Present stays true: the file is still there, even when it
  // is left empty.
  Present = true;
}

void IniText::PutLong(std::string_view section, std::string_view key, long number) {
  Put(section, key, std::to_string(number).c_str());
}

}  // namespace kestrune
