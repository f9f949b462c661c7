#include "kit/backend.h"

namespace kit {

bool OpenFolder(const std::string& folder) {
  return CurrentBackend().OpenFolder(folder);
}

bool SetClipboardText(const std::string& text) {
  return CurrentBackend().SetClipboardText(text);
}

}  // namespace kit
