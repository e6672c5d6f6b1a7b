#include "base/platform/image_io/image_source.hpp"

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "base/platform/shared_library.hpp"

namespace quorvel::platform::image_io {

namespace {

constexpr std::array<const char*, 26> RAW_EXTENSIONS{"3fr", "arw", "cr2", "cr3", "crw", "dcr", "dng", "erf", "fff",
                                                     "iiq", "kdc", "mef", "mos", "mrw", "nef", "nrw", "orf", "pef",
                                                     "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f"};
// Pixels are never made past this many bytes, as the decoders' allocation limit.
constexpr std::uint64_t MOST_PIXEL_BYTES = 512ULL * 1024 * 1024;

std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// The HEIF decoder is opened on the first HEIF file, not at start: it and its codecs (whose
// initializers run at load) would cost every command otherwise. The headers still give the
// types, so each pointer keeps the library's own signature.
struct HeifLibrary {
  decltype(&::heif_check_filetype) heif_check_filetype = nullptr;
  decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
  decltype(&::heif_context_free) heif_context_free = nullptr;
  decltype(&::heif_context_get_number_of_top_level_images) heif_context_get_number_of_top_level_images = nullptr;
  decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle = nullptr;
  decltype(&::heif_context_read_from_file) heif_context_read_from_file = nullptr;
  decltype(&::heif_decode_image) heif_decode_image = nullptr;
  decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
  decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
  decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
  decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
  decltype(&::heif_image_handle_get_luma_bits_per_pixel) heif_image_handle_get_luma_bits_per_pixel = nullptr;
  decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
  decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
  decltype(&::heif_image_release) heif_image_release = nullptr;
  // Empty once loaded; else why not.
  std::string failure;
};

const HeifLibrary& heif() {
  return library_table<HeifLibrary>("libheif.so.1", [](const auto& bind, HeifLibrary& t) {
    bind("heif_check_filetype", t.heif_check_filetype);
    bind("heif_context_alloc", t.heif_context_alloc);
    bind("heif_context_free", t.heif_context_free);
    bind("heif_context_get_number_of_top_level_images", t.heif_context_get_number_of_top_level_images);
    bind("heif_context_get_primary_image_handle", t.heif_context_get_primary_image_handle);
    bind("heif_context_read_from_file", t.heif_context_read_from_file);
    bind("heif_decode_image", t.heif_decode_image);
    bind("heif_image_get_height", t.heif_image_get_height);
    bind("heif_image_get_plane_readonly", t.heif_image_get_plane_readonly);
    bind("heif_image_get_width", t.heif_image_get_width);
    bind("heif_image_handle_get_height", t.heif_image_handle_get_height);
    bind("heif_image_handle_get_luma_bits_per_pixel", t.heif_image_handle_get_luma_bits_per_pixel);
    bind("heif_image_handle_get_width", t.heif_image_handle_get_width);
    bind("heif_image_handle_release", t.heif_image_handle_release);
    bind("heif_image_release", t.heif_image_release);
  });
}

// Whether the decoder could be opened; when not, HEIF files are not recognised and so fail to
// open as any unreadable image does.
bool heif_available() { return heif().failure.empty(); }

class HeifSource final : public ImageSource {
 public:
  HeifSource(heif_context* context, heif_image_handle* handle) : context_(context), handle_(handle) {}
  ~HeifSource() override {
    heif().heif_image_handle_release(handle_);
    heif().heif_context_free(context_);
  }

  std::size_t count() const override { return static_cast<std::size_t>(heif().heif_context_get_number_of_top_level_images(context_)); }

  std::optional<Properties> properties() override {
    Properties p;
    // The handle's size is the displayed one: libheif applies the file's rotations and mirrors.
    p.pixel_width = heif().heif_image_handle_get_width(handle_);
    p.pixel_height = heif().heif_image_handle_get_height(handle_);
    p.orientation = 1;
    const int bits = heif().heif_image_handle_get_luma_bits_per_pixel(handle_);
    if (bits > 0) p.depth = bits;
    p.color_model = "RGB";
    return p;
  }

