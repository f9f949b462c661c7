#include "kit/wx/premap.h"

#include <wx/image.h>
#include <wx/region.h>
#include <wx/toplevel.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

#if defined(__WXGTK__)
#endif

namespace kit::wxb {

#if defined(__WXGTK__)

namespace {

// GTK, GDK, Xlib and cairo are loaded with wx; their functions are looked up at run time, as in raise.cpp,
// so the kit needs none of their development files. Every pointer here is opaque to us.
using XId = unsigned long;

template <class F>
F Lookup(const char* name) {
  return reinterpret_cast<F>(platform::LoadedSymbol(name));
}

struct Natives {
  void (*realize)(void*) = Lookup<void (*)(void*)>("gtk_widget_realize");
  void* (*widgetWindow)(void*) = Lookup<void* (*)(void*)>("gtk_widget_get_window");
  void* (*windowDisplay)(void*) = Lookup<void* (*)(void*)>("gdk_window_get_display");
  void* (*windowVisual)(void*) = Lookup<void* (*)(void*)>("gdk_window_get_visual");
  int (*visualDepth)(void*) = Lookup<int (*)(void*)>("gdk_visual_get_depth");
  unsigned long (*x11DisplayType)() = Lookup<unsigned long (*)()>("gdk_x11_display_get_type");
  int (*isA)(void*, unsigned long) = Lookup<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
  XId (*xid)(void*) = Lookup<XId (*)(void*)>("gdk_x11_window_get_xid");
  void* (*xDisplay)(void*) = Lookup<void* (*)(void*)>("gdk_x11_display_get_xdisplay");
  void* (*xVisual)(void*) = Lookup<void* (*)(void*)>("gdk_x11_visual_get_xvisual");

  XId (*createPixmap)(void*, XId, unsigned, unsigned,
                      unsigned) = Lookup<XId (*)(void*, XId, unsigned, unsigned, unsigned)>("XCreatePixmap");
  int (*setBackgroundPixmap)(void*, XId,
                             XId) = Lookup<int (*)(void*, XId, XId)>("XSetWindowBackgroundPixmap");
  int (*freePixmap)(void*, XId) = Lookup<int (*)(void*, XId)>("XFreePixmap");
  void (*shapeRectangles)(void*, XId, int, int, int, void*, int, int, int) =
      Lookup<void (*)(void*, XId, int, int, int, void*, int, int, int)>("XShapeCombineRectangles");

  void* (*xlibSurface)(void*, XId, void*, int,
                       int) = Lookup<void* (*)(void*, XId, void*, int, int)>("cairo_xlib_surface_create");
  void* (*imageSurface)(int, int, int) = Lookup<void* (*)(int, int, int)>("cairo_image_surface_create");
  unsigned char* (*imageData)(void*) = Lookup<unsigned char* (*)(void*)>("cairo_image_surface_get_data");
  int (*imageStride)(void*) = Lookup<int (*)(void*)>("cairo_image_surface_get_stride");
  void (*markDirty)(void*) = Lookup<void (*)(void*)>("cairo_surface_mark_dirty");
  void (*flushSurface)(void*) = Lookup<void (*)(void*)>("cairo_surface_flush");
  void (*destroySurface)(void*) = Lookup<void (*)(void*)>("cairo_surface_destroy");
  void* (*create)(void*) = Lookup<void* (*)(void*)>("cairo_create");
  void (*setSource)(void*, void*, double,
                    double) = Lookup<void (*)(void*, void*, double, double)>("cairo_set_source_surface");
  void (*paint)(void*) = Lookup<void (*)(void*)>("cairo_paint");
  void (*destroy)(void*) = Lookup<void (*)(void*)>("cairo_destroy");

