// tarn-skinpack: packs a skin folder (layouts and images) into the skin archive the launcher reads.
#include <cstdio>
#include <string>

#include "tools/skinpack/skin_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: tarn-skinpack FOLDER ARCHIVE\n"
                 "  packs every file below FOLDER (hidden ones left out) into the zip ARCHIVE, e.g. bt.dat;\n"
                 "  the same folder always gives the same bytes\n");
    return 2;
  }
  std::string error;
  if (!skinpack::PackFolder(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "tarn-skinpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
