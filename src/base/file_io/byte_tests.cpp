/*
 * Sorts files by their bytes: fixed signatures at or near the start tell programs and images, and
 * looks_binary separates binary data from text. That test calls the Unicode detector only when a
 * NUL byte or a byte-order mark leaves the matter open.
 */
#include "base/file_io/byte_tests.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvel::sources {

namespace {

using namespace std::string_view_literals;

constexpr std::array program_signatures = {"\x7F\x45\x4C\x46"sv, "\xFE\xED\xFA\xCE"sv, "\xFE\xED\xFA\xCF"sv,
                                           "\xCE\xFA\xED\xFE"sv, "\xCF\xFA\xED\xFE"sv, "\xCA\xFE\xBA\xBE"sv};

// The sv suffix keeps the NUL bytes inside a signature. Without it the ICO entry would be an empty
// string, which every input starts with.
constexpr std::array image_signatures = {
    "\x89PNG\r\n\x1A\n"sv,  // PNG
    "\xFF\xD8\xFF"sv,       // JPEG
    "GIF87a"sv,   "GIF89a"sv,
    "II*\0"sv,    "MM\0*"sv,  // TIFF
    "BM"sv,                   // BMP
    "\0\0\1\0"sv,             // ICO
    "#?RADIANCE"sv, "#?RGBE"sv,
    "\x76\x2F\x31\x01"sv,  // OpenEXR
    "qoif"sv,     "farbfeld"sv, "DDS "sv,
};

}  // namespace

std::optional<encodings::TextEncoding> unicode_mark(std::string_view bytes) {
  // The four-byte mark must be tried before UTF-16LE, whose mark FF FE is also its first half.
  if (bytes.starts_with("\xFF\xFE\0\0"sv)) return encodings::TextEncoding::from_name("UTF-32LE");
  if (bytes.starts_with("\0\0\xFE\xFF"sv)) return encodings::TextEncoding::from_name("UTF-32BE");
  if (bytes.starts_with("\xFF\xFE"sv)) return encodings::TextEncoding::from_name("UTF-16LE");
  if (bytes.starts_with("\xFE\xFF"sv)) return encodings::TextEncoding::from_name("UTF-16BE");
  return std::nullopt;
}

bool has_nul_byte(std::string_view bytes) noexcept { return std::memchr(bytes.data(), 0, bytes.size()) != nullptr; }

bool looks_binary(std::string_view bytes, bool whole) {
  if (!has_nul_byte(bytes) && !starts_with_unicode_mark(bytes)) return false;
  // A NUL byte alone proves nothing, since plain English in UTF-16 has one in every character.
  return !encodings::detect_unicode(bytes, whole).has_value();
}

bool is_program(std::string_view bytes) noexcept {
  if (bytes.starts_with("MZ")) return true;
  return std::ranges::any_of(program_signatures, [&](std::string_view s) { return bytes.starts_with(s); });
}

bool is_image_signature(std::string_view bytes) noexcept {
  if (std::ranges::any_of(image_signatures, [&](std::string_view s) { return bytes.starts_with(s); })) return true;
  // RIFF is a container for other formats too, and bytes 4 to 7 hold a size, so the format name is
  // compared at offset 8.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return true;
  // The first four bytes are the size of the box and can vary, so the comparison starts at offset
  // 4.
  if (bytes.size() >= 12 && bytes.substr(4, 8) == "ftypavif") return true;
  // The netpbm family: "P1" to "P7" followed by white space.
  return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
         (bytes[2] == ' ' || bytes[2] == '\n' || bytes[2] == '\r' || bytes[2] == '\t');
}

}  // namespace quorvel::sources
