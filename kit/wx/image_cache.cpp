/*
 * Decodes skin images, read by name through ReadResource, into bitmaps once and keeps stretched
 * and colour-masked copies of them. The sized Get builds on the plain Get, and GetMasked builds on
 * the sized Get, so each layer reuses the cache below it. A failed decode is also cached as an
 * invalid bitmap, so it is reported once and never reread. The scaled and masked maps are emptied
 * whole once they hold 256 entries. Images() hands out one cache shared by the process.
 */
#include "kit/wx/image_cache.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdio>

#include "kit/kit.h"

namespace kit::wxb {

namespace {

// A skin may be edited by hand; past this many scaled copies the oldest sizes are simply forgotten.
constexpr std::size_t kMaxScaled = 256;

wxBitmap Decode(const std::string& name) {
  std::optional<std::string> bytes = ReadResource(name);
  if (!bytes) {
    std::fprintf(stderr, "kit: image not found: %s\n", name.c_str());
    return wxBitmap();
  }
  // The PNG handler is registered on first use, before any stream is decoded.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  // wx reports decoding errors through its log, which would pop up a dialog in a GUI program.
  wxLogNull quiet;
  wxMemoryInputStream stream(bytes->data(), bytes->size());
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk()) {
    std::fprintf(stderr, "kit: image not readable: %s\n", name.c_str());
    return wxBitmap();
  }
  return wxBitmap(image);
}

}  // namespace

const wxBitmap& ImageCache::Get(const std::string& name) {
  auto it = images_.find(name);
  // Failures are stored too, so later calls for the same name return the invalid bitmap without
  // reading again.
  if (it == images_.end()) it = images_.emplace(name, Decode(name)).first;
  return it->second;
}

const wxBitmap& ImageCache::Get(const std::string& name, int width, int height) {
  const wxBitmap& original = Get(name);
  // A request of 0 by 20, an invalid image or the stored size itself all return the original
  // unscaled.
  if (!original.IsOk() || width <= 0 || height <= 0 ||
      (original.GetWidth() == width && original.GetHeight() == height)) {
    return original;
  }
  auto key = std::make_pair(name, std::make_pair(width, height));
  auto it = scaled_.find(key);
  if (it != scaled_.end()) return it->second;
  if (scaled_.size() >= kMaxScaled) scaled_.clear();
  wxImage image = original.ConvertToImage();
  image.Rescale(width, height, wxIMAGE_QUALITY_BILINEAR);
  return scaled_.emplace(key, wxBitmap(image)).first->second;
}

const wxBitmap& ImageCache::GetMasked(const std::string& name, int width, int height,
                                      const wxColour& seeThrough) {
  const wxBitmap& plain = Get(name, width, height);
  if (!plain.IsOk()) return plain;
  // The colour is part of the key, so the same image at the same size masked by two colours is
  // kept twice.
  auto key = std::make_pair(name, std::make_pair(std::make_pair(width, height), seeThrough.GetRGB()));
  auto it = masked_.find(key);
  if (it != masked_.end()) return it->second;
  if (masked_.size() >= kMaxScaled) masked_.clear();
  // The mask is set on a copy, leaving the cached sized bitmap unmasked for plain drawing.
  wxBitmap bitmap = plain;
  bitmap.SetMask(new wxMask(plain, seeThrough));
  return masked_.emplace(key, bitmap).first->second;
}

void ImageCache::Clear() {
  images_.clear();
  scaled_.clear();
  masked_.clear();
}

ImageCache& Images() {
  static ImageCache* cache = new ImageCache;  // bitmaps must not outlive the toolkit at exit
  return *cache;
}

}  // namespace kit::wxb