  std::optional<Pixels> decode() override {
    const auto width = static_cast<std::uint64_t>(heif().heif_image_handle_get_width(handle_));
    const auto height = static_cast<std::uint64_t>(heif().heif_image_handle_get_height(handle_));
    if (width * height * 4 > MOST_PIXEL_BYTES) return std::nullopt;
    heif_image* image = nullptr;
    const heif_error error =
        heif().heif_decode_image(handle_, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok || image == nullptr) return std::nullopt;
    int stride = 0;
    const std::uint8_t* plane = heif().heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = heif().heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif().heif_image_get_height(image, heif_channel_interleaved);
    std::optional<Pixels> out;
    if (plane != nullptr && w > 0 && h > 0 && stride >= w * 4) {
      out = Pixels{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
      out->rgba.resize(std::size_t(w) * h * 4);
      for (int y = 0; y < h; ++y)
        std::memcpy(out->rgba.data() + std::size_t(y) * w * 4, plane + std::size_t(y) * stride, std::size_t(w) * 4);
    }
    heif().heif_image_release(image);
    return out;
  }

 private:
  heif_context* context_;
  heif_image_handle* handle_;
};

// libraw is opened on the first camera raw file, not at start, for the same reason: it and the
// colour-management and OpenMP runtimes it brings would cost every command otherwise.
struct RawLibrary {
  decltype(&::libraw_close) libraw_close = nullptr;
  decltype(&::libraw_dcraw_clear_mem) libraw_dcraw_clear_mem = nullptr;
  decltype(&::libraw_dcraw_make_mem_image) libraw_dcraw_make_mem_image = nullptr;
  decltype(&::libraw_dcraw_process) libraw_dcraw_process = nullptr;
  decltype(&::libraw_init) libraw_init = nullptr;
  decltype(&::libraw_open_file) libraw_open_file = nullptr;
  decltype(&::libraw_set_dataerror_handler) libraw_set_dataerror_handler = nullptr;
  decltype(&::libraw_set_memerror_handler) libraw_set_memerror_handler = nullptr;
  decltype(&::libraw_unpack) libraw_unpack = nullptr;
  // Empty once loaded; else why not.
  std::string failure;
};

const RawLibrary& raw_library() {
  return library_table<RawLibrary>("libraw_r.so.20", [](const auto& bind, RawLibrary& t) {
    bind("libraw_close", t.libraw_close);
    bind("libraw_dcraw_clear_mem", t.libraw_dcraw_clear_mem);
    bind("libraw_dcraw_make_mem_image", t.libraw_dcraw_make_mem_image);
    bind("libraw_dcraw_process", t.libraw_dcraw_process);
    bind("libraw_init", t.libraw_init);
    bind("libraw_open_file", t.libraw_open_file);
    bind("libraw_set_dataerror_handler", t.libraw_set_dataerror_handler);
    bind("libraw_set_memerror_handler", t.libraw_set_memerror_handler);
    bind("libraw_unpack", t.libraw_unpack);
  });
}

class RawSource final : public ImageSource {
 public:
  explicit RawSource(libraw_data_t* raw) : raw_(raw) {}
  ~RawSource() override { raw_library().libraw_close(raw_); }

  std::size_t count() const override { return 1; }

  std::optional<Properties> properties() override {
    Properties p;
    // Sizes are as stored; the orientation says how to turn them, as the platform reports it.
    const std::int64_t w = raw_->sizes.iwidth != 0 ? raw_->sizes.iwidth : raw_->sizes.width;
    const std::int64_t h = raw_->sizes.iheight != 0 ? raw_->sizes.iheight : raw_->sizes.height;
    p.pixel_width = w;
    p.pixel_height = h;
    switch (raw_->sizes.flip) {
      case 3: p.orientation = 3; break;
      case 5: p.orientation = 8; break;
      case 6: p.orientation = 6; break;
      default: p.orientation = 1; break;
    }
    p.depth = 16;
    p.color_model = "RGB";
    return p;
  }

