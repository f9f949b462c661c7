// The game's resource archives: numbered pairs of a data file n.dat and an index n.dat.i. An index has a
// 136-byte header that nobody reads, then little-endian records: 20 bytes in an installed index, 24 in
// a package index (the extra field names the installed record a package record replaces).
#pragma once

#include <cstdint>

namespace formats {

constexpr std::uint32_t kIndexHeaderSize = 136;
constexpr std::uint32_t kInstalledRecordSize = 20;
constexpr std::uint32_t kPackageRecordSize = 24;
// A record whose offset is this has no local data.
constexpr std::uint32_t kNoLocalData = 0xFFFFFFFFu;

struct IndexRecord {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint16_t attr1 = 0;
  std::uint16_t attr2 = 0;
  std::uint32_t attr3 = 0;
  std::uint32_t attr4 = 0;
  std::uint32_t target = 0;  // package records only
};

// One record as an index stores it: little-endian fields in the order above, the target only in
// package records (recordSize kPackageRecordSize). Inline, as the patcher decodes records in its
// innermost loop.
namespace index_bytes {
inline std::uint32_t Get(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline void Put(unsigned char* p, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace index_bytes

inline IndexRecord DecodeIndexRecord(const unsigned char* p, std::uint32_t recordSize) {
  using index_bytes::Get;
  IndexRecord r;
  r.offset = Get(p + 0, 4);
  r.size = Get(p + 4, 4);
  r.attr1 = static_cast<std::uint16_t>(Get(p + 8, 2));
  r.attr2 = static_cast<std::uint16_t>(Get(p + 10, 2));
  r.attr3 = Get(p + 12, 4);
  r.attr4 = Get(p + 16, 4);
  if (recordSize == kPackageRecordSize) r.target = Get(p + 20, 4);
  return r;
}

inline void EncodeIndexRecord(const IndexRecord& r, std::uint32_t recordSize, unsigned char* p) {
  using index_bytes::Put;
  Put(p + 0, r.offset, 4);
  Put(p + 4, r.size, 4);
  Put(p + 8, r.attr1, 2);
  Put(p + 10, r.attr2, 2);
  Put(p + 12, r.attr3, 4);
  Put(p + 16, r.attr4, 4);
  if (recordSize == kPackageRecordSize) Put(p + 20, r.target, 4);
}

// Where installed record number n begins in its index file.
constexpr std::int64_t InstalledRecordPosition(std::uint32_t n) {
  return kIndexHeaderSize + static_cast<std::int64_t>(n) * kInstalledRecordSize;
}

}  // namespace formats
