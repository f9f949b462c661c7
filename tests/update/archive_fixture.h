// Resource archive pairs for the tests, written and read back by the operator tool: records coded by the
// formats library, as the launcher's are, but files read and written apart from the launcher's readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/mkpatch/archive_pair.h"

namespace update_testing {

using mkpatch::IndexFile;
using mkpatch::Record;

inline std::string Header() {
  std::string h = "installed header";
  h.resize(mkpatch::kHeaderSize, '#');
  return h;
}

// An installed pair of count resources of 100 bytes each: resource k at offset 100k, filled with
// 'A' + k, attributes k, k + 1, 1000 + k, 2000 + k.
inline void WriteInstalledPair(const std::string& dataPath, std::uint32_t count) {
  IndexFile index;
  index.header = Header();
  std::string data;
  for (std::uint32_t k = 0; k < count; ++k) {
    Record r;
    r.offset = 100 * k;
    r.size = 100;
    r.attr1 = static_cast<std::uint16_t>(k);
    r.attr2 = static_cast<std::uint16_t>(k + 1);
    r.attr3 = 1000 + k;
    r.attr4 = 2000 + k;
    index.records.push_back(r);
    data += std::string(100, static_cast<char>('A' + k));
  }
  testing_support::WriteFile(dataPath, data);
  mkpatch::WriteIndex(dataPath + ".i", index, mkpatch::kInstalledRecord);
}

struct PackageResource {
  std::uint32_t target;
  std::string bytes;
};

// Attributes of a package resource: 7, 8, 9 and 10 plus its position in the package.
inline Record PackageRecord(std::uint32_t position, std::uint32_t offset, const PackageResource& r) {
  Record rec;
  rec.offset = offset;
  rec.size = static_cast<std::uint32_t>(r.bytes.size());
  rec.attr1 = static_cast<std::uint16_t>(7 + position);
  rec.attr2 = static_cast<std::uint16_t>(8 + position);
  rec.attr3 = 9 + position;
  rec.attr4 = 10 + position;
  rec.target = r.target;
  return rec;
}

// A package pair (24-byte records) holding the resources in order.
inline void WritePackagePair(const std::string& dataPath, const std::vector<PackageResource>& resources) {
  IndexFile index;
  index.header = std::string(mkpatch::kHeaderSize, 'P');
  std::string data;
  for (std::uint32_t i = 0; i < resources.size(); ++i) {
    index.records.push_back(PackageRecord(i, static_cast<std::uint32_t>(data.size()), resources[i]));
    data += resources[i].bytes;
  }
  testing_support::WriteFile(dataPath, data);
  mkpatch::WriteIndex(dataPath + ".i", index, mkpatch::kPackageRecord);
}

inline IndexFile ReadInstalled(const std::string& indexPath) {
  return mkpatch::ReadIndex(indexPath, mkpatch::kInstalledRecord).value_or(IndexFile());
}

inline bool SameRecord(const Record& a, const Record& b) {
  return a.offset == b.offset && a.SameAttributes(b);
}

}  // namespace update_testing
