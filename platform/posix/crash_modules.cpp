// The module map of a crash report: /proc/self/maps and the ELF headers in memory, not dl_iterate_phdr,
// which takes the loader's lock that the crashed code may hold.
#include <elf.h>
#include <fcntl.h>
#include <link.h>  // ElfW

#include <cstring>

#include "platform/posix/crash_internal.h"

namespace platform {
namespace crash_detail {
namespace {

// Once this many distinct files are collected, CollectModules skips further files, so they get no
// module entry and their frames print as "?".
constexpr std::size_t kMaxModules = 512;
// When the table is full, AddMapping ignores every further line of /proc/self/maps.
constexpr std::size_t kMaxMappings = 8192;
// The mapping paths are copied here. When the pool is full, a mapping whose path would need a new
// copy is dropped.
constexpr std::size_t kPathPoolBytes = 128 * 1024;

// The path is an offset into g_pathPool, not a pointer. Consecutive mappings of one file share one
// copy, and CollectModules groups mappings by comparing the resulting pool pointers.
struct Mapping {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uintptr_t offset;
  bool readable;
  std::size_t path;  // into g_pathPool
};
// These are static tables, so reading the map needs no allocation. They are rebuilt by each call
// to CollectModules.
Mapping g_mappings[kMaxMappings];
std::size_t g_mappingCount = 0;
char g_pathPool[kPathPoolBytes];
std::size_t g_pathPoolUsed = 0;

Module g_modules[kMaxModules];
std::size_t g_moduleCount = 0;

// Accepts only lowercase digits, as /proc/self/maps writes them, and does no overflow check. It
// stops at the first non-hex character and leaves p on it, so callers can test the separator:
// "7f00-7f80" gives 0x7f00 with p on '-'.
std::uintptr_t ParseHex(const char*& p) {
  std::uintptr_t value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<std::uintptr_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void AddMapping(const char* line) {
  if (g_mappingCount == kMaxMappings) return;
  Mapping m{};
  const char* p = line;
  m.start = ParseHex(p);
  // A line that does not match the expected layout is dropped.
  if (*p++ != '-') return;
  m.end = ParseHex(p);
  if (*p++ != ' ') return;
  // Only the first character of a permission field such as "r-xp" is tested.
  m.readable = *p == 'r';
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  m.offset = ParseHex(p);
  // Skips the device and inode fields, whose values are not used.
  for (int field = 0; field < 2; ++field) {  // device and inode
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  // Only file-backed mappings (absolute paths) and the vDSO are kept. Anonymous memory, [heap],
  // [stack] and similar are dropped here.
  if (*p != '/' && std::strcmp(p, "[vdso]") != 0) return;
  const std::size_t length = std::strlen(p);
  // Mappings of one file follow each other: they share its name.
  if (g_mappingCount && std::strcmp(g_pathPool + g_mappings[g_mappingCount - 1].path, p) == 0) {
    m.path = g_mappings[g_mappingCount - 1].path;
  } else {
    // When the pool is full, the whole mapping is dropped, not just its name.
    if (g_pathPoolUsed + length + 1 > sizeof g_pathPool) return;
    m.path = g_pathPoolUsed;
    std::memcpy(g_pathPool + g_pathPoolUsed, p, length + 1);
    g_pathPoolUsed += length + 1;
  }
  g_mappings[g_mappingCount++] = m;
}

void ReadMappings() {
  // Resetting both counts lets a second call rebuild the tables from scratch.
  g_mappingCount = 0;
  g_pathPoolUsed = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The buffers are static so that they stay off the signal stack.
  static char chunk[4096];
  static char line[PATH_MAX + 128];
  std::size_t lineLength = 0;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        line[lineLength] = '\0';
        AddMapping(line);
        lineLength = 0;
      } else if (lineLength + 1 < sizeof line) {
        line[lineLength++] = chunk[i];
      }
    }
  }
  ::close(fd);
}

// True when [address, address + size) lies in one readable mapping.
bool Readable(std::uintptr_t address, std::size_t size) {
  for (std::size_t i = 0; i < g_mappingCount; ++i) {
    const Mapping& m = g_mappings[i];
    // The range must lie entirely inside one readable mapping. The last test rejects a range whose
    // end wraps past the top of the address space.
    if (m.readable && address >= m.start && address + size <= m.end && address + size >= address) return true;
  }
  return false;
}

// The ELF headers of a file mapped from its start at header: its load bias and its GNU build id.
void ReadElf(std::uintptr_t header, Module& module) {
  // Each dereference of a header or table is first checked with Readable, so unmapped or
  // unreadable memory is skipped instead of faulting inside the handler.
  if (!Readable(header, sizeof(ElfW(Ehdr)))) return;
  const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(header);
  // Besides the magic, the program header entry size must equal this build's Phdr. A header of
  // another word size is therefore rejected.
  if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0 || ehdr->e_phentsize != sizeof(ElfW(Phdr))) return;
  const std::uintptr_t table = header + ehdr->e_phoff;
  if (!Readable(table, ehdr->e_phnum * sizeof(ElfW(Phdr)))) return;
  const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(table);
  // A module counts as ELF once its program headers are readable, even if it has no build id.
  module.elf = true;
  for (int i = 0; i < ehdr->e_phnum; ++i) {
    // The PT_LOAD segment at file offset 0 is the one mapped at header, so base = header -
    // p_vaddr. A shared object with p_vaddr 0 at 0x7f0000 gets base 0x7f0000; an executable with
    // p_vaddr 0x400000 mapped there gets base 0.
    if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset == 0) {
      module.base = header - phdrs[i].p_vaddr;
      break;
    }
  }
  for (int i = 0; i < ehdr->e_phnum; ++i) {
    const ElfW(Phdr)& ph = phdrs[i];
    if (ph.p_type != PT_NOTE) continue;
    std::uintptr_t p = module.base + ph.p_vaddr;
    const std::uintptr_t end = p + ph.p_memsz;
    if (!Readable(p, ph.p_memsz)) continue;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const std::uintptr_t name = p + sizeof(ElfW(Nhdr));
      // The name is padded to 4 bytes: "GNU\0" has n_namesz 4, so the descriptor starts 4 bytes
      // after the name.
      const std::uintptr_t desc = name + ((note->n_namesz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::memcmp(reinterpret_cast<const char*>(name), "GNU", 4) == 0 && desc + note->n_descsz <= end) {
        module.buildId = reinterpret_cast<const unsigned char*>(desc);
        module.buildIdSize = note->n_descsz;
        return;
      }
      // Advances past the padded descriptor. A 20-byte build id moves 20 bytes, and a 3-byte
      // descriptor would move 4.
      p = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
}

}  // namespace

// Mappings with the same pool path are merged into one module. low and high widen to cover them
// all, and the bias guessed from the first mapping is replaced by ReadElf when the headers can be
// read.
void CollectModules() {
  ReadMappings();
  g_moduleCount = 0;
  for (std::size_t i = 0; i < g_mappingCount; ++i) {
    const Mapping& m = g_mappings[i];
    Module* module = nullptr;
    for (std::size_t k = 0; k < g_moduleCount && !module; ++k) {
      if (g_modules[k].path == g_pathPool + m.path) module = &g_modules[k];
    }
    if (!module) {
      if (g_moduleCount == kMaxModules) continue;
      module = &g_modules[g_moduleCount++];
      *module = Module{};
      module->path = g_pathPool + m.path;
      module->low = m.start;
      module->high = m.end;
      // This is the default bias: a first mapping at 0x7f1000 with offset 0x1000 gives base
      // 0x7f0000.
      module->base = m.start - m.offset;
    }
    if (m.start < module->low) module->low = m.start;
    if (m.end > module->high) module->high = m.end;
    // The ELF header sits only in the offset-0 mapping. Once a build id is found, no further
    // header is read for that module.
    if (m.offset == 0 && !module->buildId) ReadElf(m.start, *module);
  }
}

// Returns the first ELF module whose [low, high) contains the address, or null, so non-ELF files
// never claim a frame.
const Module* ModuleOf(std::uintptr_t address) {
  for (std::size_t i = 0; i < g_moduleCount; ++i) {
    if (g_modules[i].elf && address >= g_modules[i].low && address < g_modules[i].high) return &g_modules[i];
  }
  return nullptr;
}

// Writes one line per ELF module, with the build id as lowercase hex byte pairs, or "none" when no
// build id was found.
void WriteModules(Out& out) {
  for (std::size_t i = 0; i < g_moduleCount; ++i) {
    const Module& m = g_modules[i];
    if (!m.elf) continue;
    out.Hex(m.low, 16).Char(' ').Hex(m.high, 16).Char(' ').Str(m.path).Str(" build-id ");
    if (m.buildIdSize == 0) out.Str("none");
    for (std::size_t b = 0; b < m.buildIdSize; ++b) {
      out.Char("0123456789abcdef"[m.buildId[b] >> 4]).Char("0123456789abcdef"[m.buildId[b] & 0xf]);
    }
    out.Char('\n');
  }
}

}  // namespace crash_detail
}  // namespace platform
