/*
 * Builds the lines of a release index and reads a whole index back, checking each line and handing
 * every entry to the reader's callbacks in file order. The reader carries one piece of state from
 * line to line: the open pair and the number its next record must carry. A record is only taken
 * while that pair still lacks records, and any other line, or the end of the text, before the pair
 * is complete is an error. A callback that returns false stops reading with an empty result, the
 * same as a complete read. IsPlayersOwn compares a name against fixed files and folders without
 * regard to case, and StoreObjectPath places a digest in a two-level store.
 */
#include "common/formats/release_index.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace formats {
namespace {

// Takes plain decimal only: no sign, blank or leading zero, so "0" passes but "00" and "+1" fail
// and each value has one spelling. Twenty digits is the length of UINT64_MAX.
std::optional<std::uint64_t> Number(const std::string& word, std::uint64_t max) {
  if (word.empty() || word.size() > 20 || word.find_first_not_of("0123456789") != std::string::npos ||
      (word.size() > 1 && word[0] == '0'))
    return std::nullopt;
  // strtoull sets errno only on failure, so it is cleared first; a twenty-digit value above
  // UINT64_MAX then shows up as ERANGE.
  errno = 0;
  const unsigned long long value = std::strtoull(word.c_str(), nullptr, 10);
  if (errno != 0 || value > max) return std::nullopt;
  return value;
}

bool IsDigest(const std::string& word) {
  // Lowercase only, so each digest has one spelling in the index, unlike IsSha256Hex, which takes
  // either case.
  return word.size() == 64 && word.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A path of the game folder: relative, "/" separated, no empty, "." or ".." part, nothing the platform
// would read as leaving the folder.
bool IsGamePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/' || platform::EscapesBase(path)) return false;
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  // Running up to and including size() makes a trailing slash yield a last empty part. For "a/b"
  // the parts are "a" (end 1), then "b" (end 3), then start 4 ends the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The line's words: count of them split at single blanks, then the rest of the line as the last one.
std::vector<std::string> Words(const std::string& line, std::size_t count) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // Splits at most count-1 times, so the last word keeps its blanks: Words("file 5 d a b", 4)
  // gives "file", "5", "d", "a b". Fewer blanks give fewer words, which callers check, and a
  // double blank gives an empty word, which Number and IsDigest refuse.
  while (words.size() + 1 < count) {
    const std::size_t blank = line.find(' ', at);
    if (blank == std::string::npos) break;
    words.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  words.push_back(line.substr(at));
  return words;
}

}  // namespace

bool IsPlayersOwn(const std::string& relative) {
  std::string l = relative;
  for (char& c : l) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : {"tarn.ini", "version.ini", "resolution.ini", "do.ini", "web.ini", "run.log",
                           "update.lock", "install.journal"}) {
    if (l == name) return true;
  }
  for (const char* folder : {"temp", "data/xxurlw", "data/partial", "data/repair"}) {
    const std::string f(folder);
    // Comparing f.size()+1 characters against f + "/" matches only the folder and what lies below
    // it, so "temporary" does not match "temp".
    if (l == f || l.compare(0, f.size() + 1, f + "/") == 0) return true;
  }
  return false;
}

std::string ReleaseHeaderLines(const std::string& version) {
  // The reader requires exactly these two lines first, in this order.
  return std::string(kReleaseIndexMagic) + "\nversion " + version + "\n";
}

std::string ReleaseFileLine(const ReleaseFile& file) {
  return "file " + std::to_string(file.size) + " " + file.sha256 + " " + file.path + "\n";
}

std::string ReleasePairLine(const ReleasePair& pair) {
  return "pair " + pair.dataPath + " " + std::to_string(pair.records) + " " + pair.headerSha256 + "\n";
}

std::string ReleaseRecordLine(const ReleaseRecord& r) {
  // An empty digest is written as "none", which the reader turns back into an empty string.
  return "record " + std::to_string(r.number) + " " + std::to_string(r.size) + " " +
         (r.sha256.empty() ? std::string("none") : r.sha256) + " " + std::to_string(r.attr1) + " " +
         std::to_string(r.attr2) + " " + std::to_string(r.attr3) + " " + std::to_string(r.attr4) + "\n";
}

std::string StoreObjectPath(const std::string& storeDir, const std::string& sha256) {
  // The first two digest characters name the subfolder: with storeDir "s/" and digest "ab12…" the
  // result is "s/ab", the separator, then the whole digest.
  return storeDir + sha256.substr(0, 2) + platform::kSep + sha256;
}