  std::optional<Pixels> decode() override {
    const std::uint64_t area = std::uint64_t{raw_->sizes.raw_width} * raw_->sizes.raw_height;
    if (area * 8 > MOST_PIXEL_BYTES) return std::nullopt;
    if (raw_library().libraw_unpack(raw_) != LIBRAW_SUCCESS) return std::nullopt;
    if (raw_library().libraw_dcraw_process(raw_) != LIBRAW_SUCCESS) return std::nullopt;
    int error = 0;
    libraw_processed_image_t* image = raw_library().libraw_dcraw_make_mem_image(raw_, &error);
    if (image == nullptr) return std::nullopt;
    std::optional<Pixels> out;
    if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && (image->colors == 3 || image->colors == 1)) {
      out = Pixels{image->width, image->height, {}};
      const std::size_t count = std::size_t{image->width} * image->height;
      if (image->data_size >= count * image->colors) {
        out->rgba.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint8_t* px = image->data + i * image->colors;
          out->rgba[i * 4] = px[0];
          out->rgba[i * 4 + 1] = px[image->colors == 3 ? 1 : 0];
          out->rgba[i * 4 + 2] = px[image->colors == 3 ? 2 : 0];
          out->rgba[i * 4 + 3] = 255;
        }
      } else {
        out.reset();
      }
    }
    raw_library().libraw_dcraw_clear_mem(image);
    // The pixels come as stored; the caller applies the orientation, so undo nothing here.
    return out;
  }

 private:
  libraw_data_t* raw_;
};

std::unique_ptr<ImageSource> open_heif(const std::filesystem::path& path) {
  if (!heif_available()) return nullptr;
  heif_context* context = heif().heif_context_alloc();
  if (context == nullptr) return nullptr;
  heif_error error = heif().heif_context_read_from_file(context, path.c_str(), nullptr);
  heif_image_handle* handle = nullptr;
  if (error.code == heif_error_Ok) error = heif().heif_context_get_primary_image_handle(context, &handle);
  if (error.code != heif_error_Ok || handle == nullptr) {
    heif().heif_context_free(context);
    return nullptr;
  }
  return std::make_unique<HeifSource>(context, handle);
}

// The library's own handlers print to standard error; its failures reach the caller as return
// codes, which say all there is to say.
void quiet_memory_error(void*, const char*, const char*) {}
void quiet_data_error(void*, const char*, const int) {}

std::unique_ptr<ImageSource> open_raw(const std::filesystem::path& path) {
  // Like a HEIF file without its decoder, a raw file without libraw fails to open as any
  // unreadable image does.
  if (!raw_library().failure.empty()) return nullptr;
  libraw_data_t* raw = raw_library().libraw_init(0);
  if (raw == nullptr) return nullptr;
  raw_library().libraw_set_memerror_handler(raw, quiet_memory_error, nullptr);
  raw_library().libraw_set_dataerror_handler(raw, quiet_data_error, nullptr);
  // Not turned: the orientation is applied by the caller, as the platform's flip would be.
  raw->params.user_flip = 0;
  raw->params.output_bps = 8;
  raw->params.max_raw_memory_mb = static_cast<unsigned>(MOST_PIXEL_BYTES / (1024 * 1024));
  if (raw_library().libraw_open_file(raw, path.c_str()) != LIBRAW_SUCCESS) {
    raw_library().libraw_close(raw);
    return nullptr;
  }
  return std::make_unique<RawSource>(raw);
}

}  // namespace

std::unique_ptr<ImageSource> ImageSource::open(const std::filesystem::path& path) {
  std::array<std::uint8_t, 32> head{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = in.gcount();
    if (got >= 12 && heif_available() && heif().heif_check_filetype(head.data(), static_cast<int>(got)) != heif_filetype_no) {
      if (auto source = open_heif(path)) return source;
    }
  }
  const std::string extension = lower_extension(path);
  if (std::find_if(RAW_EXTENSIONS.begin(), RAW_EXTENSIONS.end(), [&](const char* e) { return extension == e; }) !=
      RAW_EXTENSIONS.end())
    return open_raw(path);
  return nullptr;
}

}  // namespace quorvel::platform::image_io
