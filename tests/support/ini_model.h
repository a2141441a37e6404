#pragma once

// The rules of the manager's INI files, written again as plainly as possible over the whole text
// in memory: what a read finds and what a write makes of a file. For tests.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace ini_model {

inline bool Blank(char c) { return c >= 1 && c <= 32; }

inline bool Same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The lines as the reader sees them: up to a line feed, at most 511 characters; a UTF-8
// byte-order mark at the start is a line of its own.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  if (text.starts_with("\xEF\xBB\xBF")) {
    lines.push_back(text.substr(0, 3));
    pos = 3;
  }
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    end = std::min(end, pos + 511);
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

struct Line {
  bool Boundary = false, Header = false, Key = false;
  std::string Name, Value;  // a header's section, or a key line's key and raw value
};

// A line ends at its first NUL, if any.
inline Line Parse(const std::string& whole) {
  const std::string text = whole.substr(0, whole.find('\0'));
  Line line;
  size_t first = 0;
  while (first < text.size() && Blank(text[first])) ++first;
  if (first == text.size() || text[first] == ';' || text[first] == '#') return line;
  if (text[first] == '[') {
    line.Boundary = true;
    const size_t close = text.find(']', first);
    line.Header = close != std::string::npos;
    if (line.Header) line.Name = text.substr(first + 1, close - first - 1);
    return line;
  }
  size_t separator = text.find('=');
  if (separator == std::string::npos) separator = text.find(':');
  if (separator == std::string::npos) return line;
  line.Key = true;
  line.Name = text.substr(first, separator - first);
  while (!line.Name.empty() && Blank(line.Name.back())) line.Name.pop_back();
  line.Value = text.substr(separator + 1);
  return line;
}

inline std::string Value(std::string raw) {
  size_t start = 0;
  while (start < raw.size() && Blank(raw[start])) ++start;
  raw = raw.substr(start);
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const bool escaped =
        i + 1 < raw.size() && raw[i + 1] == '"' && (raw[i] == '\\' || raw[i] == '"');
    if (escaped) {
      ++i;
    } else if (raw[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (raw[i] == ';' || raw[i] == '#')) {
      raw.resize(i);
      break;
    }
  }
  while (!raw.empty() && Blank(raw.back())) raw.pop_back();
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
  std::string inner = raw.substr(1, raw.size() - 2), result;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (i + 1 < inner.size() && inner[i + 1] == '"' && (inner[i] == '\\' || inner[i] == '"')) ++i;
    result += inner[i];
  }
  return result;
}

inline std::string KeyLine(const std::string& key, const std::string& value) {
  const bool quote = value.find_first_of("\";#") != std::string::npos ||
                     (!value.empty() && (Blank(value.front()) || Blank(value.back()))) ||
                     (value.size() >= 2 && value.front() == '\'' && value.back() == '\'');
  std::string written = value;
  if (quote) {
    written.clear();
    for (char c : value) written += c == '"' ? std::string("\\\"") : std::string(1, c);
    written = "\"" + written + "\"";
  }
  return key + "=" + written + "\r\n";
}

// Where the section's lines start (after its header), or nothing.
inline std::optional<size_t> SectionStart(const std::vector<std::string>& lines,
                                          const std::string& section) {
  if (section.empty()) return 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line line = Parse(lines[i]);
    if (line.Header && Same(line.Name, section)) return i + 1;
  }
  return std::nullopt;
}

// The first line of the section that ends the search: the key's line, or the next section.
inline size_t Stop(const std::vector<std::string>& lines, size_t from, const std::string& key) {
  for (size_t i = from; i < lines.size(); ++i) {
    const Line line = Parse(lines[i]);
    if (line.Boundary || (line.Key && Same(line.Name, key))) return i;
  }
  return lines.size();
}

inline std::optional<std::string> Get(const std::string& text, const std::string& section,
                                      const std::string& key) {
  const std::vector<std::string> lines = Lines(text);
  const std::optional<size_t> start = SectionStart(lines, section);
  if (!start) return std::nullopt;
  const size_t stop = Stop(lines, *start, key);
  if (stop == lines.size() || Parse(lines[stop]).Boundary) return std::nullopt;
  return Value(Parse(lines[stop]).Value);
}

inline std::string Put(const std::string& text, const std::string& section, const std::string& key,
                       const std::optional<std::string>& value) {
  if (value && Get(text, section, key) == *value) return text;
  const std::vector<std::string> lines = Lines(text);
  auto ended = [&] { return text.empty() || text.ends_with("\r\n") ? text : text + "\r\n"; };
  const std::optional<size_t> start = SectionStart(lines, section);
  if (!start) return value ? ended() + "[" + section + "]\r\n" + KeyLine(key, *value) : text;
  const size_t stop = Stop(lines, *start, key);
  if (stop == lines.size()) return value ? ended() + KeyLine(key, *value) : text;
  std::string result;
  for (size_t i = 0; i < stop; ++i) result += lines[i];
  if (value) result += KeyLine(key, *value);
  for (size_t i = Parse(lines[stop]).Boundary ? stop : stop + 1; i < lines.size(); ++i)
    result += lines[i];
  return result;
}

// Whether the old file's lines, but at most one, stand in the new file in the same order and
// byte for byte (a last line without a line end may have gained one): their longest common
// subsequence leaves out at most one old line.
inline bool KeepsOtherLines(const std::string& before, const std::string& after) {
  const std::vector<std::string> old = Lines(before), now = Lines(after);
  auto same = [&](size_t i, size_t j) {
    const bool last = i + 1 == old.size() && !old[i].ends_with("\n");
    return last ? now[j].starts_with(old[i]) : now[j] == old[i];
  };
  std::vector<std::vector<size_t>> common(old.size() + 1, std::vector<size_t>(now.size() + 1));
  for (size_t i = old.size(); i-- > 0;)
    for (size_t j = now.size(); j-- > 0;)
      common[i][j] =
          same(i, j) ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  return common[0][0] + 1 >= old.size();
}

}  // namespace ini_model
