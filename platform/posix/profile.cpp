// The Windows profile functions over plain UTF-8 text files, read and edited with the INI engine that
// every reader of these files shares; writes go through the durable layer.
#include <unistd.h>

#include "../platform.h"
#include "common/ini/ini_document.h"

namespace platform {
namespace {

// The file's text as the engine sees it; nullopt when it cannot be read.
std::optional<ini::Document> ReadDocument(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return std::nullopt;
  return ini::Document(*text);
}

}  // namespace

bool BreaksLines(const std::string& text) {
  return ini::BreaksLines(text);
}

std::string GetProfileString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  const std::optional<ini::Document> document = ReadDocument(path);
  std::optional<std::string> value;
  if (document) value = document->Get(section, key);
  return ini::CutToCharacters(value.value_or(defaultValue), kProfileBufferChars - 1);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  if (BreaksLines(section) || BreaksLines(key) || BreaksLines(value)) return false;
  // A file the user may not write stays as it is, although its folder would let it be replaced.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return false;
  ini::Document document = ReadDocument(path).value_or(ini::Document());
  if (!document.Set(section, key, value)) return false;
  // The new text replaces the old in one step: a full disk or a crash in the middle of the write
  // leaves the old file, never a cut one.
  return ReplaceFileAtomically(path, document.Text());
}

std::vector<std::string> GetProfileSectionNames(const std::string& path) {
  const std::optional<ini::Document> document = ReadDocument(path);
  return document ? document->SectionNames() : std::vector<std::string>();
}

}  // namespace platform
