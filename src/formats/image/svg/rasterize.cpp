/*
 * Renders SVG drawings with librsvg and cairo, reached through a table of function pointers filled
 * once per process. parse loads that table, sets up the fonts and turns bytes into a Drawing that
 * owns the librsvg handle. user_size reads the drawing's natural size from it, and rasterize draws
 * it into a cairo surface and converts the pixels to straight-alpha RGBA. parse has to come first:
 * it is where a failed load is reported, and the other two use the pointers without checking.
 */
#include "formats/image/svg/internal/rasterize.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "formats/image/svg/render.hpp"
#include "base/platform/shared_library.hpp"

namespace quorvel::comparison::image_decode::svg {

namespace {

// The renderer and its drawing stack are loaded on the first drawing, not at start: they bring in
// some fifty libraries that every other command would pay for. The headers still give the types,
// so each pointer keeps the library's own signature.
struct RsvgLibrary {
  // The pointers start null and are filled in rsvg_library. Call through one only when failure is
  // empty, or with a Drawing whose handle is set, which shows that the loading succeeded.
  decltype(&::FcInitLoadConfigAndFonts) fc_init_load_config_and_fonts = nullptr;
  decltype(&::FcConfigParseAndLoadFromMemory) fc_config_parse_and_load_from_memory = nullptr;
  decltype(&::FcConfigSetCurrent) fc_config_set_current = nullptr;
  decltype(&::FcConfigDestroy) fc_config_destroy = nullptr;
  decltype(&::g_memory_input_stream_new_from_data) g_memory_input_stream_new_from_data = nullptr;
  decltype(&::g_object_unref) g_object_unref = nullptr;
  decltype(&::g_error_free) g_error_free = nullptr;
  decltype(&::rsvg_handle_new_from_stream_sync) rsvg_handle_new_from_stream_sync = nullptr;
  decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) rsvg_handle_get_intrinsic_size_in_pixels = nullptr;
  decltype(&::rsvg_handle_get_intrinsic_dimensions) rsvg_handle_get_intrinsic_dimensions = nullptr;
  decltype(&::rsvg_handle_render_document) rsvg_handle_render_document = nullptr;
  decltype(&::cairo_image_surface_create) cairo_image_surface_create = nullptr;
  decltype(&::cairo_surface_status) cairo_surface_status = nullptr;
  decltype(&::cairo_surface_destroy) cairo_surface_destroy = nullptr;
  decltype(&::cairo_surface_flush) cairo_surface_flush = nullptr;
  decltype(&::cairo_image_surface_get_data) cairo_image_surface_get_data = nullptr;
  decltype(&::cairo_image_surface_get_stride) cairo_image_surface_get_stride = nullptr;
  decltype(&::cairo_create) cairo_create = nullptr;
  decltype(&::cairo_scale) cairo_scale = nullptr;
  decltype(&::cairo_destroy) cairo_destroy = nullptr;
  // Empty once loaded; else why not, as the renderer's failure.
  std::string failure;
};

// Returns the same table on each call. The first caller does the loading while threads arriving at
// the same time wait in call_once; a failed load is kept as well and not tried again.
const RsvgLibrary& rsvg_library() {
  static RsvgLibrary table;
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__SANITIZE_ADDRESS__)
    // The libraries stay loaded, and what their initializers allocate with them.
    __lsan::ScopedDisabler lives_with_the_process;
#endif
    // Both objects the lambda needs are static, so it captures nothing.
    RsvgLibrary& t = table;
    std::string& f = t.failure;
    constexpr const char* RSVG = "librsvg-2.so.2";
    constexpr const char* CAIRO = "libcairo.so.2";
    constexpr const char* FONTCONFIG = "libfontconfig.so.1";
    constexpr const char* GIO = "libgio-2.0.so.0";
    constexpr const char* GOBJECT = "libgobject-2.0.so.0";
    constexpr const char* GLIB = "libglib-2.0.so.0";
    // One failure string goes through all the opening and binding below, so callers have a single
    // thing to test.
    void* rsvg = platform::open_library_for_good(RSVG, f);
    void* cairo = platform::open_library_for_good(CAIRO, f);
    void* fontconfig = platform::open_library_for_good(FONTCONFIG, f);
    void* gio = platform::open_library_for_good(GIO, f);
    void* gobject = platform::open_library_for_good(GOBJECT, f);
    void* glib = platform::open_library_for_good(GLIB, f);
    // Each symbol is looked up in the library that defines it: GLib's functions are spread over
    // gio, gobject and glib. A function added to the table needs its line here too, or its pointer
    // stays null.
    platform::bind_library_symbol(fontconfig, FONTCONFIG, "FcInitLoadConfigAndFonts", t.fc_init_load_config_and_fonts, f);
    platform::bind_library_symbol(fontconfig, FONTCONFIG, "FcConfigParseAndLoadFromMemory", t.fc_config_parse_and_load_from_memory, f);
    platform::bind_library_symbol(fontconfig, FONTCONFIG, "FcConfigSetCurrent", t.fc_config_set_current, f);
    platform::bind_library_symbol(fontconfig, FONTCONFIG, "FcConfigDestroy", t.fc_config_destroy, f);
    platform::bind_library_symbol(gio, GIO, "g_memory_input_stream_new_from_data", t.g_memory_input_stream_new_from_data, f);
    platform::bind_library_symbol(gobject, GOBJECT, "g_object_unref", t.g_object_unref, f);
    platform::bind_library_symbol(glib, GLIB, "g_error_free", t.g_error_free, f);
    platform::bind_library_symbol(rsvg, RSVG, "rsvg_handle_new_from_stream_sync", t.rsvg_handle_new_from_stream_sync, f);
    platform::bind_library_symbol(rsvg, RSVG, "rsvg_handle_get_intrinsic_size_in_pixels", t.rsvg_handle_get_intrinsic_size_in_pixels, f);
    platform::bind_library_symbol(rsvg, RSVG, "rsvg_handle_get_intrinsic_dimensions", t.rsvg_handle_get_intrinsic_dimensions, f);
    platform::bind_library_symbol(rsvg, RSVG, "rsvg_handle_render_document", t.rsvg_handle_render_document, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_image_surface_create", t.cairo_image_surface_create, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_surface_status", t.cairo_surface_status, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_surface_destroy", t.cairo_surface_destroy, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_surface_flush", t.cairo_surface_flush, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_image_surface_get_data", t.cairo_image_surface_get_data, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_image_surface_get_stride", t.cairo_image_surface_get_stride, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_create", t.cairo_create, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_scale", t.cairo_scale, f);
    platform::bind_library_symbol(cairo, CAIRO, "cairo_destroy", t.cairo_destroy, f);
  });
  return table;
}

}  // namespace

