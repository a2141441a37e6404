#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "manager/ini/ini_syntax.h"

namespace kestrune {

// Finding and changing a key in INI text, the same over a file read line by line and over text in
// memory. Lines is a source of the text's lines in order:
//   std::string_view Next();  // the next line (at most 511 characters, through its line feed
//                             // when that comes within them); empty at the end of the text
// The views stay valid until the next call.

// Finds the key in the section (the lines before the first header for an empty section name),
// reading from the source's position, and reads its value.
template <class Lines>
bool FindIniKey(Lines& lines, std::string_view section, std::string_view key, std::string& value) {
  std::string_view text;
  if (!section.empty()) {
    for (;;) {
      if ((text = lines.Next()).empty()) return false;
      const IniLine line = ParseIniLine(text);
      if (line.IsHeader && IniNamesMatch(line.Section, section)) break;
    }
  }
  while (!(text = lines.Next()).empty()) {
    const IniLine line = ParseIniLine(text);
    if (line.StartsSection) return false;
    if (line.IsKeyLine && IniNamesMatch(line.Key, key)) {
      value = ReadIniValue(line.RawValue);
      return true;
    }
  }
  return false;
}

// A write as a change of the text: the new text is the old one up to Cut, then Insert, then the
// old one from Resume.
struct IniEdit {
  std::size_t Cut = 0;
  std::string Insert;
  std::size_t Resume = 0;
};

// How setting the key to the value (deleting it for a null value) changes the text read from the
// source's start. A changed key keeps its place; a new key goes at the end of its section, before
// the next section's header; a new section goes at the end, after a CR LF that ends the text's
// last line when it lacks one.
template <class Lines>
IniEdit PlanIniPut(Lines& lines, std::string_view section, std::string_view key,
                   const char* value) {
  const std::string keyLine = value ? FormatIniKeyLine(key, value) : std::string();
  bool inSection = section.empty();
  std::size_t offset = 0;
  std::string tail;  // the text's last two characters so far
  for (;;) {
    const std::string_view text = lines.Next();
    if (text.empty()) break;
    const IniLine line = ParseIniLine(text);
    if (!inSection) {
      inSection = line.IsHeader && IniNamesMatch(line.Section, section);
    } else if (line.StartsSection) {
      return {offset, keyLine, offset};
    } else if (line.IsKeyLine && IniNamesMatch(line.Key, key)) {
      return {offset, keyLine, offset + text.size()};
    }
    offset += text.size();
    tail.append(text.substr(text.size() > 2 ? text.size() - 2 : 0));
    if (tail.size() > 2) tail.erase(0, tail.size() - 2);
  }
  IniEdit edit{offset, {}, offset};
  if (value) {
    if (!tail.empty() && tail != "\r\n") edit.Insert = "\r\n";
    if (!inSection) edit.Insert += FormatIniHeader(section);
    edit.Insert += keyLine;
  }
  return edit;
}

}  // namespace kestrune