std::string ReadReleaseIndex(const std::string& text, const ReleaseIndexReader& reader) {
  std::size_t at = 0;
  std::size_t lineNumber = 0;
  std::optional<ReleasePair> pair;  // the pair whose records are being read
  // The number the next record line must carry; the records of a pair run from 0 to records-1.
  std::uint32_t nextRecord = 0;
  bool sawVersion = false;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // Every line, the last one included, must end in LF, so a text cut off mid-line is refused
    // instead of being read in part.
    if (end == std::string::npos) return "line " + std::to_string(lineNumber + 1) + " has no line break";
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (lineNumber == 1) {
      // The line must equal the magic exactly, so a CR before the LF fails here too.
      if (line != kReleaseIndexMagic) return where + "not a release index";
      continue;
    }
    // The first word, or the whole line when it has no blank.
    const std::string kind = line.substr(0, line.find(' '));
    if (lineNumber == 2) {
      const std::vector<std::string> w = Words(line, 2);
      // The rest of the line must be one non-empty word, so "version 1 2" is refused.
      if (kind != "version" || w.size() != 2 || w[1].empty() || w[1].find(' ') != std::string::npos)
        return where + "the version must come second";
      sawVersion = true;
      if (reader.version && !reader.version(w[1])) return std::string();
      continue;
    }
    // Any line other than a record closes the open pair. A pair of 3 records followed by 2 record
    // lines and then a file line fails here.
    if (kind != "record" && pair && nextRecord != pair->records)
      return where + "pair " + pair->dataPath + " lacks records";
    if (kind == "file") {
      const std::vector<std::string> w = Words(line, 4);
      ReleaseFile file;
      const std::optional<std::uint64_t> size = w.size() == 4 ? Number(w[1], UINT64_MAX) : std::nullopt;
      if (!size || !IsDigest(w[2]) || !IsGamePath(w[3])) return where + "a broken file entry";
      file.size = *size;
      file.sha256 = w[2];
      file.path = w[3];
      // A file line ends the pair, so a record after it is reported as outside a pair.
      pair.reset();
      if (reader.file && !reader.file(file)) return std::string();
    } else if (kind == "pair") {
      const std::vector<std::string> w = Words(line, 4);
      // Capped at UINT32_MAX so the cast below is exact. A count of 0 leaves the pair complete at
      // once.
      const std::optional<std::uint64_t> count = w.size() == 4 ? Number(w[2], UINT32_MAX) : std::nullopt;
      if (!count || !IsGamePath(w[1]) || w[1].find(' ') != std::string::npos || !IsDigest(w[3]))
        return where + "a broken pair entry";
      pair = ReleasePair{w[1], static_cast<std::uint32_t>(*count), w[3]};
      nextRecord = 0;
      if (reader.pair && !reader.pair(*pair)) return std::string();
    } else if (kind == "record") {
      const std::vector<std::string> w = Words(line, 8);
      // Tested before the word count, so an extra record is reported as outside its pair even when
      // it is malformed.
      if (!pair || nextRecord >= pair->records) return where + "a record outside a pair";
      if (w.size() != 8) return where + "a broken record entry";
      const std::optional<std::uint64_t> number = Number(w[1], UINT32_MAX);
      const std::optional<std::uint64_t> size = Number(w[2], UINT32_MAX);
      // The caps match the field widths, 16 bits for attr1 and attr2 and 32 for the others, so the
      // casts below are exact.
      const std::optional<std::uint64_t> a1 = Number(w[4], 0xFFFF), a2 = Number(w[5], 0xFFFF);
      const std::optional<std::uint64_t> a3 = Number(w[6], UINT32_MAX), a4 = Number(w[7], UINT32_MAX);
      // The number must equal nextRecord, so records come in order with no gap or repeat.
      if (!number || *number != nextRecord || !size || !a1 || !a2 || !a3 || !a4 ||
          (w[3] != "none" && !IsDigest(w[3])))
        return where + "a broken record entry";
      ReleaseRecord record;
      record.number = nextRecord++;
      record.size = static_cast<std::uint32_t>(*size);
      record.sha256 = w[3] == "none" ? std::string() : w[3];
      record.attr1 = static_cast<std::uint16_t>(*a1);
      record.attr2 = static_cast<std::uint16_t>(*a2);
      record.attr3 = static_cast<std::uint32_t>(*a3);
      record.attr4 = static_cast<std::uint32_t>(*a4);
      if (reader.record && !reader.record(*pair, record)) return std::string();
    } else {
      return where + "an unknown entry";
    }
  }
  // Reached by empty text, where the loop never runs, and by text holding only the magic line.
  if (!sawVersion) return "not a release index";
  // The last pair has no following line to close it, so its count is checked here.
  if (pair && nextRecord != pair->records) return "pair " + pair->dataPath + " lacks records";
  return std::string();
}

}  // namespace formats