  bool Complete() const {
    return realize && widgetWindow && windowDisplay && windowVisual && visualDepth && x11DisplayType && isA &&
           xid && xDisplay && xVisual && createPixmap && setBackgroundPixmap && freePixmap && xlibSurface &&
           imageSurface && imageData && imageStride && markDirty && flushSurface && destroySurface &&
           create && setSource && paint && destroy;
  }
};

const Natives& Native() {
  static const Natives natives;
  return natives;
}

constexpr int kCairoRgb24 = 1;  // CAIRO_FORMAT_RGB24: 32 bits a pixel, 0x00RRGGBB in native order
constexpr int kShapeBounding = 0;
constexpr int kShapeSet = 0;
constexpr int kShapeUnsorted = 0;

struct XRectangle {
  short x, y;
  unsigned short width, height;
};

// The window's outline as the X server takes it. The toolkit sets the same one again once it has mapped
// the window; until then the server would show the whole rectangle.
void SetShape(const Natives& n, void* xDisplay, XId xWindow, const wxRegion& shape) {
  if (!n.shapeRectangles || shape.IsEmpty()) return;
  std::vector<XRectangle> rectangles;
  for (wxRegionIterator it(shape); it; ++it) {
    rectangles.push_back({static_cast<short>(it.GetX()), static_cast<short>(it.GetY()),
                          static_cast<unsigned short>(it.GetW()), static_cast<unsigned short>(it.GetH())});
  }
  n.shapeRectangles(xDisplay, xWindow, kShapeBounding, 0, 0, rectangles.data(),
                    static_cast<int>(rectangles.size()), kShapeSet, kShapeUnsorted);
}

// The picture as a cairo image, or null.
void* ImageOf(const Natives& n, const wxImage& picture) {
  const int width = picture.GetWidth();
  const int height = picture.GetHeight();
  void* surface = n.imageSurface(kCairoRgb24, width, height);
  unsigned char* data = surface ? n.imageData(surface) : nullptr;
  if (!data) {
    if (surface) n.destroySurface(surface);
    return nullptr;
  }
  const int stride = n.imageStride(surface);
  const unsigned char* rgb = picture.GetData();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x, rgb += 3) row[x] = (std::uint32_t{rgb[0]} << 16) | (rgb[1] << 8) | rgb[2];
  }
  n.markDirty(surface);
  return surface;
}

}  // namespace

bool SetMapBackground(wxTopLevelWindow& frame, const wxImage& picture, const wxRegion& shape) {
  const Natives& n = Native();
  void* widget = frame.GetHandle();
  if (!n.Complete() || !widget || !picture.IsOk()) return false;
  n.realize(widget);
  void* window = n.widgetWindow(widget);
  void* display = window ? n.windowDisplay(window) : nullptr;
  void* visual = window ? n.windowVisual(window) : nullptr;
  // Wayland has no window backgrounds: it shows a window only once the program has drawn it.
  if (!display || !visual || !n.isA(display, n.x11DisplayType())) return false;

  void* xDisplay = n.xDisplay(display);
  const XId xWindow = n.xid(window);
  const int width = picture.GetWidth();
  const int height = picture.GetHeight();
  const XId pixmap =
      n.createPixmap(xDisplay, xWindow, static_cast<unsigned>(width), static_cast<unsigned>(height),
                     static_cast<unsigned>(n.visualDepth(visual)));
  if (!pixmap) return false;
  void* source = ImageOf(n, picture);
  void* target = n.xlibSurface(xDisplay, pixmap, n.xVisual(visual), width, height);
  if (source && target) {
    void* cr = n.create(target);
    n.setSource(cr, source, 0, 0);
    n.paint(cr);
    n.destroy(cr);
    n.flushSurface(target);
  }
  if (target) n.destroySurface(target);
  if (source) n.destroySurface(source);
  // The requests go out on the toolkit's own connection, ahead of its map request. The server keeps the
  // pixmap as long as the window uses it.
  if (source && target) n.setBackgroundPixmap(xDisplay, xWindow, pixmap);
  n.freePixmap(xDisplay, pixmap);
  SetShape(n, xDisplay, xWindow, shape);
  return source && target;
}

#else

bool SetMapBackground(wxTopLevelWindow&, const wxImage&, const wxRegion&) {
  return false;
}

#endif

}  // namespace kit::wxb
