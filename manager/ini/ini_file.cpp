#include "manager/ini/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "manager/ini/ini_syntax.h"
#include "platform/file.h"

namespace kestrune {
namespace {

using LineBuffer = char[kIniLineBuffer];

// Reads the next line into the buffer: at most 511 characters, through its line feed when that
// comes within them. Returns its length; 0 at the end of the file.
size_t ReadLine(std::FILE* file, LineBuffer& buffer) {
  size_t length = 0;
  while (length < kIniLineBuffer - 1) {
    const int c = std::getc(file);
    if (c == EOF) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return length;
}

// Finds the key in the section (the lines before the first header for an empty section name),
// reading from the file's position, and reads its value.
bool FindKey(std::FILE* file, std::string_view section, std::string_view key, LineBuffer& buffer,
             std::string& value) {
  size_t length;
  if (!section.empty()) {
    for (;;) {
      if ((length = ReadLine(file, buffer)) == 0) return false;
      const IniLine line = ParseIniLine({buffer, length});
      if (line.IsHeader && IniNamesMatch(line.Section, section)) break;
    }
  }
  while ((length = ReadLine(file, buffer)) > 0) {
    const IniLine line = ParseIniLine({buffer, length});
    if (line.StartsSection) return false;
    if (line.IsKeyLine && IniNamesMatch(line.Key, key)) {
      value = ReadIniValue(line.RawValue);
      return true;
    }
  }
  return false;
}

// Copies a file to a new one, line runs at a time: the lines to be kept are not held, only
// counted, and a run is read again from the source and written in one piece when it reaches the
// buffer's size or when something else must be written.
class Rewrite {
 public:
  Rewrite(std::FILE* source, std::FILE* target, LineBuffer& buffer)
      : Source(source), Target(target), Buffer(buffer) {}

  // The line just read, of this length, is kept.
  void Keep(size_t length) {
    RunLength += static_cast<long>(length);
    if (RunLength >= kIniLineBuffer) Flush();
  }
  // Writes the run; the source is then at its end.
  void Flush() {
    if (std::fseek(Source, RunStart, SEEK_SET) != 0) Failed = true;
    while (RunLength > 0 && !Failed) {
      const size_t piece = static_cast<size_t>(std::min<long>(RunLength, kIniLineBuffer));
      if (std::fread(Buffer, 1, piece, Source) != piece) Failed = true;
      Write({Buffer, piece});
      RunLength -= static_cast<long>(piece);
      RunStart += static_cast<long>(piece);
    }
  }
  // Writes everything from this position of the source to its end.
  void CopyRest(long from) {
    if (std::fseek(Source, from, SEEK_SET) != 0) Failed = true;
    size_t piece;
    while (!Failed && (piece = std::fread(Buffer, 1, kIniLineBuffer, Source)) > 0)
      Write({Buffer, piece});
  }
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), Target) != bytes.size()) Failed = true;
    Tail.append(bytes.substr(bytes.size() > 2 ? bytes.size() - 2 : 0));
    if (Tail.size() > 2) Tail.erase(0, Tail.size() - 2);
  }
  // Text written so far ends with CR LF (when there is any).
  void EndLine() {
    if (!Tail.empty() && Tail != "\r\n") Write("\r\n");
  }

  bool Failed = false;

 private:
  std::FILE* Source;
  std::FILE* Target;
  LineBuffer& Buffer;
  long RunStart = 0;
  long RunLength = 0;
  std::string Tail;  // the last two characters written
};

// Writes the new content to the target; false when something could not be read or written.
bool RewriteInto(std::FILE* source, std::FILE* target, std::string_view section,
                 std::string_view key, const char* value, LineBuffer& buffer) {
  Rewrite rewrite(source, target, buffer);
  const std::string keyLine = value ? FormatIniKeyLine(key, value) : std::string();
  bool inSection = section.empty();
  for (;;) {
    const long lineStart = std::ftell(source);
    const size_t length = ReadLine(source, buffer);
    if (length == 0) {
      // The end of the file: a new section, or a new key at the end of the last one.
      rewrite.Flush();
      if (value) {
        rewrite.EndLine();
        if (!inSection) rewrite.Write(FormatIniHeader(section));
        rewrite.Write(keyLine);
      }
      break;
    }
    const IniLine line = ParseIniLine({buffer, length});
    if (!inSection) {
      inSection = line.IsHeader && IniNamesMatch(line.Section, section);
      rewrite.Keep(length);
      continue;
    }
    if (line.StartsSection || (line.IsKeyLine && IniNamesMatch(line.Key, key))) {
      // A new key goes before the next section; the old key line goes.
      rewrite.Flush();
      rewrite.Write(keyLine);
      rewrite.CopyRest(line.StartsSection ? lineStart : lineStart + static_cast<long>(length));
      break;
    }
    rewrite.Keep(length);
  }
  return !rewrite.Failed && !std::ferror(source);
}

// The temporary file: the name with its last character replaced by "~" (one more "~" for a name
// that ends in one, which would otherwise be the file itself).
std::string TemporaryName(std::string file) {
  if (file.back() == '~')
    file += '~';
  else
    file.back() = '~';
  return file;
}

}  // namespace

int IniGetString(const char* section, const char* key, const char* def, char* buffer, int size,
                 const char* file) {
  if (!key || !buffer || size <= 0) return 0;
  std::string value = def ? def : "";
  if (std::FILE* in = file ? platform::OpenCFile(file, "rb") : nullptr) {
    LineBuffer line;
    std::string found;
    if (FindKey(in, section ? section : "", key, line, found)) value = std::move(found);
    std::fclose(in);
  }
  const size_t length = std::min(value.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

long IniGetLong(const char* section, const char* key, long def, const char* file) {
  char text[64];
  if (IniGetString(section, key, "", text, sizeof text, file) == 0) return def;
  const bool hexadecimal = text[1] == 'x' || text[1] == 'X';
  return std::strtol(text, nullptr, hexadecimal ? 16 : 10);
}

int IniPutString(const char* section, const char* key, const char* value, const char* file) {
  if (!key || !file || !*file) return 0;
  const std::string_view sectionName = section ? section : "";
  std::FILE* source = platform::OpenCFile(file, "rb");
  if (!source) {
    if (!value) return 1;
    std::FILE* target = platform::OpenCFile(file, "wb");
    if (!target) return 0;
    const std::string text = (sectionName.empty() ? std::string() : FormatIniHeader(sectionName)) +
                             FormatIniKeyLine(key, value);
    const bool written = std::fwrite(text.data(), 1, text.size(), target) == text.size();
    return std::fclose(target) == 0 && written ? 1 : 0;
  }

  LineBuffer buffer;
  if (value) {
    std::string current;
    if (FindKey(source, sectionName, key, buffer, current) && current == value) {
      std::fclose(source);
      return 1;
    }
    std::rewind(source);
  }
  const std::string temporary = TemporaryName(file);
  std::FILE* target = platform::OpenCFile(temporary, "wb");
  if (!target) {
    std::fclose(source);
    return 0;
  }
  const bool written = RewriteInto(source, target, sectionName, key, value, buffer);
  std::fclose(source);
  // The new content takes the file's place only when all of it is there.
  if (std::fclose(target) != 0 || !written || !platform::MoveFileOver(temporary, file)) {
    platform::RemoveFile(temporary);
    return 0;
  }
  return 1;
}

int IniPutLong(const char* section, const char* key, long number, const char* file) {
  return IniPutString(section, key, std::to_string(number).c_str(), file);
}

}  // namespace kestrune
