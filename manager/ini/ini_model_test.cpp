// Random writes and deletes on random INI files, checked against the model of the rules, checked
// to leave every line they do not concern as it was, and made in memory as well.
#include "tests/support/ini_model.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "manager/ini/ini_file.h"
#include "manager/ini/ini_text.h"
#include "tests/support/temp_dir.h"

namespace kestrune {
namespace {

std::string RandomFile(std::mt19937& random) {
  static const char* const kLines[] = {
      "[A]",           "[a]",          "[B]",        " [C] after", "[ A ]", "[broken",
      "k=1",           "K = 2 ; note", "k2=\"x;y\"", "x:y",        "a:b=c", "  k = spaced  ",
      "; k=commented", "# k=too",      "",           "   ",        "junk",  "k=\"q\\\"uote\"",
      "new=\"\"",
  };
  std::string text;
  const int count = static_cast<int>(random() % 14);
  for (int i = 0; i < count; ++i) {
    text += kLines[random() % std::size(kLines)];
    if (random() % 9 == 0) text += std::string(random() % 600, 'L');  // a long line
    if (i + 1 < count || random() % 3) text += random() % 2 ? "\r\n" : "\n";
  }
  return text;
}

TEST(IniModel, RandomWritesMatchTheRulesAndKeepOtherLines) {
  testing_support::TempDir dir;
  const std::string path = dir / "model.ini";
  std::mt19937 random(20261212);
  const char* const sections[] = {"A", "a", "B", "C", "D", ""};
  const char* const keys[] = {"k", "K", "k2", "x", "a:b", "new"};
  const char* const values[] = {"1",     "v",   "a;b", "",      "q\"uote", "sp ",
                                " lead", "'q'", "#",   nullptr, nullptr};
  for (int file = 0; file < 300; ++file) {
    std::optional<std::string> text;
    IniText inMemory;
    if (random() % 10) {
      text = RandomFile(random);
      testing_support::WriteFile(path, *text);
      inMemory = IniText(*text);
    } else {
      std::filesystem::remove(path);
    }
    for (int write = 0; write < 8; ++write) {
      const std::string section = sections[random() % std::size(sections)];
      const std::string key = keys[random() % std::size(keys)];
      const char* value = values[random() % std::size(values)];
      SCOPED_TRACE("[" + section + "] " + key + " = " + (value ? value : "(delete)") + " in:\n" +
                   text.value_or("(no file)"));
      ASSERT_EQ(IniPutString(section.c_str(), key.c_str(), value, path.c_str()), 1);
      std::optional<std::string> expected = text;
      if (text || value)
        expected = ini_model::Put(text.value_or(""), section, key,
                                  value ? std::optional<std::string>(value) : std::nullopt);
      const std::optional<std::string> now = std::filesystem::exists(path)
                                                 ? std::optional(testing_support::ReadFile(path))
                                                 : std::nullopt;
      ASSERT_EQ(now, expected);
      // The same write in memory gives the same bytes.
      inMemory.Put(section, key, value);
      ASSERT_EQ(inMemory.Exists() ? std::optional(inMemory.Bytes()) : std::nullopt, now);
      ASSERT_TRUE(!text || !now || ini_model::KeepsOtherLines(*text, *now));
      // And reads give what the model reads.
      char buffer[512];
      IniGetString(section.c_str(), key.c_str(), "<none>", buffer, sizeof buffer, path.c_str());
      ASSERT_EQ(buffer, now ? ini_model::Get(*now, section, key).value_or("<none>") : "<none>");
      ASSERT_EQ(inMemory.GetString(section, key, "<none>"), buffer);
      text = now;
    }
  }
}

}  // namespace
}  // namespace kestrune
