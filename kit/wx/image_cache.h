// Skin images decoded once per name, and scaled copies for the sizes they are drawn at.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>

#include <map>
#include <string>
#include <utility>

namespace kit::wxb {

class ImageCache {
 public:
  // The image as stored in the skin; an invalid bitmap when it is missing or unreadable.
  const wxBitmap& Get(const std::string& name);
  // The image stretched to width x height (the stored one when it already has that size).
  const wxBitmap& Get(const std::string& name, int width, int height);
  // The stretched image with every pixel of colour seeThrough masked out (drawn as see-through).
  const wxBitmap& GetMasked(const std::string& name, int width, int height, const wxColour& seeThrough);
  void Clear();

 private:
  std::map<std::string, wxBitmap> images_;
  std::map<std::pair<std::string, std::pair<int, int>>, wxBitmap> scaled_;
  std::map<std::pair<std::string, std::pair<std::pair<int, int>, unsigned long>>, wxBitmap> masked_;
};

// One cache for every window of the process: skins share their images.
ImageCache& Images();

}  // namespace kit::wxb
