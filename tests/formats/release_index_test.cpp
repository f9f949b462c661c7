/*
 * Checks the line-based release index format. Writers produce one text line per file, pair or
 * record. ReadReleaseIndex parses a whole text and calls a reader callback for each entry; it
 * returns an empty string on success, or otherwise a message that starts by naming the failing
 * line. Index puts the header lines for version 1.3 in front of a body, and Entries turns every
 * callback back into the line that would have produced it, so a round trip compares text with
 * text.
 */
#include "common/formats/release_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Valid digests are 64 lower-case hex characters; the broken cases show that upper case or 63
// characters are refused.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

std::string Index(const std::string& body) {
  return formats::ReleaseHeaderLines("1.3") + body;
}

// Everything a reader is told, one line per entry, to compare with what was written.
std::vector<std::string> Entries(const std::string& text, std::string* problem) {
  std::vector<std::string> seen;
  formats::ReleaseIndexReader reader;
  // Each callback returns true to go on reading; the record callback is also given the pair it
  // belongs to, which this collector ignores.
  reader.version = [&](const std::string& v) {
    seen.push_back("version " + v);
    return true;
  };
  reader.file = [&](const formats::ReleaseFile& f) {
    seen.push_back(formats::ReleaseFileLine(f));
    return true;
  };
  reader.pair = [&](const formats::ReleasePair& p) {
    seen.push_back(formats::ReleasePairLine(p));
    return true;
  };
  reader.record = [&](const formats::ReleasePair&, const formats::ReleaseRecord& r) {
    seen.push_back(formats::ReleaseRecordLine(r));
    return true;
  };
  *problem = formats::ReadReleaseIndex(text, reader);
  return seen;
}

TEST(ReleaseIndex, WhatIsWrittenReadsBackEntryByEntry) {
  // Record attributes at 65535 and 4294967295 must survive the round trip, since the broken cases
  // refuse 65536 as the first attribute.
  formats::ReleaseRecord none;
  none.number = 1;
  none.size = 7;
  none.attr1 = 65535;
  none.attr4 = 4294967295u;
  formats::ReleaseRecord some = none;
  some.number = 0;
  some.sha256 = kB;
  // The pair data/0.dat announces two records and exactly two follow, numbered 0 then 1; 1.dat
  // announces none, and a path containing blanks is kept whole.
  const std::string body = formats::ReleaseFileLine({12, kA, "sound/a file with blanks.wav"}) +
                           formats::ReleasePairLine({"data/0.dat", 2, kA}) +
                           formats::ReleaseRecordLine(some) + formats::ReleaseRecordLine(none) +
                           formats::ReleasePairLine({"1.dat", 0, kB}) +
                           formats::ReleaseFileLine({0, kB, "readme.txt"});
  std::string problem;
  const std::vector<std::string> seen = Entries(Index(body), &problem);
  EXPECT_EQ(problem, "");
  std::string again;
  // seen[0] comes from the version callback, so the lines from index 1 onward must rebuild the
  // body byte for byte.
  for (std::size_t i = 1; i < seen.size(); ++i) again += seen[i];
  EXPECT_EQ(seen.front(), "version 1.3");
  EXPECT_EQ(again, body);
}

// An index comes from outside: anything but the exact form is refused, and no path leaves the folder.
TEST(ReleaseIndex, ABrokenIndexIsRefusedWithTheLine) {
  // A well-formed record 0, which each case places where it breaks a rule, such as before any pair
  // or beyond the announced count.
  const std::string record0 = "record 0 5 " + kB + " 1 0 2 3\n";
  const struct {
    const char* name;
    std::string text;
    const char* problem;  // the start of what is wrong
  } cases[] = {
      {"empty", "", "not a release index"},
      {"another magic", "tarn-release-index 2\nversion 1\n", "line 1: not a release index"},
      {"no version", "tarn-release-index 1\nfile 1 " + kA + " a\n", "line 2: the version"},
      {"no final line break", Index("file 1 " + kA + " a"), "line 3 has no line break"},
      {"unknown entry", Index("folder a\n"), "line 3: an unknown entry"},
      {"size not a number", Index("file 1x " + kA + " a\n"), "line 3: a broken file entry"},
      {"size with a sign", Index("file -1 " + kA + " a\n"), "line 3: a broken file entry"},
      {"size with a leading zero", Index("file 01 " + kA + " a\n"), "line 3: a broken file entry"},
      {"size too large", Index("file 18446744073709551616 " + kA + " a\n"), "line 3: a broken file entry"},
      {"upper-case digest", Index("file 1 " + std::string(64, 'A') + " a\n"), "line 3: a broken file entry"},
      {"short digest", Index("file 1 " + kA.substr(1) + " a\n"), "line 3: a broken file entry"},
      {"no path", Index("file 1 " + kA + "\n"), "line 3: a broken file entry"},
      {"absolute path", Index("file 1 " + kA + " /etc/passwd\n"), "line 3: a broken file entry"},
      {"path leaving the folder", Index("file 1 " + kA + " a/../../x\n"), "line 3: a broken file entry"},
      {"backslash path", Index("file 1 " + kA + " a\\b\n"), "line 3: a broken file entry"},
      {"drive path", Index("file 1 " + kA + " C:x\n"), "line 3: a broken file entry"},
      {"empty part", Index("file 1 " + kA + " a//b\n"), "line 3: a broken file entry"},
      {"record without pair", Index(record0), "line 3: a record outside a pair"},
      {"records out of order", Index("pair 0.dat 2 " + kA + "\nrecord 1 5 none 1 0 2 3\n"),
       "line 4: a broken record entry"},
      {"more records than said", Index("pair 0.dat 1 " + kA + "\n" + record0 + "record 1 5 none 0 0 0 0\n"),
       "line 5: a record outside a pair"},
      {"fewer records than said", Index("pair 0.dat 2 " + kA + "\n" + record0 + "file 1 " + kA + " a\n"),
       "line 5: pair 0.dat lacks records"},
      {"fewer records at the end", Index("pair 0.dat 2 " + kA + "\n" + record0), "pair 0.dat lacks records"},
      {"attribute too large", Index("pair 0.dat 1 " + kA + "\nrecord 0 5 none 65536 0 0 0\n"),
       "line 4: a broken record entry"},
      {"record lacks a field", Index("pair 0.dat 1 " + kA + "\nrecord 0 5 none 1 0 0\n"),
       "line 4: a broken record entry"},
  };
  for (const auto& c : cases) {
    std::string problem;
    Entries(c.text, &problem);
    // rfind at position 0 checks that the message starts with the expected text, so the line
    // numbers must match exactly while the wording after them is free. The case with records
    // missing at the end names no line.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
  }
}

TEST(ReleaseIndex, AReaderMayStopEarly) {
  int files = 0;
  formats::ReleaseIndexReader reader;
  // The callback returns false on the second file, so the third line is never reported and the
  // read still ends with no problem.
  reader.file = [&files](const formats::ReleaseFile&) { return ++files < 2; };
  const std::string text = Index("file 1 " + kA + " a\nfile 1 " + kA + " b\nfile 1 " + kA + " c\n");
  EXPECT_EQ(formats::ReadReleaseIndex(text, reader), "");
  EXPECT_EQ(files, 2);
}

}  // namespace
