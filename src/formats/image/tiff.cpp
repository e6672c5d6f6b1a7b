#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform/shared_library.hpp"
#include "formats/image/decoded/limits.hpp"
#include "formats/image/decoded/pixels.hpp"
#include "formats/image/internal/raster.hpp"

// TIFF through libtiff, from memory, with its allocation limit and a per-file error handler (the
// process-wide handler would be shared by the two sides decoded at once).

namespace quorvel::comparison::image_decode {

namespace {

// libtiff is opened on the first TIFF file, not at start: it and the codecs it brings would cost
// every command otherwise. The headers still give the types, so each pointer keeps the library's
// own signature.
struct TiffLibrary {
  decltype(&::TIFFClientOpenExt) TIFFClientOpenExt = nullptr;
  decltype(&::TIFFClose) TIFFClose = nullptr;
  decltype(&::TIFFGetField) TIFFGetField = nullptr;
  decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted = nullptr;
  decltype(&::TIFFGetStrileByteCount) TIFFGetStrileByteCount = nullptr;
  decltype(&::TIFFGetStrileOffset) TIFFGetStrileOffset = nullptr;
  decltype(&::TIFFIsTiled) TIFFIsTiled = nullptr;
  decltype(&::TIFFNumberOfStrips) TIFFNumberOfStrips = nullptr;
  decltype(&::TIFFNumberOfTiles) TIFFNumberOfTiles = nullptr;
  decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
  decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
  decltype(&::TIFFRGBAImageBegin) TIFFRGBAImageBegin = nullptr;
  decltype(&::TIFFRGBAImageEnd) TIFFRGBAImageEnd = nullptr;
  decltype(&::TIFFRGBAImageGet) TIFFRGBAImageGet = nullptr;
  decltype(&::TIFFRGBAImageOK) TIFFRGBAImageOK = nullptr;
  decltype(&::TIFFSetField) TIFFSetField = nullptr;
  // Empty once loaded; else why not, as the decoding's failure.
  std::string failure;
};

const TiffLibrary& libtiff() {
  return platform::library_table<TiffLibrary>("libtiff.so.6", [](const auto& bind, TiffLibrary& t) {
    bind("TIFFClientOpenExt", t.TIFFClientOpenExt);
    bind("TIFFClose", t.TIFFClose);
    bind("TIFFGetField", t.TIFFGetField);
    bind("TIFFGetFieldDefaulted", t.TIFFGetFieldDefaulted);
    bind("TIFFGetStrileByteCount", t.TIFFGetStrileByteCount);
    bind("TIFFGetStrileOffset", t.TIFFGetStrileOffset);
    bind("TIFFIsTiled", t.TIFFIsTiled);
    bind("TIFFNumberOfStrips", t.TIFFNumberOfStrips);
    bind("TIFFNumberOfTiles", t.TIFFNumberOfTiles);
    bind("TIFFOpenOptionsAlloc", t.TIFFOpenOptionsAlloc);
    bind("TIFFOpenOptionsFree", t.TIFFOpenOptionsFree);
    bind("TIFFOpenOptionsSetErrorHandlerExtR", t.TIFFOpenOptionsSetErrorHandlerExtR);
    bind("TIFFOpenOptionsSetMaxSingleMemAlloc", t.TIFFOpenOptionsSetMaxSingleMemAlloc);
    bind("TIFFOpenOptionsSetWarningHandlerExtR", t.TIFFOpenOptionsSetWarningHandlerExtR);
    bind("TIFFRGBAImageBegin", t.TIFFRGBAImageBegin);
    bind("TIFFRGBAImageEnd", t.TIFFRGBAImageEnd);
    bind("TIFFRGBAImageGet", t.TIFFRGBAImageGet);
    bind("TIFFRGBAImageOK", t.TIFFRGBAImageOK);
    bind("TIFFSetField", t.TIFFSetField);
  });
}

struct TiffMemory {
  std::span<const std::uint8_t> bytes;
  toff_t at = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (size <= 0 || m->at >= m->bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m->bytes.size() - m->at);
  std::memcpy(out, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t write_memory(thandle_t, void*, tmsize_t) { return -1; }
toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = m->at;
  if (whence == SEEK_END) base = m->bytes.size();
  m->at = base + offset;
  return m->at;
}
int close_memory(thandle_t) { return 0; }
toff_t size_memory(thandle_t handle) { return static_cast<TiffMemory*>(handle)->bytes.size(); }
int map_memory(thandle_t, void**, toff_t*) { return 0; }
void unmap_memory(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* m = static_cast<TiffMemory*>(user);
  if (m->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    m->error = text;
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff {
  TIFF* tiff = nullptr;
  TIFFOpenOptions* options = nullptr;
  ~Tiff() {
    const TiffLibrary& l = libtiff();
    if (tiff != nullptr) l.TIFFClose(tiff);
    if (options != nullptr) l.TIFFOpenOptionsFree(options);
  }
};

// Whether a strip or tile of the first directory lies past the end of the file.
bool data_cut_short(TIFF* tiff, std::uint64_t size) {
  const TiffLibrary& l = libtiff();
  const bool tiled = l.TIFFIsTiled(tiff) != 0;
  const std::uint32_t count = tiled ? l.TIFFNumberOfTiles(tiff) : l.TIFFNumberOfStrips(tiff);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t offset = tiled ? l.TIFFGetStrileOffset(tiff, i) : l.TIFFGetStrileOffset(tiff, i);
    const std::uint64_t bytes = l.TIFFGetStrileByteCount(tiff, i);
    if (offset > size || bytes > size - offset) return true;
  }
  return false;
}

Stored tiff_stored(TIFF* tiff) {
  const TiffLibrary& l = libtiff();
  std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_RGB, format = SAMPLEFORMAT_UINT;
  l.TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  l.TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  l.TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  l.TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const auto bpp = static_cast<std::uint16_t>(bits * samples);
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: return {samples >= 2 ? Layout::grey_alpha : Layout::grey, static_cast<std::uint16_t>(bits * std::min<std::uint16_t>(samples, 2))};
    case PHOTOMETRIC_PALETTE: return {Layout::indexed, bits};
    case PHOTOMETRIC_SEPARATED: return {Layout::cmyk, static_cast<std::uint16_t>(bits * 4)};
    default:
      if (format == SAMPLEFORMAT_IEEEFP) return {samples >= 4 ? Layout::rgba_float : Layout::rgb_float, static_cast<std::uint16_t>(32 * std::min<std::uint16_t>(samples, 4))};
      return {samples >= 4 ? Layout::rgba : Layout::rgb, static_cast<std::uint16_t>(bits * std::min<std::uint16_t>(std::max<std::uint16_t>(samples, 3), 4))};
  }
  (void)bpp;
}

}  // namespace

RasterResult read_tiff(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  const TiffLibrary& l = libtiff();
  // The loader's reason as it is: no other decoder reads TIFF, so nothing falls back.
  if (!l.failure.empty()) return std::unexpected(DecoderError{FailureKind::decoding, l.failure, false, l.failure});
  TiffMemory memory{file, 0, {}};
  Tiff t;
  t.options = l.TIFFOpenOptionsAlloc();
  if (t.options == nullptr) return std::unexpected(failure(FailureKind::limit, "out of memory", false));
  l.TIFFOpenOptionsSetMaxSingleMemAlloc(t.options, static_cast<tmsize_t>(ALLOCATION_LIMIT));
  l.TIFFOpenOptionsSetErrorHandlerExtR(t.options, tiff_error, &memory);
  l.TIFFOpenOptionsSetWarningHandlerExtR(t.options, on_warning, &memory);
  t.tiff = l.TIFFClientOpenExt("image", "rm", &memory, tiff_read, write_memory, seek_memory, close_memory, size_memory,
                             map_memory, unmap_memory, t.options);
  if (t.tiff == nullptr) {
    if (memory.at >= file.size() && file.size() < 16) return std::unexpected(failure(FailureKind::truncated, memory.error, false));
    return std::unexpected(failure(FailureKind::decoding, memory.error.empty() ? "invalid TIFF" : memory.error, false));
  }
  std::uint32_t width = 0, height = 0;
  l.TIFFGetField(t.tiff, TIFFTAG_IMAGEWIDTH, &width);
  l.TIFFGetField(t.tiff, TIFFTAG_IMAGELENGTH, &height);
  if (auto refusal = header_refusal(width, height)) return std::unexpected(*refusal);
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  l.TIFFGetFieldDefaulted(t.tiff, TIFFTAG_ORIENTATION, &orientation);
  Raster raster;
  raster.stored = tiff_stored(t.tiff);
  std::uint32_t profile_size = 0;
  void* profile = nullptr;
  if (l.TIFFGetField(t.tiff, TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile != nullptr)
    raster.icc_profile = std::vector<std::uint8_t>(static_cast<std::uint8_t*>(profile), static_cast<std::uint8_t*>(profile) + profile_size);
  // libtiff's RGBA road multiplies unassociated alpha into the colours and hands associated
  // alpha over as stored, premultiplied: told that the alpha is associated, it copies unassociated
  // samples as they are, and associated ones are divided out afterwards, so that the pixels come
  // out straight as the file declares them.
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  std::uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;
  if (l.TIFFGetField(t.tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra != nullptr)
    alpha = extra[0];
  if (alpha == EXTRASAMPLE_UNASSALPHA) {
    std::vector<std::uint16_t> as_stored(extra, extra + extra_count);
    as_stored[0] = EXTRASAMPLE_ASSOCALPHA;
    l.TIFFSetField(t.tiff, TIFFTAG_EXTRASAMPLES, extra_count, as_stored.data());
  }
  char message[1024] = {};
  if (!l.TIFFRGBAImageOK(t.tiff, message))
    return std::unexpected(failure(FailureKind::unsupported, message, false));
  auto pixels = new_pixels(width, height, 4, Sample::u8);
  if (!pixels) return std::unexpected(pixels.error());
  TIFFRGBAImage image{};
  if (!l.TIFFRGBAImageBegin(&image, t.tiff, 0, message))
    return std::unexpected(failure(FailureKind::unsupported, message, false));
  // Rows as stored: the orientation is applied afterwards, turns included.
  image.req_orientation = orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
  const int ok = l.TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(pixels->bytes.data()), width, height);
  l.TIFFRGBAImageEnd(&image);
  if (!ok) {
    if (data_cut_short(t.tiff, file.size())) return std::unexpected(failure(FailureKind::truncated, memory.error));
    return std::unexpected(failure(FailureKind::decoding, memory.error.empty() ? "invalid TIFF data" : memory.error));
  }
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  if (alpha == EXTRASAMPLE_ASSOCALPHA) unpremultiply(pixels->bytes);
  // libtiff packs each pixel as ABGR in a 32-bit word: R, G, B, A in memory on little-endian
  // machines, which these are.
  raster.pixels = std::move(*pixels);
  raster.orientation = orientation >= 1 && orientation <= 8 ? static_cast<std::uint8_t>(orientation) : std::uint8_t{1};
  return raster;
}

}  // namespace quorvel::comparison::image_decode