// Owns one reference to the handle. Pass it on by shared_ptr, as parse does, and do not copy it:
// each copy's destructor would release the same reference.
struct Drawing {
  RsvgHandle* handle = nullptr;
  ~Drawing() {
    // A set handle came from the loaded library, so g_object_unref is bound here.
    if (handle != nullptr) rsvg_library().g_object_unref(handle);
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

// Runs its setup once per process and must come before the first text is laid out, which is why
// parse calls it before loading a drawing. Later calls return at once.
void system_fonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    const RsvgLibrary& r = rsvg_library();
    // Without the library there is nothing to set up; parse reports the failure to its caller.
    if (!r.failure.empty()) return;
#if defined(__SANITIZE_ADDRESS__)
    // The font configuration lives as long as the process, by design: a rendering thread that
    // was given up on may still use it while the process exits.
    __lsan::ScopedDisabler lives_with_the_process;
#endif
    // The system's font folders as fontconfig lists them, read once; fonts installed later are
    // not seen by this process.
    FcConfig* config = r.fc_init_load_config_and_fonts();
    // With no configuration loaded, the current one is left alone and the aliases are not added.
    if (config == nullptr) return;
    // The aliases are added to the system's configuration, not put in its place, and before it
    // becomes current. FcFalse keeps fontconfig from complaining about a parse error.
    r.fc_config_parse_and_load_from_memory(config, reinterpret_cast<const FcChar8*>(FAMILY_ALIASES), FcFalse);
    r.fc_config_set_current(config);
    // Making the configuration current gives fontconfig a reference of its own, so this releases
    // only the one held here.
    r.fc_config_destroy(config);
  });
}

std::expected<std::shared_ptr<Drawing>, std::string> parse(std::string_view bytes) {
  const RsvgLibrary& r = rsvg_library();
  if (!r.failure.empty()) return std::unexpected(r.failure);
  system_fonts();
  // The stream reads from bytes directly without copying them, and the null says that nobody frees
  // them. bytes must therefore stay valid until the stream is released below.
  GInputStream* stream = r.g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  GError* error = nullptr;
  // The first null is the base file: without one, relative references have nothing to resolve
  // against. The call returns after the whole document has been read, so the stream can be
  // released right after it.
  RsvgHandle* handle = r.rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  r.g_object_unref(stream);
  if (handle == nullptr) {
    // The message is copied into a string before the error that owns it is freed. Trailing line
    // ends and spaces are then cut, so that the text can stand inside a longer message.
    std::string description = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) r.g_error_free(error);
    while (!description.empty() && (description.back() == '\n' || description.back() == ' ')) description.pop_back();
    return std::unexpected(description);
  }
  auto drawing = std::make_shared<Drawing>();
  // From here the Drawing's destructor releases the handle.
  drawing->handle = handle;
  return drawing;
}

