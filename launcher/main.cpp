// The launcher program: the real windows of the wx backend around the launcher's library.
#include "kit/kit.h"
#include "launcher/core/entry.h"

int main() {
  kit::UseWx();
  return launcher::RunLauncher();
}
