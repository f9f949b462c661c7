/*
 * Chooses a layout variant from the screen size and derives the skin file names and child window
 * offsets from it.
 */
#include "launcher/windows/skin_variant.h"

namespace launcher {

SkinVariant ChooseSkinVariant(const platform::DisplayMode& mode) {
  if (mode.width >= 1024 && mode.height >= 768) return SkinVariant::Full;
  // Full needs at least 1024x768. Otherwise a width up to 800 or a height under 720 gives Small,
  // e.g. 1280x600, and anything else, such as 1280x720, gives Medium.
  if (mode.width <= 800 || mode.height < 720) return SkinVariant::Small;
  return SkinVariant::Medium;
}

std::string SkinFileFor(const std::string& plainName, SkinVariant variant) {
  if (variant == SkinVariant::Full) return plainName;
  // A name without ".xml" is kept whole before the suffix is added.
  const std::string stem = plainName.substr(0, plainName.rfind(".xml"));
  return stem + (variant == SkinVariant::Medium ? "_720.xml" : "_600.xml");
}

ChildOffsets OffsetsFor(SkinVariant variant) {
  switch (variant) {
    case SkinVariant::Medium:
      return {{186, 286}, {492, 286}, {190, 186}, {105, 545}, {567, 480}};
    case SkinVariant::Small:
      return {{132, 236}, {383, 236}, {128, 148}, {70, 453}, {420, 480}};
    case SkinVariant::Full:
      break;
  }
  return {{199, 323}, {499, 323}, {189, 197}, {106, 580}, {566, 280}};
}

}  // namespace launcher
