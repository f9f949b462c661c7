// tarn-scramble: makes the scrambled Do.ini, web.ini and ServerList.xml that the launcher reads, and
// turns them back into plain text, with the key this build was configured with (or --key).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/core/scramble.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tarn-scramble scramble|unscramble INPUT OUTPUT [--key KEY]\n"
               "  scramble    make the scrambled form of a plain INI or server list\n"
               "  unscramble  give the plain text back (line ends become CR LF, as the launcher reads it)\n");
  return 2;
}

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) return Usage();
  std::string key = launcher::ScrambleKey();
  if (argc == 6) {
    if (std::strcmp(argv[4], "--key") != 0) return Usage();
    key = argv[5];
  }
  if (key.empty()) {
    std::fprintf(stderr, "tarn-scramble: the key is empty\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::string input;
  if (!ReadAll(argv[2], input)) {
    std::fprintf(stderr, "tarn-scramble: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string output;
  if (mode == "scramble") {
    output = launcher::ScrambleBytes(input, key);
  } else if (mode == "unscramble") {
    for (char c : launcher::UnscrambleBytes(input, key)) {
      if (c == '\n') output.push_back('\r');
      output.push_back(c);
    }
  } else {
    return Usage();
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  if (!out || !out.write(output.data(), static_cast<std::streamsize>(output.size())).flush()) {
    std::fprintf(stderr, "tarn-scramble: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
