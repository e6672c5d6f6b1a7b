/*
 * Turns RGBA pixels in memory into a PNG data URL without touching a file. The size check comes
 * first, then libpng runs against a Writer shared with its callbacks, which gathers the encoded
 * bytes or the error text. The caller of the libpng run owns that Writer and the row table, so
 * both outlive a jump out of libpng. The gathered bytes are then put into Base64 behind the URL
 * prefix.
 */
#include "engines/binary/previews.hpp"

#include <png.h>

#include <vector>

#include <fmt/format.h>

namespace quorvel::comparison::binary {

namespace {

constexpr auto NOT_ENCODED = "the comparison preview could not be encoded ({})";

struct Writer {
  std::vector<std::uint8_t> bytes;
  std::string failure;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
  writer->bytes.insert(writer->bytes.end(), data, data + length);
}

void flush(png_structp) {}

// libpng requires that an error handler does not return, so this one stores the message first and
// then jumps to the setjmp point in write_png.
void on_error(png_structp png, png_const_charp message) {
  auto* writer = static_cast<Writer*>(png_get_error_ptr(png));
  writer->failure = message != nullptr ? message : "unknown failure";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Kept apart from encode_png so that no C++ object with a destructor lives across setjmp.
bool write_png(Writer& writer, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
  if (png == nullptr) {
    writer.failure = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    writer.failure = "out of memory";
    return false;
  }
  // An error in the libpng calls below comes back here with a nonzero value. Both structs are
  // freed, and on_error has already filled writer.failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, write_bytes, flush);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Rows lie back to back at 4 bytes per pixel: with width 10, row 3 starts at byte 120.
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(pixels + std::size_t{y} * width * 4);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives two characters and two '=', two bytes give three and one: a lone 0x4D
  // becomes "TQ==".
  if (rest != 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                   std::uint32_t height) {
  // A longer buffer is accepted, and what follows the last row is ignored.
  if (pixels.size() < std::size_t{width} * height * 4)
    return std::unexpected(fmt::format(NOT_ENCODED, "the pixels are fewer than the size needs"));
  Writer writer;
  std::vector<png_bytep> rows(height);
  if (!write_png(writer, pixels.data(), width, height, rows))
    return std::unexpected(fmt::format(NOT_ENCODED, writer.failure));
  return std::string(PNG_DATA_URL_PREFIX) + base64(writer.bytes);
}

}  // namespace quorvel::comparison::binary
