/*
 * Finds an image's format from its extension or from its first bytes, and gives each format a
 * display label. The two lookups are independent and return nothing without a match, so a caller
 * can try one after the other. Targa and PCX have no signature test here and are found by
 * extension alone.
 */
#include "formats/image/format.hpp"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace quorvel::comparison::image_decode {

namespace {

// Names are lower case, without a dot, and compared exactly. The array size must equal the number
// of entries: a spare element would have an empty name and so match an empty extension.
constexpr std::array<std::pair<std::string_view, Format>, 25> EXTENSIONS{{
    {"png", Format::png},   {"apng", Format::png},  {"jpg", Format::jpeg},     {"jpeg", Format::jpeg},
    {"jpe", Format::jpeg},  {"jfif", Format::jpeg}, {"gif", Format::gif},      {"webp", Format::webp},
    {"pbm", Format::pnm},   {"pgm", Format::pnm},   {"ppm", Format::pnm},      {"pam", Format::pnm},
    {"pnm", Format::pnm},   {"tif", Format::tiff},  {"tiff", Format::tiff},    {"tga", Format::tga},
    {"dds", Format::dds},   {"bmp", Format::bmp},   {"ico", Format::ico},      {"hdr", Format::hdr},
    {"exr", Format::exr},   {"ff", Format::farbfeld}, {"avif", Format::avif},  {"qoi", Format::qoi},
    {"pcx", Format::pcx},
}};

bool starts_with(std::span<const unsigned char> head, std::string_view magic) {
  return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

bool at(std::span<const unsigned char> head, std::size_t offset, std::string_view magic) {
  return head.size() >= offset + magic.size() && std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
}

// Two characters alone would also match ordinary text, so white space must follow: "P6" and a line
// feed pass, "P65" does not.
bool is_portable_map(std::span<const unsigned char> head) {
  if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '7') return false;
  const unsigned char next = head[2];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r';
}

}  // namespace

std::optional<Format> format_from_extension(std::string_view extension) {
  for (const auto& [name, format] : EXTENSIONS)
    if (name == extension) return format;
  return std::nullopt;
}

std::optional<Format> format_from_content(std::span<const unsigned char> head) {
  using namespace std::string_view_literals;
  if (starts_with(head, "\x89PNG\r\n\x1a\n")) return Format::png;
  if (starts_with(head, "\xff\xd8\xff")) return Format::jpeg;
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return Format::gif;
  // RIFF is a general container. The form type at bytes 8 to 11 settles it, so the head needs at
  // least 12 bytes.
  if (starts_with(head, "RIFF") && at(head, 8, "WEBP")) return Format::webp;
  // The sv suffix keeps the zero bytes. A plain literal would end at the first one, and the icon
  // signature below would become an empty string that matches everything.
  if (starts_with(head, "II*\0"sv) || starts_with(head, "MM\0*"sv) || starts_with(head, "II+\0"sv) ||
      starts_with(head, "MM\0+"sv))
    return Format::tiff;
  if (starts_with(head, "BM")) return Format::bmp;
  if (starts_with(head, "\0\0\1\0"sv)) return Format::ico;
  if (starts_with(head, "v/1\x01")) return Format::exr;
  if (starts_with(head, "qoif")) return Format::qoi;
  if (starts_with(head, "#?RADIANCE") || starts_with(head, "#?RGBE")) return Format::hdr;
  if (starts_with(head, "farbfeld")) return Format::farbfeld;
  if (starts_with(head, "DDS ")) return Format::dds;
  if (at(head, 4, "ftypavif")) return Format::avif;
  if (is_portable_map(head)) return Format::pnm;
  return std::nullopt;
}

std::string_view format_label(Format format) {
  // Indexed by the enum's value, so the order must follow Format: pnm is 4 and gives "PBM".
  static constexpr std::array<std::string_view, 16> LABELS{"PNG", "JPG", "GIF", "WEBP", "PBM", "TIFF", "TGA", "DDS",
                                                           "BMP", "ICO", "HDR", "EXR", "FF",  "AVIF", "QOI", "PCX"};
  return LABELS[static_cast<std::size_t>(format)];
}

}  // namespace quorvel::comparison::image_decode
