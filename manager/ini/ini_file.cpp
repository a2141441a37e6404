#include "manager/ini/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "manager/ini/ini_edit.h"
#include "manager/ini/ini_syntax.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The lines of a file, read into one 512-byte buffer, from its start. A UTF-8 byte-order mark at
// the start is a line of its own.
class FileLines {
 public:
  explicit FileLines(std::FILE* file) : File(file) {}
  std::string_view Next() {
    if (AtStart) {
      AtStart = false;
      if (std::fread(Buffer, 1, platform::kUtf8Bom.size(), File) == platform::kUtf8Bom.size() &&
          std::string_view(Buffer, platform::kUtf8Bom.size()) == platform::kUtf8Bom)
        return platform::kUtf8Bom;
      std::rewind(File);
    }
    size_t length = 0;
    while (length < kIniLineBuffer - 1) {
      const int c = std::getc(File);
      if (c == EOF) break;
      Buffer[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    return {Buffer, length};
  }

 private:
  std::FILE* File;
  bool AtStart = true;
  char Buffer[kIniLineBuffer];
};

// Copies the bytes of the source from one offset up to another (or its end) to the target, a
// buffer at a time.
bool CopyRange(std::FILE* source, long from, long to, platform::FileReplacement& target) {
  if (std::fseek(source, from, SEEK_SET) != 0) return false;
  char buffer[kIniLineBuffer];
  for (long left = to - from; to < 0 || left > 0;) {
    const size_t want = to < 0 ? sizeof buffer : std::min<size_t>(sizeof buffer, left);
    const size_t got = std::fread(buffer, 1, want, source);
    if (got == 0) return to < 0 && !std::ferror(source);
    if (!target.Write(std::string_view(buffer, got))) return false;
    left -= static_cast<long>(got);
  }
  return true;
}

// Writes the new content to the target: the source with the edit made.
bool RewriteInto(std::FILE* source, platform::FileReplacement& target, const IniEdit& edit) {
  return CopyRange(source, 0, static_cast<long>(edit.Cut), target) && target.Write(edit.Insert) &&
         CopyRange(source, static_cast<long>(edit.Resume), -1, target);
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
  if (const platform::CFile in = file ? platform::OpenCFile(file, "rb") : nullptr) {
    FileLines lines(in.get());
    std::string found;
    if (FindIniKey(lines, section ? section : "", key, found)) value = std::move(found);
  }
  const size_t length = std::min(value.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

long IniGetLong(const char* section, const char* key, long def, const char* file) {
  char text[64];
  IniGetString(section, key, "", text, sizeof text, file);
  return ParseIniLong(text, def);
}

int IniPutString(const char* section, const char* key, const char* value, const char* file) {
  if (!key || !file || !*file) return 0;
  const std::string_view sectionName = section ? section : "";
  // The new content is written under the temporary name and takes the file's place only when
  // all of it is there.
  platform::CFile source = platform::OpenCFile(file, "rb");
  if (!source) {
    if (!value) return 1;
    platform::FileReplacement target(file, TemporaryName(file));
    return target.Write((sectionName.empty() ? std::string() : FormatIniHeader(sectionName)) +
                        FormatIniKeyLine(key, value)) &&
                   target.Commit()
               ? 1
               : 0;
  }
  if (value) {
    FileLines lines(source.get());
    std::string current;
    if (FindIniKey(lines, sectionName, key, current) && current == value) return 1;
    std::rewind(source.get());
  }
  IniEdit edit;
  {
    FileLines lines(source.get());
    edit = PlanIniPut(lines, sectionName, key, value);
  }
  platform::FileReplacement target(file, TemporaryName(file));
  const bool written = RewriteInto(source.get(), target, edit);
  source.reset();  // Windows replaces no file that is open
  return written && target.Commit() ? 1 : 0;
}

int IniPutLong(const char* section, const char* key, long number, const char* file) {
  return IniPutString(section, key, std::to_string(number).c_str(), file);
}

}  // namespace kestrune
