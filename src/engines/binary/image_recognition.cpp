/*
 * Decides whether a path names an image, from its extension first and from the file's first bytes
 * only when the extension is not in the list. A listed extension settles the answer without
 * touching the disk, so the file need not exist. Otherwise read_head fills a buffer and
 * is_image_content asks the decoder's format detection about it; a file that cannot be opened
 * yields no bytes.
 */
#include "engines/binary/image_recognition.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "formats/image/format.hpp"
#include "detection/recognition/file_name.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::binary {

namespace {

// Entries are lower-case and without the dot, as path_extension returns them. The array size must
// match their number: a larger one would leave empty views at the end, which a path without an
// extension would match.
constexpr std::array<std::string_view, 52> IMAGE_EXTENSIONS{
    "jpeg", "webp", "tiff", "heic", "heif", "avif", "svgz", "png", "jpg", "gif", "bmp", "tif", "ico",
    "hif",  "tga",  "qoi",  "pnm",  "ppm",  "pgm",  "pbm",  "pam", "exr", "hdr", "svg", "psd", "psb",
    "3fr",  "arw",  "cr2",  "cr3",  "crw",  "dcr",  "dng",  "erf", "fff", "iiq", "kdc", "mef", "mos",
    "mrw",  "nef",  "nrw",  "orf",  "pef",  "raf",  "raw",  "rw2", "rwl", "sr2", "srf", "srw", "x3f"};

// The bytes given to content recognition, as one read buffer holds them.
constexpr std::size_t RECOGNITION_BUFFER = 8192;

// Reads the first bytes of a plain file without waiting on pipes or devices.
std::size_t read_head(std::string_view path, std::array<unsigned char, RECOGNITION_BUFFER>& buffer) {
  const std::string name(path);
  // Without O_NONBLOCK, opening a pipe that has no writer would block here, before its type can be
  // checked.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t filled = 0;
  struct stat status {};
  // The type is asked of the open descriptor, not of the path, so it belongs to the very file that
  // is read.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    while (filled < buffer.size()) {
      // A read may return fewer bytes than asked for, so it repeats until the buffer is full or
      // the file ends. After an error, the bytes read so far are kept.
      const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return filled;
}

}  // namespace

std::string path_extension(std::string_view path) {
  const std::filesystem::path whole(path);
  const auto name = detection::file_name(whole);
  const auto extension = name ? detection::extension_of(*name) : std::nullopt;
  if (!extension) return {};
  std::string lowered;
  lowered.reserve(extension->size());
  for (std::size_t i = 0; i < extension->size();) {
    // next_code_point moves `i` on, which is why the loop header has no step.
    const auto code_point = static_cast<UChar32>(encodings::next_code_point(*extension, i));
    encodings::append_utf8(lowered, static_cast<char32_t>(u_tolower(code_point)));
  }
  return lowered;
}

bool is_image_content(std::span<const unsigned char> head) noexcept {
  // The decoder's own format guess: what it reads by signature is an image.
  return image_decode::format_from_content(head).has_value();
}

bool looks_like_image(std::string_view path) {
  const std::string extension = path_extension(path);
  if (std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) != IMAGE_EXTENSIONS.end()) return true;
  std::array<unsigned char, RECOGNITION_BUFFER> buffer{};
  const std::size_t filled = read_head(path, buffer);
  // Only the filled part is passed on, so the zeros behind a short file are not taken for content.
  return is_image_content(std::span<const unsigned char>(buffer.data(), filled));
}

}  // namespace quorvel::comparison::binary
