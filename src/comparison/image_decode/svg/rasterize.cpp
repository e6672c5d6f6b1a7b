/*
 * Draws SVG bytes into straight-alpha RGBA pixels with librsvg and cairo. Parsing sets up the
 * process's fonts first and returns a shared drawing; the caller can then ask for its size in user
 * units and pass that size, with the wanted pixel size, to the rasterizer. Font setup happens once
 * per process and is shared by all drawings. Failures come back as a message from parsing and as
 * an empty optional from drawing, with the C objects released on each path.
 */
#include "comparison/image_decode/svg/internal/rasterize.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "comparison/image_decode/svg/render.hpp"

namespace quorvel::comparison::image_decode::svg {

struct Drawing {
  RsvgHandle* handle = nullptr;
  // The drawing owns one reference to the handle, released when the last shared pointer to it
  // goes. A copy of this struct would release the same reference twice.
  ~Drawing() {
    if (handle != nullptr) g_object_unref(handle);
  }
};

namespace {

// The generic families, each preferring the face the drawings were made with in mind.
constexpr const char* FAMILY_ALIASES = R"(<?xml version="1.0"?>
<fontconfig>
  <alias><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias><family>sans-serif</family><prefer><family>Arial</family></prefer></alias>
  <alias><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias><family>fantasy</family><prefer><family>Papyrus</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>
)";

}  // namespace

void system_fonts() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__SANITIZE_ADDRESS__)
    // The font configuration lives as long as the process, by design: a rendering thread that
    // was given up on may still use it while the process exits.
    __lsan::ScopedDisabler lives_with_the_process;
#endif
    // The system's font folders as fontconfig lists them, read once; fonts installed later are
    // not seen by this process.
    FcConfig* config = FcInitLoadConfigAndFonts();
    // Without a loaded configuration the aliases are left out and fontconfig is left to its own
    // default.
    if (config == nullptr) return;
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(FAMILY_ALIASES), FcFalse);
    FcConfigSetCurrent(config);
    // Making the configuration current takes a reference of its own, so this gives up only the
    // local one.
    FcConfigDestroy(config);
  });
}

std::expected<std::shared_ptr<Drawing>, std::string> parse(std::string_view bytes) {
  // The fonts must be in place before any text is laid out, and each parse may be the first in the
  // process.
  system_fonts();
  // The stream borrows the bytes, as no function to free them is given; they must stay valid until
  // the synchronous read below returns.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(stream);
  if (handle == nullptr) {
    // The message is copied before the error that owns it is freed.
    std::string description = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    while (!description.empty() && (description.back() == '\n' || description.back() == ' ')) description.pop_back();
    return std::unexpected(description);
  }
  auto drawing = std::make_shared<Drawing>();
  drawing->handle = handle;
  return drawing;
}

std::pair<double, double> user_size(const Drawing& drawing) {
  double width = 0;
  double height = 0;
  // A drawing with no size, or one given in percent, has no pixel size of its own, so the view box
  // is tried next.
  if (rsvg_handle_get_intrinsic_size_in_pixels(drawing.handle, &width, &height) && width > 0 && height > 0)
    return {width, height};
  gboolean has_width = FALSE, has_height = FALSE, has_box = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(drawing.handle, &has_width, &w, &has_height, &h, &has_box, &box);
  if (has_box && box.width > 0 && box.height > 0) return {box.width, box.height};
  // Neither a size nor a view box: the renderer's default canvas.
  return {100.0, 100.0};
}

std::optional<std::vector<std::uint8_t>> rasterize(const Drawing& drawing, std::uint32_t width, std::uint32_t height,
                                                   double user_width, double user_height) {
  // Cairo takes signed sizes, so a larger value would turn negative in the casts below.
  if (width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo returns an error surface rather than null, and that surface has to be destroyed too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  // Maps user units to pixels: 100 units across 200 pixels scale by 2. The axes scale separately,
  // so the user size must not be zero.
  cairo_scale(cr, width / user_width, height / user_height);
  const RsvgRectangle viewport{0, 0, user_width, user_height};
  GError* error = nullptr;
  rsvg_handle_render_document(drawing.handle, cr, &viewport, &error);
  if (error != nullptr) g_error_free(error);
  cairo_destroy(cr);
  // Pending drawing has to reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out;
  if (data != nullptr) {
    // The product is widened first, as width * height * 4 can exceed 32 bits.
    out.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      // Rows are found by the stride, which may be larger than width * 4; the output has no
      // padding.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t{y} * stride);
      std::uint8_t* dst = out.data() + std::size_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        // Cairo stores each pixel as a native-endian 32-bit word, so shifts find the channels on
        // any byte order.
        const std::uint32_t px = row[x];
        const unsigned a = px >> 24;
        unsigned rgb[3] = {px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF};
        if (a != 255) {
          for (unsigned& c : rgb) {
            // Cairo's colours are multiplied by alpha, and this undoes it with rounding: 25 at
            // alpha 51 is 25 / 0.2 + 0.5 = 125.5, stored as 125. Alpha 0 gives black and avoids
            // dividing by zero.
            const double v = a == 0 ? 0.0 : c / (a / 255.0) + 0.5;
            c = static_cast<unsigned>(std::clamp(v, 0.0, 255.0));
          }
        }
        dst[x * 4] = static_cast<std::uint8_t>(rgb[0]);
        dst[x * 4 + 1] = static_cast<std::uint8_t>(rgb[1]);
        dst[x * 4 + 2] = static_cast<std::uint8_t>(rgb[2]);
        dst[x * 4 + 3] = static_cast<std::uint8_t>(a);
      }
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace quorvel::comparison::image_decode::svg
