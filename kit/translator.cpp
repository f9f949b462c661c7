#include <mutex>

#include "kit/kit.h"

namespace kit {

namespace {

struct TranslatorSlot {
  std::mutex mutex;
  Translator translator;
};

// Never destroyed: workers may translate a box's text while the process exits.
TranslatorSlot& Slot() {
  static auto* slot = new TranslatorSlot;
  return *slot;
}

}  // namespace

void SetTranslator(Translator translator) {
  std::lock_guard<std::mutex> lock(Slot().mutex);
  Slot().translator = std::move(translator);
}

std::string Translate(const std::string& text) {
  Translator translator;
  {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    translator = Slot().translator;
  }
  return translator ? translator(text) : text;
}

}  // namespace kit
