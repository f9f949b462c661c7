// The one reading of INI text for every file the products and tools share with the game client
// (tarn.ini, version.ini, resolution.ini, Do.ini, web.ini, the hand-over record). The game client reads
// tarn.ini with the Windows profile functions, so their rules are the rules here:
//   - lines are "[section]" or "key=value"; anything else is kept as it is and means nothing;
//   - section and key names match without regard to (ASCII) case;
//   - the first section of a name is the section: a later one of the same name is never read;
//   - the first key of a name within it is the key: a later one is never read;
//   - names and values lose surrounding blanks, and a value one pair of enclosing quotes (" or ');
//   - a UTF-8 byte-order mark at the start belongs to no line.
// Texts are UTF-8 bytes. The text depends on nothing else, so that the platform layer can use it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// True when text holds CR, LF or NUL: written into an INI file it would change the file's structure.
bool BreaksLines(std::string_view text);

// At most n characters of UTF-8 text, never splitting one; the profile functions' buffer cuts so.
std::string CutToCharacters(std::string_view text, std::size_t n);

class Document {
 public:
  Document() = default;
  explicit Document(std::string_view text);

  // The value of key in the first section named section; nullopt when there is none.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The section names in file order, a repeated one as often as it stands.
  std::vector<std::string> SectionNames() const;

  // Sets key in the first section named section: its first line is rewritten (the key keeps its
  // spelling), or a line is added after the section's last non-blank line, or the section is added at
  // the end. A section, key or value that would break a line is refused with false and nothing changes.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // The whole text: the byte-order mark when the file had one, each line ended the way the file's first
  // line was (CR LF for a file that had none).
  std::string Text() const;

 private:
  // Index of the first line of the first section named section (its header), or nullopt.
  std::optional<std::size_t> FindSection(std::string_view section) const;

  std::vector<std::string> lines_;  // without their line ends
  bool byteOrderMark_ = false;
  std::string lineEnd_ = "\r\n";
};

}  // namespace ini
