/*
 * Turns an image file into pixels, or into a reason why it cannot. `decode` opens the path, reads
 * up to 512 bytes and uses them with the extension to choose a way: SVG goes to its renderer, a
 * bitmap shorter than its header says is refused, and the rest goes to `decode_raster`. Only a
 * raster result is then passed to `fit_for_comparison`.
 */
#include "formats/image/decode.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>

#include "formats/image/decoded/pixels.hpp"
#include "formats/image/svg/render.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::comparison::image_decode {

namespace {

constexpr std::size_t HEAD_BYTES = 512;

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool head_says_svg(std::span<const unsigned char> head) {
  const std::string text = encodings::lossy_utf8(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty() && is_space(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  if (rest.starts_with("<svg")) return true;
  // After an XML declaration the root may follow comments or a doctype, so "<svg" is looked for in
  // the rest of the head.
  return rest.starts_with("<?xml") && rest.substr(5).find("<svg") != std::string_view::npos;
}

std::uint64_t read_u32(std::span<const unsigned char> h, std::size_t at) {
  return std::uint64_t{h[at]} | std::uint64_t{h[at + 1]} << 8 | std::uint64_t{h[at + 2]} << 16 | std::uint64_t{h[at + 3]} << 24;
}

// An uncompressed bitmap whose header promises more rows than the file holds.
bool bitmap_cut_short(std::span<const unsigned char> head, const file_io::File& file) {
  // The last field read below ends at byte 33, so 34 bytes are needed.
  if (head.size() < 34 || head[0] != 'B' || head[1] != 'M') return false;
  if (read_u32(head, 14) < 40 || read_u32(head, 30) != 0) return false;
  const auto size = file.size();
  if (!size) return false;
  const std::uint64_t offset = read_u32(head, 10);
  const auto width = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_u32(head, 18)));
  const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_u32(head, 22)));
  const std::uint64_t bits = std::uint64_t{head[28]} | std::uint64_t{head[29]} << 8;
  // Widened before the sign is changed, since the lowest 32-bit value has no positive counterpart.
  // A negative height is valid and means rows stored from the top.
  const std::uint64_t abs_width = width < 0 ? -static_cast<std::int64_t>(width) : width;
  const std::uint64_t abs_height = height < 0 ? -static_cast<std::int64_t>(height) : height;
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 8 is 12, already a
  // multiple of four, so a row takes 12 bytes and not 9.
  const std::uint64_t row = (abs_width * bits + 31) / 8 / 4 * 4;
  std::uint64_t rows = 0;
  std::uint64_t needed = 0;
  // A size that does not fit in 64 bits settles nothing here, and the file goes on to the decoder.
  if (__builtin_mul_overflow(abs_height, row, &rows) || __builtin_add_overflow(offset, rows, &needed)) return false;
  return *size < needed;
}

}  // namespace

std::string path_extension(const std::filesystem::path& path) {
  const auto name = file_io::last_component(path);
  if (!name) return {};
  // "a.PNG" gives "png", while a name whose only dot is its first character, such as ".svg", has
  // no extension.
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name->substr(dot + 1);
  if (encodings::valid_utf8_prefix(extension) != extension.size()) return {};
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

DecodeResult decode(const std::filesystem::path& path, std::uint32_t frame, const std::function<bool()>& cancel,
                    const HeldFile& whole_file) {
  const std::string extension = path_extension(path);
  // Without O_NONBLOCK, opening a pipe that has no writer would wait for one. fstat then looks at
  // the opened file itself and turns away what is not a regular file.
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  struct stat status {};
  if (!file || ::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::unexpected(DecodeFailure::because("the image could not be opened"));
  std::array<char, HEAD_BYTES> buffer{};
  const auto filled = file->read_up_to(buffer);
  if (!filled) return std::unexpected(DecodeFailure::because("the image could not be opened"));
  if (*filled == 0) return std::unexpected(DecodeFailure::because("the file is empty, so it holds no image"));
  const std::span<const unsigned char> head(reinterpret_cast<const unsigned char*>(buffer.data()), *filled);
  if (extension == "svg" || extension == "svgz" || head_says_svg(head)) return svg::render(path, cancel);
  if (bitmap_cut_short(head, *file))
    return std::unexpected(DecodeFailure::because("the file ends before its image data does, so it could not be decoded"));
  // `head` views `buffer`, not the file, so the file can be let go before the decoder runs.
  file = {};
  auto decoded = decode_raster(path, extension, head, frame, cancel, whole_file);
  if (decoded) fit_for_comparison(*decoded);
  return decoded;
}

}  // namespace quorvel::comparison::image_decode
