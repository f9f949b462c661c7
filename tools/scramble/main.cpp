// tarn-scramble: makes the scrambled Do.ini, web.ini and ServerList.xml that the launcher reads, and
// turns them back into plain text, with the key this build was configured with (or --key). It also reads
// a key of a plain INI file with the launcher's own INI engine, so that scripts need no reader of their
// own that could disagree with it.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/formats/scramble.h"
#include "common/ini/ini_document.h"
#include "platform/platform.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tarn-scramble scramble|unscramble INPUT OUTPUT [--key KEY]\n"
               "       tarn-scramble get FILE SECTION KEY\n"
               "  scramble    make the scrambled form of a plain INI or server list\n"
               "  unscramble  give the plain text back (line ends become CR LF, as the launcher reads it)\n"
               "  get         print the value of KEY in SECTION of the plain INI file FILE as the launcher\n"
               "              reads it; exit code 1 when the file or the key is not there\n");
  return 2;
}

int Get(const char* file, const char* section, const char* key) {
  const std::optional<std::string> text = platform::ReadWholeFile(file);
  if (!text) return 1;
  const std::optional<std::string> value = ini::Document(*text).Get(section, key);
  if (!value) return 1;
  std::printf("%s\n", value->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3], argv[4]);
  if (argc != 4 && argc != 6) return Usage();
  std::string key = formats::ScrambleKey();
  if (argc == 6) {
    if (std::strcmp(argv[4], "--key") != 0) return Usage();
    key = argv[5];
  }
  if (key.empty()) {
    std::fprintf(stderr, "tarn-scramble: the key is empty\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::optional<std::string> input = platform::ReadWholeFile(argv[2]);
  if (!input) {
    std::fprintf(stderr, "tarn-scramble: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string output;
  if (mode == "scramble") {
    output = formats::ScrambleBytes(*input, key);
  } else if (mode == "unscramble") {
    for (char c : formats::UnscrambleBytes(*input, key)) {
      if (c == '\n') output.push_back('\r');
      output.push_back(c);
    }
  } else {
    return Usage();
  }
  if (!platform::WriteFileDurably(argv[3], output)) {
    std::fprintf(stderr, "tarn-scramble: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
