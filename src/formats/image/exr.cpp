/*
 * Decodes an OpenEXR image held in memory into a Raster of 32-bit floats, with three channels, or
 * four when the file carries alpha. MemoryStream feeds the library from the caller's bytes and
 * notes when they run out. read_exr checks the size of the data window, reads half-float pixels
 * into a buffer and then widens them. Exceptions become failures there, and the stream's flag
 * tells truncated data from malformed data.
 */
#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfHeader.h>
#include <ImathBox.h>

#include <cstring>
#include <exception>

#include "formats/image/internal/raster.hpp"

// OpenEXR through its RGBA interface, from memory; its exceptions are caught here.

namespace quorvel::comparison::image_decode {

namespace {

// Holds a view and not a copy, so the caller's bytes must outlive it. at_ stays between 0 and the
// size, which keeps the subtraction in read from wrapping.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(std::span<const std::uint8_t> bytes) : Imf::IStream("image"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes_.size() - at_) {
      // Set before the throw, so read_exr still knows the cause whatever exception type reaches
      // its handlers.
      cut = true;
      throw std::runtime_error("unexpected end of file");
    }
    std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::uint64_t>(n);
    // False tells the library that the last byte has been taken.
    return at_ < bytes_.size();
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t pos) override { at_ = std::min<std::uint64_t>(pos, bytes_.size()); }
  bool cut = false;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
};

}  // namespace

RasterResult read_exr(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  // Declared outside the try block because the handlers read its cut flag.
  MemoryStream stream(file);
  // Passed to failure, so errors from the pixel stage are told apart from errors in the header.
  bool reading = false;
  try {
    Imf::RgbaInputFile input(stream, 1);
    const Imath::Box2i window = input.dataWindow();
    // Both corners are inclusive, so a window from -10 to 9 is 20 wide. 64 bits keep the
    // difference from overflowing.
    const std::int64_t w = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t h = std::int64_t{window.max.y} - window.min.y + 1;
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX)
      return std::unexpected(failure(FailureKind::decoding, "invalid data window", false));
    const auto width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(h);
    if (auto refusal = header_refusal(width, height)) return std::unexpected(*refusal);
    const bool alpha = (input.channels() & Imf::WRITE_A) != 0;
    // Halves are read at 8 bytes a pixel, then widened to floats.
    if (auto refusal = allocation_refusal(std::uint64_t{width} * height * (8 + (alpha ? 16 : 12))))
      return std::unexpected(*refusal);
    std::vector<Imf::Rgba> halves(std::size_t{width} * height);
    // The library addresses pixels from the data window's origin; the base is moved in integers,
    // as a far-off window would take a pointer outside any object.
    const std::uintptr_t origin = static_cast<std::uintptr_t>(
        (static_cast<std::int64_t>(window.min.x) + static_cast<std::int64_t>(window.min.y) * width) *
        static_cast<std::int64_t>(sizeof(Imf::Rgba)));
    // Pixel (x, y) is looked up at base + x + y * width. With a width of 10 and a window starting
    // at (2, 3), the base lies 32 pixels before the buffer, so (2, 3) lands on halves[0].
    input.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::uintptr_t>(halves.data()) - origin), 1, width);
    reading = true;
    input.readPixels(window.min.y, window.max.y);
    if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
    auto pixels = new_pixels(width, height, alpha ? 4 : 3, Sample::f32);
    if (!pixels) return std::unexpected(pixels.error());
    float* out = reinterpret_cast<float*>(pixels->bytes.data());
    const std::size_t channels = alpha ? 4 : 3;
    for (std::size_t i = 0; i < halves.size(); ++i) {
      out[i * channels] = halves[i].r;
      out[i * channels + 1] = halves[i].g;
      out[i * channels + 2] = halves[i].b;
      if (alpha) out[i * channels + 3] = halves[i].a;
    }
    Raster raster;
    raster.pixels = std::move(*pixels);
    raster.stored = alpha ? Stored{Layout::rgba_float, 128} : Stored{Layout::rgb_float, 96};
    return raster;
  } catch (const std::bad_alloc&) {
    return std::unexpected(failure(FailureKind::limit, "out of memory", reading));
  } catch (const std::exception& error) {
    if (stream.cut) return std::unexpected(failure(FailureKind::truncated, error.what(), reading));
    return std::unexpected(failure(FailureKind::decoding, error.what(), reading));
  } catch (...) {
    return std::unexpected(failure(FailureKind::decoding, "invalid OpenEXR data", reading));
  }
}

}  // namespace quorvel::comparison::image_decode
