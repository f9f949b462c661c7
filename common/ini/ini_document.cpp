/*
 * Parses INI text into a list of lines, kept as written except for their line ends, and answers
 * each lookup or edit by scanning that list again. Comments, unknown lines and repeated sections
 * therefore survive a rewrite. A section runs from its header to the next header; Get and Set both
 * find the first matching header through FindSection and stop at the next one. Text rebuilds the
 * file from the lines, the remembered byte-order mark and a single line end used for every line.
 */
#include "common/ini/ini_document.h"

namespace ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A second CR before the LF is taken for a blank too, as a file written through a text-mode stream on
// Windows may carry one.
std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  // Trim(" a b\r") gives "a b"; a line of blanks only gives an empty view.
  return s.substr(begin, s.find_last_not_of(kBlanks) - begin + 1);
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The section name of a "[name]" line; nothing for any other line. A header without its "]" still
// names a section, up to the line's end.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  // "[Main]" and "[ Main ] x" both give "Main", and "[Main" gives "Main" too. "[]" gives an empty
  // name that still counts as a header.
  return Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// The key of a "key=value" line outside any header; nothing for any other line.
std::optional<std::string_view> KeyOf(std::string_view line) {
  const std::size_t eq = line.find('=');
  // SectionOf is tested first, so "[a=b]" is a header and not a key.
  if (eq == std::string_view::npos || SectionOf(line)) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
  // Callers pass only lines KeyOf accepted, so '=' is present. Quotes go only when both ends hold
  // the same one: "\"x'" keeps its quotes, and a lone quote stays because the size must be at
  // least 2.
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

bool BreaksLines(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string CutToCharacters(std::string_view text, std::size_t n) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte is a character start unless its top bits are 10. The text is cut at the (n+1)-th
    // start, so "aé" with n=1 gives "a".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == n) return std::string(text.substr(0, i));
      ++characters;
    }
  }
  return std::string(text);
}

Document::Document(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    byteOrderMark_ = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  const std::size_t firstBreak = text.find('\n');
  // One line end serves the whole document, chosen by the first break: LF when no CR stands before
  // it, and CR LF otherwise or when there is no LF.
  if (firstBreak != std::string_view::npos && (firstBreak == 0 || text[firstBreak - 1] != '\r'))
    lineEnd_ = "\n";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The CR is dropped from every line, so mixed line ends come out uniform from Text().
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    // A final LF leaves nothing, so no empty last line is added: "a\n" gives one line and "a\n\n"
    // two.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

std::optional<std::size_t> Document::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::optional<std::string_view> name = SectionOf(lines_[i]);
    if (name && SameName(*name, section)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> Document::Get(std::string_view section, std::string_view key) const {
  const std::optional<std::size_t> header = FindSection(section);
  if (!header) return std::nullopt;
  // The scan stops at the next header, so a later section of the same name is never searched.
  for (std::size_t i = *header + 1; i < lines_.size() && !SectionOf(lines_[i]); ++i) {
    const std::optional<std::string_view> name = KeyOf(lines_[i]);
    if (name && SameName(*name, key)) return ValueOf(lines_[i]);
  }
  return std::nullopt;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  for (const std::string& line : lines_) {
    if (const std::optional<std::string_view> name = SectionOf(line)) names.emplace_back(*name);
  }
  return names;
}

bool Document::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (BreaksLines(section) || BreaksLines(key) || BreaksLines(value)) return false;
  const std::optional<std::size_t> header = FindSection(section);
  if (!header) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::string(key) + "=" + std::string(value));
    return true;
  }
  // Starting at the header puts the new key right below it when the section holds only blank
  // lines.
  std::size_t lastFilled = *header;
  for (std::size_t i = *header + 1; i < lines_.size() && !SectionOf(lines_[i]); ++i) {
    const std::optional<std::string_view> name = KeyOf(lines_[i]);
    if (name && SameName(*name, key)) {
      // The key keeps its spelling from the matched line, without the blanks around it.
      lines_[i] = std::string(*name) + "=" + std::string(value);
      return true;
    }
    if (!Trim(lines_[i]).empty()) lastFilled = i;
  }
  // Inserting after the last non-blank line keeps the blank lines that separate this section from
  // the next.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1),
                std::string(key) + "=" + std::string(value));
  return true;
}

std::string Document::Text() const {
  std::string text = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
  for (const std::string& line : lines_) text += line + lineEnd_;
  return text;
}

}  // namespace ini
