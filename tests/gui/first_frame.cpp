// first_frame TITLE OUT.ppm SECONDS: waits (at most SECONDS) for the X server to map a window whose title
// starts with TITLE, takes what the screen shows in its rectangle at once, and writes it to OUT.ppm.
// Prints "X Y WIDTH HEIGHT" of the window; exits 1 when no such window was mapped in time.
//
// The window is looked for on every map the server reports at the root, so a window manager's frame
// around it is seen too. The picture is asked for with the first request after the map notification:
// what a player sees when the window appears, before the program has had a chance to paint it.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_connection_t* connection;
xcb_window_t root;

xcb_atom_t Atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

std::string Title(xcb_window_t window) {
  static const xcb_atom_t netWmName = Atom("_NET_WM_NAME");
  static const xcb_atom_t utf8 = Atom("UTF8_STRING");
  auto* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, netWmName, utf8, 0, 256), nullptr);
  std::string title;
  if (reply && reply->format == 8)
    title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return title;
}

// The window itself or, under a window manager, the client inside the frame that was mapped.
xcb_window_t Find(xcb_window_t window, const std::string& prefix, int depth) {
  if (Title(window).compare(0, prefix.size(), prefix) == 0) return window;
  if (depth == 0) return XCB_NONE;
  auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  if (!tree) return XCB_NONE;
  std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                     xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  std::free(tree);
  for (xcb_window_t child : children) {
    if (xcb_window_t found = Find(child, prefix, depth - 1)) return found;
  }
  return XCB_NONE;
}

// The whole screen and where the mapped window lies on it, asked for in one go before anything else:
// the server answers them together, so the picture and the place are those of the moment of the map,
// whatever the window does afterwards.
struct Moment {
  xcb_get_image_reply_t* screen = nullptr;
  int screenWidth = 0;
  int x = 0, y = 0, width = 0, height = 0;

  ~Moment() { std::free(screen); }

  bool Take(const xcb_screen_t& s, xcb_window_t window) {
    const auto image = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, s.width_in_pixels,
                                     s.height_in_pixels, ~0u);
    const auto geometry = xcb_get_geometry(connection, window);
    const auto place = xcb_translate_coordinates(connection, window, root, 0, 0);
    screen = xcb_get_image_reply(connection, image, nullptr);
    auto* g = xcb_get_geometry_reply(connection, geometry, nullptr);
    auto* p = xcb_translate_coordinates_reply(connection, place, nullptr);
    const bool ok = screen && g && p;
    if (ok) {
      // The part of the window that lies on the screen.
      screenWidth = s.width_in_pixels;
      x = std::max<int>(0, p->dst_x);
      y = std::max<int>(0, p->dst_y);
      width = std::min<int>(s.width_in_pixels, p->dst_x + g->width) - x;
      height = std::min<int>(s.height_in_pixels, p->dst_y + g->height) - y;
    }
    std::free(g);
    std::free(p);
    return ok && width > 0 && height > 0;
  }

  // The window's part of the screen, as PPM.
  bool Write(const char* out) const {
    FILE* file = std::fopen(out, "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    // A 24-bit screen keeps 32-bit little-endian pixels: blue, green, red, pad.
    const uint8_t* data = xcb_get_image_data(screen);
    for (int row = y; row < y + height; ++row) {
      for (int column = x; column < x + width; ++column) {
        const uint8_t* pixel = data + (static_cast<std::size_t>(row) * screenWidth + column) * 4;
        const uint8_t rgb[3] = {pixel[2], pixel[1], pixel[0]};
        std::fwrite(rgb, 1, 3, file);
      }
    }
    std::fclose(file);
    std::printf("%d %d %d %d\n", x, y, width, height);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: first_frame TITLE OUT.ppm SECONDS\n");
    return 2;
  }
  const std::string prefix = argv[1];
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 2;
  const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  root = screen.root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  // Ready: the caller starts the program only now, so that no map can come before we listen.
  std::printf("listening\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  while (std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(connection);
    if (!event) {
      if (xcb_connection_has_error(connection)) return 1;
      pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
      const xcb_window_t mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      Moment moment;
      // Only then is it looked at whose window it was.
      if (moment.Take(screen, mapped) && Find(mapped, prefix, 2)) {
        std::free(event);
        return moment.Write(argv[2]) ? 0 : 1;
      }
    }
    std::free(event);
  }
  return 1;
}
