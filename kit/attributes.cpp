// Reading the values of layout attributes. Skins are written by hand, so a bad number reads as 0
// rather than failing the whole layout.
#include <cstdlib>

#include "kit/core.h"

namespace kit::detail {

bool ParseBool(const std::string& text) {
  return text == "true" || text == "1" || text == "yes";
}

int ParseInt(const std::string& text, int fallback) {
  // strtol skips leading blanks and stops at the first non-digit, so "12px" reads 12, while text
  // with no leading number gives fallback.
  if (text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return fallback;
  // Clamped to plus or minus a billion, so the cast to int cannot overflow where long is 64 bits.
  if (value > 1000000000L) return 1000000000;
  if (value < -1000000000L) return -1000000000;
  return static_cast<int>(value);
}

std::vector<int> ParseInts(const std::string& text) {
  std::vector<int> values;
  std::size_t start = 0;
  // The <= keeps one last entry after a trailing comma or for empty text: "1,2," gives 1, 2, 0 and
  // "" gives a single 0.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(start, comma - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    values.push_back(ParseInt(part, 0));
    start = comma + 1;
  }
  return values;
}

Colour ParseColour(const std::string& text) {
  if (text.size() != 7 && text.size() != 9) return 0;
  if (text[0] != '#') return 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str() + 1, &end, 16);
  if (*end != '\0') return 0;
  // Six hex digits get full alpha, so "#FF0000" becomes 0xFFFF0000; nine-character text keeps its
  // own alpha byte.
  if (text.size() == 7) value |= 0xFF000000UL;
  return static_cast<Colour>(value);
}

}  // namespace kit::detail
