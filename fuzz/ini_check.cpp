/*
 * Splits the input into a selector byte and INI text, then writes the text to a scratch file. It
 * compares IniGetString and IniPutString with the ini_model rules: the read must find the model's
 * value, and the write must give the model's file and keep every other line.
 */
#include "fuzz/ini_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz/scratch_folder.h"
#include "manager/ini/ini_file.h"
#include "tests/support/ini_model.h"

namespace kestrune {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "INI check failed: %s\n", what);
  std::abort();
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void CheckIniInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one folder serves every run of the process; each run overwrites fuzz.ini.
  static const varnlode::ScratchFolder folder("kestrune-fuzz-");
  static const char* const kSections[] = {"A", "a", "B", ""};
  static const char* const kKeys[] = {"k", "K", "x:y", "new"};
  static const char* const kValues[] = {"v", "a;b \"q\"", "", nullptr};
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  // Bits 0–1 choose the section, 2–3 the key and 4–5 the value. For example, 0x26 gives section
  // "B", key "K" and value "".
  const std::string section = kSections[choice & 3], key = kKeys[(choice >> 2) & 3];
  const char* value = kValues[(choice >> 4) & 3];
  const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                         size > 0 ? size - 1 : 0);
  const std::string file = folder.Write("fuzz.ini", text.data(), text.size());

  char buffer[512];
  // Both sides get the same default, so a missing key compares equal.
  IniGetString(section.c_str(), key.c_str(), "\x01", buffer, sizeof buffer, file.c_str());
  const std::string found = ini_model::Get(text, section, key).value_or("\x01");
  // The 512-byte buffer holds at most 511 characters before its terminator, so only that much of
  // the model's value is compared.
  if (found.substr(0, 511) != buffer) Fail("a read found another value");

  if (IniPutString(section.c_str(), key.c_str(), value, file.c_str()) != 1) Fail("a write failed");
  const std::string written = ReadBack(file);
  // A null value is passed to the model as nullopt, so the library's write with null is held to
  // the model's rule for an absent value.
  if (written !=
      ini_model::Put(text, section, key, value ? std::optional<std::string>(value) : std::nullopt))
    Fail("a write made something else of the file");
  if (!ini_model::KeepsOtherLines(text, written)) Fail("a write changed another line");
}

}  // namespace kestrune
