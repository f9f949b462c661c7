// A release index from the update server on any bytes: read strictly, entry by entry.
#include <string>

#include "common/formats/release_index.h"
#include "fuzz/harnesses.h"

namespace fuzz {

int FuzzReleaseIndex(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::uint64_t seen = 0;
  formats::ReleaseIndexReader reader;
  reader.file = [&seen](const formats::ReleaseFile& f) {
    seen += f.size + f.path.size();
    return true;
  };
  reader.record = [&seen](const formats::ReleasePair&, const formats::ReleaseRecord& r) {
    seen += r.size;
    return true;
  };
  formats::ReadReleaseIndex(text, reader);
  return 0;
}

}  // namespace fuzz