// Tries three sources in order: width and height in pixels, the view box, then a fixed canvas.
// Both sides returned are above zero, which rasterize needs because it divides by them.
std::pair<double, double> user_size(const Drawing& drawing) {
  const RsvgLibrary& r = rsvg_library();
  double width = 0;
  double height = 0;
  // This fails when the sides cannot be turned into pixels, as with percentages. A zero side is
  // also passed over in favour of the view box.
  if (r.rsvg_handle_get_intrinsic_size_in_pixels(drawing.handle, &width, &height) && width > 0 && height > 0)
    return {width, height};
  gboolean has_width = FALSE, has_height = FALSE, has_box = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle box{};
  r.rsvg_handle_get_intrinsic_dimensions(drawing.handle, &has_width, &w, &has_height, &h, &has_box, &box);
  // A drawing with only the view box "0 0 640 480" gets 640 × 480. The origin of the box does not
  // matter for the size.
  if (has_box && box.width > 0 && box.height > 0) return {box.width, box.height};
  // Neither a size nor a view box: the renderer's default canvas.
  return {100.0, 100.0};
}

std::optional<std::vector<std::uint8_t>> rasterize(const Drawing& drawing, std::uint32_t width, std::uint32_t height,
                                                   double user_width, double user_height) {
  // Cairo takes the sides as int; a larger value would turn negative in the casts below.
  if (width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  const RsvgLibrary& r = rsvg_library();
  cairo_surface_t* surface = r.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo returns an object even when it fails, with the reason in its status, so the status is
  // tested instead of a null pointer, and the failed surface is released the same way.
  if (r.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    r.cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = r.cairo_create(surface);
  // From here one unit is one user unit of the drawing: 300 pixels for 100 units scale by 3. The
  // two axes scale separately, so a size of other proportions stretches the coordinate system.
  r.cairo_scale(cr, width / user_width, height / user_height);
  // The viewport is in user units, since the scale above already maps them to pixels. Giving the
  // pixel size here would apply the scaling twice.
  const RsvgRectangle viewport{0, 0, user_width, user_height};
  GError* error = nullptr;
  r.rsvg_handle_render_document(drawing.handle, cr, &viewport, &error);
  // A rendering error is only freed; whatever was drawn before it is what the caller gets.
  if (error != nullptr) r.g_error_free(error);
  r.cairo_destroy(cr);
  // Cairo may still hold drawing back, so the surface has to be flushed before its memory is read
  // directly.
  r.cairo_surface_flush(surface);
  const unsigned char* data = r.cairo_image_surface_get_data(surface);
  const int stride = r.cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out;
  // When the surface has no pixel memory, the result is an empty vector, which is distinct from
  // the empty optional given for a surface that could not be made.
  if (data != nullptr) {
    // Widening width first makes the whole product a size_t; in 32 bits, 40,000 × 40,000 × 4 would
    // wrap round.
    out.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      // Rows are found by cairo's stride, which may be more than width × 4, while the output rows
      // are packed with no gap.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t{y} * stride);
      std::uint8_t* dst = out.data() + std::size_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        // A pixel is one 32-bit number in the machine's own byte order, alpha in the top byte.
        // Shifting the number instead of picking bytes gives the same channels on any machine.
        const std::uint32_t px = row[x];
        const unsigned a = px >> 24;
        unsigned rgb[3] = {px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF};
        // Cairo stores colours multiplied by alpha, and this divides it out again. Opaque pixels
        // need no change and skip the arithmetic.
        if (a != 255) {
          for (unsigned& c : rgb) {
            // The 0.5 rounds to nearest: 100 at alpha 128 is 199.2, plus 0.5 and cut gives 199.
            // Alpha 0 would divide by zero and carries no colour, so it becomes black.
            const double v = a == 0 ? 0.0 : c / (a / 255.0) + 0.5;
            // A colour above its alpha would come out over 255 and lose its high bits when stored
            // as a byte, so the value is clamped first.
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
  // The pixel memory belongs to the surface, so this has to come after the copy.
  r.cairo_surface_destroy(surface);
  return out;
}

}  // namespace quorvel::comparison::image_decode::svg
