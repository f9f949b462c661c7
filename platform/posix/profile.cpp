// The Windows profile functions over plain UTF-8 text files. Lines are "[section]" or "key=value";
// anything else is kept as it is when the file is rewritten.
#include <strings.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../platform.h"

namespace platform {
namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A UTF-8 byte-order mark belongs to no section name.
  if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
  return true;
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  std::size_t close = t.find(']');
  return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// Cuts a UTF-8 text to at most n characters without splitting one.
std::string CutChars(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

}  // namespace

bool BreaksLines(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string GetProfileString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  const std::size_t limit = kProfileBufferChars - 1;
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return CutChars(defaultValue, limit);
  bool inSection = false;
  for (const std::string& line : lines) {
    if (auto name = SectionOf(line)) {
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (!SameName(Trim(line.substr(0, eq)), key)) continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\''))) {
      value = value.substr(1, value.size() - 2);
    }
    return CutChars(value, limit);
  }
  return CutChars(defaultValue, limit);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  if (BreaksLines(section) || BreaksLines(key) || BreaksLines(value)) return false;
  // A file the user may not write stays as it is, although its folder would let it be replaced.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return false;
  std::vector<std::string> lines;
  ReadLines(path, lines);
  const std::string entry = key + "=" + value;
  bool inSection = false;
  std::optional<std::size_t> sectionEnd;  // index after the last line of the wanted section
  bool written = false;
  for (std::size_t i = 0; i < lines.size() && !written; ++i) {
    if (auto name = SectionOf(lines[i])) {
      if (inSection) break;
      inSection = SameName(*name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
    std::size_t eq = lines[i].find('=');
    if (eq != std::string::npos && SameName(Trim(lines[i].substr(0, eq)), key)) {
      lines[i] = Trim(lines[i].substr(0, eq)) + "=" + value;  // the key keeps its spelling
      written = true;
    }
  }
  if (!written) {
    if (sectionEnd) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    }
  }
  std::ostringstream out;
  for (const std::string& line : lines) out << line << "\r\n";
  // The new text replaces the old in one step: a full disk or a crash in the middle of the write
  // leaves the old file, never a cut one.
  return ReplaceFileAtomically(path, out.str());
}

std::vector<std::string> GetProfileSectionNames(const std::string& path) {
  std::vector<std::string> lines;
  std::vector<std::string> names;
  if (!ReadLines(path, lines)) return names;
  for (const std::string& line : lines) {
    if (auto name = SectionOf(line)) names.push_back(*name);
  }
  return names;
}

}  // namespace platform
