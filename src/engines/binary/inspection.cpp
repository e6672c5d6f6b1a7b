#include "engines/binary/inspection.hpp"

#include <emmintrin.h>
#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "base/value/group_digits.hpp"

#include "engines/binary/image_recognition.hpp"
#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/file_io/little_endian.hpp"
#include "base/threads/scoped_thread.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::comparison::binary {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n"sv;
constexpr std::size_t TEXT_PROBE = 65'536;
constexpr std::uint32_t MAXIMUM_ICON_IMAGES = 65'535;
// Bytes read and digested at a time, so that each block is digested while it is still in cache.
constexpr std::size_t READ_BLOCK = 1'048'576;
// From this size on, the back half of a file's buffer is faulted in on a thread of its own while
// the front half is read into.
constexpr std::size_t FAULT_BESIDE = 8'388'608;
// Files read whole from this size on give their bytes back while a decoder reads past them: below
// it, reading them again would cost more than the memory is worth.
constexpr std::size_t GIVE_BACK_FLOOR = 8'388'608;
constexpr auto ANIMATION_WARNING = "Animated image detected; pixel comparison compares one frame at a time, frame {} of {}";
constexpr auto DIFFERENT_FRAME_COUNTS = "{} in the original and {} in the updated image";

std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | static_cast<unsigned char>(b[at + 3]);
}
std::uint16_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}
unsigned char byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
bool has_at(std::string_view b, std::size_t at, std::string_view text) {
  return at <= b.size() && b.size() - at >= text.size() && b.substr(at, text.size()) == text;
}

errors::AppError io_error(int number) { return errors::AppError::io(errors::IoError::from_errno(number)); }

std::string upper_case(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto code_point = static_cast<UChar32>(encodings::next_code_point(text, i));
    encodings::append_utf8(upper, static_cast<char32_t>(u_toupper(code_point)));
  }
  return upper;
}

// The dimensions of the first frame header of a JPEG file.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(std::string_view b) {
  const std::size_t n = b.size();
  if (n < 12) return std::nullopt;
  for (std::size_t at = 2; at + 9 < n;) {
    if (byte_at(b, at) != 0xFF) {
      ++at;
      continue;
    }
    const unsigned char marker = byte_at(b, at + 1);
    if (marker >= 0xC0 && marker <= 0xC7 && marker != 0xC4) return std::pair<std::uint32_t, std::uint32_t>{be16(b, at + 7), be16(b, at + 5)};
    const std::uint16_t length = be16(b, at + 2);
    if (length < 2) return std::nullopt;
    at += 2 + std::size_t{length};
  }
  return std::nullopt;
}

void format_and_dimensions(FileInspection& inspection, std::string_view extension) {
  const std::string_view b = inspection.content();
  const std::size_t n = b.size();
  if (n >= 24 && b.starts_with(PNG_SIGNATURE)) {
    inspection.format = "PNG";
    inspection.mime_type = "image/png";
    inspection.dimensions = std::pair{be32(b, 16), be32(b, 20)};
  } else if (n >= 10 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) {
    inspection.format = "GIF";
    inspection.mime_type = "image/gif";
    inspection.dimensions = std::pair<std::uint32_t, std::uint32_t>{file_io::le16(b, 6), file_io::le16(b, 8)};
  } else if (n >= 2 && b.starts_with("\xFF\xD8"sv)) {
    inspection.format = "JPEG";
    inspection.mime_type = "image/jpeg";
    inspection.dimensions = jpeg_dimensions(b);
  } else if (n >= 12 && b.starts_with("RIFF") && has_at(b, 8, "WEBP")) {
    inspection.format = "WebP";
    inspection.mime_type = "image/webp";
  } else {
    inspection.format = upper_case(extension);
    if (extension == "bmp") inspection.mime_type = "image/bmp";
  }
}

// The bytes a GIF colour table takes when the flags byte announces one.
std::size_t colour_table(unsigned char flags) { return (flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 7)) : 0; }

// Walks a GIF file's blocks: the images it holds and whether it ends before its trailer. Counting
// frames, the walk stops at 10,000 images.
struct GifWalk {
  std::uint32_t images = 0;
  bool cut_short = false;
};

bool skip_sub_blocks(std::string_view b, std::size_t& at) {
  for (;;) {
    if (at >= b.size()) return false;
    const std::size_t length = byte_at(b, at);
    ++at;
    if (length == 0) return true;
    at += length;
  }
}

// Counting stops one past the cap, so that a count past it is told apart from one at it.
constexpr std::uint32_t COUNT_STOP = MAXIMUM_FRAMES + 1;

GifWalk walk_gif(std::string_view b, bool counting) {
  GifWalk walk;
  if (b.size() < 11) {
    walk.cut_short = true;
    return walk;
  }
  std::size_t at = 13 + colour_table(byte_at(b, 10));
  for (;;) {
    if (at >= b.size()) {
      walk.cut_short = true;
      return walk;
    }
    const unsigned char introducer = byte_at(b, at);
    if (introducer == ',') {
      if (counting && walk.images == COUNT_STOP) return walk;
      ++walk.images;
      if (at + 9 >= b.size()) {
        walk.cut_short = true;
        return walk;
      }
      at += 10 + colour_table(byte_at(b, at + 9)) + 1;
    } else if (introducer == '!') {
      at += 2;
    } else {
      return walk;
    }
    if (!skip_sub_blocks(b, at)) {
      walk.cut_short = true;
      return walk;
    }
  }
}

bool png_cut_short(std::string_view b) {
  for (std::size_t at = 8;;) {
    const std::size_t left = b.size() - at;
    if (left < 8) return left > 0;
    const std::uint64_t chunk_end = std::uint64_t{at} + 12 + be32(b, at);
    if (chunk_end > b.size()) return true;
    if (has_at(b, at + 4, "IEND")) return false;
    at = static_cast<std::size_t>(chunk_end);
  }
}

bool jpeg_cut_short(std::string_view b) {
  const std::size_t scan = b.rfind("\xFF\xDA"sv);
  const std::size_t end = b.rfind("\xFF\xD9"sv);
  return end == std::string_view::npos || (scan != std::string_view::npos && end < scan);
}

// The frames an animation's control chunks (fcTL) give from `at` on, up to COUNT_STOP; none when
// the bytes end before the file does (only its head was kept), so that they cannot tell.
std::optional<std::uint32_t> png_frame_controls(std::string_view b, std::size_t at, bool whole) {
  std::uint32_t controls = 0;
  while (at + 8 <= b.size()) {
    if (has_at(b, at + 4, "IEND")) return controls;
    if (has_at(b, at + 4, "fcTL") && ++controls == COUNT_STOP) return controls;
    const std::uint64_t next = std::uint64_t{at} + 12 + be32(b, at);
    if (next > b.size()) break;
    at = static_cast<std::size_t>(next);
  }
  if (!whole) return std::nullopt;
  return controls;
}

// The frames the header announces, but no more than the file holds: a header may announce any
// number.
std::uint32_t png_frames(std::string_view b, bool whole) {
  for (std::size_t at = 8; at + 8 <= b.size();) {
    const std::uint32_t length = be32(b, at);
    if (has_at(b, at + 4, "IDAT") || has_at(b, at + 4, "IEND")) return 1;
    if (has_at(b, at + 4, "acTL")) {
      if (length < 4 || b.size() - (at + 8) < length) return 2;
      const std::uint32_t announced = std::max<std::uint32_t>(be32(b, at + 8), 1);
      const auto held = png_frame_controls(b, at, whole);
      if (!held) return std::min(announced, COUNT_STOP);
      return std::clamp<std::uint32_t>(announced, 1, std::max<std::uint32_t>(*held, 1));
    }
    const std::uint64_t next = std::uint64_t{at} + 12 + length;
    if (next > b.size()) break;
    at = static_cast<std::size_t>(next);
  }
  return 1;
}

std::uint32_t webp_frames(std::string_view b) {
  if (b.size() < 21 || !has_at(b, 12, "VP8X") || (byte_at(b, 20) & 2) == 0) return 1;
  std::uint32_t frames = 0;
  for (std::uint64_t at = 12; at + 8 <= b.size();) {
    const auto place = static_cast<std::size_t>(at);
    const std::uint32_t size = file_io::le32(b, place + 4);
    if (has_at(b, place, "ANMF") && frames < COUNT_STOP) ++frames;
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return frames == 0 ? 2 : frames;
}

// Up to COUNT_STOP.
std::uint32_t frame_count(std::string_view format, std::string_view b, bool whole) {
  std::uint32_t frames = 1;
  if (format == "WebP") frames = webp_frames(b);
  else if (format == "GIF" && b.size() >= 11) frames = std::max<std::uint32_t>(walk_gif(b, true).images, 1);
  else if (format == "PNG") frames = png_frames(b, whole);
  return std::min(frames, COUNT_STOP);
}

std::string frames_text(std::uint32_t frames, bool more) {
  return more ? fmt::format("more than {}", value::group_digits(MAXIMUM_FRAMES)) : std::to_string(frames);
}

// The directories of a TIFF file, each counted once, following their chain from the first.
std::uint32_t tiff_pages(std::string_view b, bool big, bool little) {
  const auto read = [&](std::uint64_t at, int width) -> std::optional<std::uint64_t> {
    if (at > b.size() || b.size() - at < static_cast<std::uint64_t>(width)) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      const unsigned char c = byte_at(b, static_cast<std::size_t>(at) + (little ? width - 1 - i : i));
      value = (value << 8) | c;
    }
    return value;
  };
  const int offset_width = big ? 8 : 4;
  const int count_width = big ? 8 : 2;
  const std::uint64_t entry_size = big ? 20 : 12;
  std::optional<std::uint64_t> offset = read(big ? 8 : 4, offset_width);
  std::unordered_set<std::uint64_t> visited;
  std::uint32_t pages = 0;
  while (offset && *offset != 0 && pages < MAXIMUM_FRAMES && visited.insert(*offset).second) {
    ++pages;
    const auto count = read(*offset, count_width);
    if (!count) break;
    const std::uint64_t table = *offset + static_cast<std::uint64_t>(count_width);
    if (*count > (UINT64_MAX - table) / entry_size) break;
    offset = read(table + *count * entry_size, offset_width);
  }
  return std::max<std::uint32_t>(pages, 1);
}

std::uint32_t page_count(std::string_view b) {
  if (b.size() < 4) return 1;
  if (b.starts_with("\0\0\1\0"sv)) return b.size() >= 6 ? std::max<std::uint32_t>(file_io::le16(b, 4), 1) : 1;
  const bool little = b.starts_with("II");
  if ((b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv)) && b.size() >= 8) return tiff_pages(b, false, little);
  if ((b.starts_with("II+\0"sv) || b.starts_with("MM\0+"sv)) && b.size() >= 16) return tiff_pages(b, true, little);
  return 1;
}

value::Value optional_number(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& dimensions, bool width) {
  if (!dimensions) return value::Value();
  return value::Value(width ? dimensions->first : dimensions->second);
}

// Which colour profile texts some bytes hold: "ICC_PROFILE" counts before "sRGB" wherever each
// stands.
enum class ProfileText : std::uint8_t { None, Srgb, Icc };

constexpr std::string_view ICC_TEXT = "ICC_PROFILE";
constexpr std::string_view SRGB_TEXT = "sRGB";
// From this size on, the two halves of the bytes are searched at once: the pass over a large
// file is most of its inspection.
constexpr std::size_t SEARCHED_IN_HALVES = 16'777'216;

// The texts that start in the bytes' first `starts` places. Both texts are sought in one pass.
// The places where either text's first two bytes stand are found sixteen at a time and only those
// compared: machine code and compressed image data hold a given pair of bytes rarely, though
// often a given byte.
ProfileText profile_text_starting(std::string_view bytes, std::size_t starts) {
  bool srgb = false;
  // True when the search can end: the ICC text stands at `at`.
  const auto check = [&](std::size_t at) {
    const std::string_view rest = bytes.substr(at);
    if (rest.starts_with(ICC_TEXT)) return true;
    srgb = srgb || rest.starts_with(SRGB_TEXT);
    return false;
  };
  starts = std::min(starts, bytes.size());
  const __m128i icc_first = _mm_set1_epi8(ICC_TEXT[0]);
  const __m128i icc_second = _mm_set1_epi8(ICC_TEXT[1]);
  const __m128i srgb_first = _mm_set1_epi8(SRGB_TEXT[0]);
  const __m128i srgb_second = _mm_set1_epi8(SRGB_TEXT[1]);
  std::size_t at = 0;
  for (; at + 16 <= starts && at + 17 <= bytes.size(); at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at + 1));
    const __m128i icc = _mm_and_si128(_mm_cmpeq_epi8(here, icc_first), _mm_cmpeq_epi8(next, icc_second));
    const __m128i rgb = _mm_and_si128(_mm_cmpeq_epi8(here, srgb_first), _mm_cmpeq_epi8(next, srgb_second));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(icc, rgb))); mask != 0; mask &= mask - 1)
      if (check(at + static_cast<std::size_t>(__builtin_ctz(mask)))) return ProfileText::Icc;
  }
  for (; at < starts; ++at)
    if (check(at)) return ProfileText::Icc;
  return srgb ? ProfileText::Srgb : ProfileText::None;
}

ProfileText profile_text(std::string_view bytes) {
  if (bytes.size() < SEARCHED_IN_HALVES) return profile_text_starting(bytes, bytes.size());
  // A text that starts in the first half is read on into the second.
  const std::size_t half = bytes.size() / 2;
  const std::string_view later = bytes.substr(half);
  ProfileText first = ProfileText::None;
  ProfileText second = ProfileText::None;
  threads::run_beside("profile-search", [&] { first = profile_text_starting(bytes, half); },
                      [&] { second = profile_text_starting(later, later.size()); });
  return std::max(first, second);
}

// Reads the whole file up to its size at opening, digesting each block as it comes in (with a digest).
std::expected<std::string, errors::AppError> read_and_digest(const file_io::File& file, std::uint64_t size,
                                                             encodings::Sha256* digest) {
  std::string bytes;
  std::optional<errors::IoError> failure;
  bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t room) {
    // Filled once, up to 64 MiB: the first touch of its pages costs more than the copy into them,
    // so a large buffer's back half is touched beside the reading. A helper that cannot start
    // leaves those pages to the reading.
    file_io::prefer_huge_pages(data, room);
    threads::ScopedThread helper;
    if (room >= FAULT_BESIDE) {
      auto started = threads::ScopedThread::start(
          {"fault-in"}, [data, room] { file_io::fault_in(data + room / 2, room - room / 2); });
      if (started) helper = std::move(*started);
    }
    std::size_t filled = 0;
    while (filled < room) {
      auto n = file.read_up_to(std::span<char>(data + filled, std::min(READ_BLOCK, room - filled)));
      if (!n) {
        failure = std::move(n.error());
        return std::size_t{0};
      }
      if (*n == 0) break;
      if (digest != nullptr) digest->update(std::string_view(data + filled, *n));
      filled += *n;
    }
    return filled;
  });
  if (failure) return std::unexpected(errors::AppError::io(std::move(*failure)));
  return bytes;
}

}  // namespace

void inspect_bytes(FileInspection& inspection, std::string_view extension, bool whole) {
  format_and_dimensions(inspection, extension);
  const std::string_view b = inspection.content();
  const std::uint32_t frames = frame_count(inspection.format, b, whole);
  inspection.frames = std::min(frames, MAXIMUM_FRAMES);
  inspection.more_frames = frames > MAXIMUM_FRAMES;
  inspection.pages = page_count(b);
  if (!whole) return;
  if (b.starts_with(PNG_SIGNATURE)) inspection.truncated = png_cut_short(b);
  else if (b.starts_with("\xFF\xD8\xFF"sv)) inspection.truncated = jpeg_cut_short(b);
  else if (b.starts_with("GIF8")) inspection.truncated = walk_gif(b, false).cut_short;
}

std::expected<FileInspection, errors::AppError> inspect(const std::filesystem::path& path, bool digest_whole,
                                                        bool map_whole) {
  FileInspection inspection;
  encodings::Sha256 digest;
  std::string sha256;
  bool whole = true;
  if (!bytes::is_dev_null(path)) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(io_error(errno));
    if (auto refused = sources::refuse_device(path, status.st_mode); !refused) return std::unexpected(refused.error());
    auto file = sources::open_to_read(path);
    if (!file) return std::unexpected(std::move(file.error()));
    struct stat opened {};
    if (::fstat(file->fd(), &opened) != 0) return std::unexpected(io_error(errno));
    inspection.identity = bytes::identity_of(opened);
    const std::uint64_t size = inspection.identity.size;
    whole = size <= WHOLE_FILE_LIMIT;
    // A regular file that is not digested needs no buffer of its own: its mapping reads the page
    // cache's pages, which spares the zeroing of fresh ones.
    if (whole && map_whole && !digest_whole && S_ISREG(opened.st_mode))
      inspection.mapped = file_io::MappedFile::map(file->fd(), size);
    if (inspection.mapped) {
      inspection.digest_pending = true;
    } else if (whole) {
      auto bytes = read_and_digest(*file, size, digest_whole ? &digest : nullptr);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      inspection.bytes = std::move(*bytes);
      if (digest_whole) sha256 = encodings::hex(digest.finish());
      else inspection.digest_pending = true;
    } else {
      auto head = bytes::read_exactly_up_to(*file, LARGE_FILE_HEAD);
      if (!head) return std::unexpected(errors::AppError::io(std::move(head.error())));
      inspection.bytes = std::move(*head);
      (void)file->close();
      if (digest_whole) {
        auto large = bytes::file_sha256(path);
        if (!large) return std::unexpected(std::move(large.error()));
        sha256 = std::move(*large);
      } else {
        inspection.digest_pending = true;
      }
    }
  } else {
    sha256 = encodings::hex(digest.finish());
  }

  inspect_bytes(inspection, path_extension(path.native()), whole);
  const std::string_view b = inspection.content();
  value::Value profile;
  switch (profile_text(b)) {
    case ProfileText::Icc:
      profile = value::Value("Embedded ICC");
      inspection.warnings.emplace_back(ICC_PROFILE_WARNING);
      break;
    case ProfileText::Srgb: profile = value::Value("sRGB"); break;
    case ProfileText::None: break;
  }
  if (inspection.identity.size > MIME_TYPE_LIMIT) inspection.mime_type.reset();
  inspection.facts = value::Value(value::Object::from_distinct({
      {"format", value::Value(inspection.format)},
      {"sizeBytes", value::Value(inspection.identity.size)},
      {"width", optional_number(inspection.dimensions, true)},
      {"height", optional_number(inspection.dimensions, false)},
      {"colorProfile", std::move(profile)},
      {"sha256", value::Value(std::move(sha256))},
  }));
  return inspection;
}

void give_back_bytes(FileInspection& inspection, std::size_t count) {
  auto& [first, last] = inspection.given_back;
  const auto base = reinterpret_cast<std::uintptr_t>(inspection.bytes.data());
  // Whole huge pages but at the end, as the buffer was read onto them: they go without being split.
  if (count < inspection.bytes.size()) {
    const std::uintptr_t end = file_io::huge_page_start(base + count);
    count = end > base ? end - base : 0;
  }
  count = std::min(count, inspection.bytes.size());
  if (inspection.bytes.size() < GIVE_BACK_FLOOR || count <= last) return;
  // From the page that the last call left partly held, as all of it is read past now.
  const std::size_t from = last == 0 ? 0 : std::max(base, (base + last) & ~std::uintptr_t{4095}) - base;
  if (file_io::give_back_pages(inspection.bytes.data() + from, count - from) == 0) return;
  first = std::min(first == last ? from : first, from);
  last = count;
}

std::expected<void, errors::AppError> restore_bytes(FileInspection& inspection, const std::filesystem::path& path,
                                                    std::string_view side) {
  auto& [first, last] = inspection.given_back;
  if (first == last) return {};
  const auto changed = [&] { return bytes::halt_error(bytes::Halt::changed(side)); };
  auto file = sources::open_to_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  struct stat opened {};
  if (::fstat(file->fd(), &opened) != 0) return std::unexpected(io_error(errno));
  if (bytes::identity_of(opened) != inspection.identity) return std::unexpected(changed());
  // Faulted in at once rather than page by page as the reads land.
  file_io::fault_in(inspection.bytes.data() + first, last - first);
  for (std::size_t at = first; at < last;) {
    auto n = file->read_up_to_at(std::span<char>(inspection.bytes.data() + at, std::min(READ_BLOCK, last - at)), at);
    if (!n) return std::unexpected(errors::AppError::io(std::move(n.error())));
    if (*n == 0) return std::unexpected(changed());
    at += *n;
  }
  first = last = 0;
  return {};
}

bool reads_as_text(std::string_view bytes) {
  if (bytes.empty()) return false;
  const std::string_view probe = bytes.substr(0, TEXT_PROBE);
  if (probe.find('\0') != std::string_view::npos) return false;
  const std::size_t valid = encodings::valid_utf8_prefix(probe);
  if (valid == probe.size()) return true;
  // A character cut by the end of the probe, when the bytes go on: its lead byte announces more
  // than the probe holds, and nothing after it is out of place.
  if (bytes.size() <= TEXT_PROBE) return false;
  const std::string_view rest = probe.substr(valid);
  const auto lead = static_cast<unsigned char>(rest.front());
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || rest.size() >= length) return false;
  return encodings::valid_utf8_prefix(bytes.substr(valid, length)) == length;
}

std::optional<std::vector<std::string>> icon_images(std::string_view bytes) {
  if (bytes.size() < 6 || !bytes.starts_with("\0\0\1\0"sv)) return std::nullopt;
  const std::uint32_t count = file_io::le16(bytes, 4);
  std::vector<std::string> digests;
  digests.reserve(std::min<std::uint32_t>(count, MAXIMUM_ICON_IMAGES));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = 6 + std::uint64_t{i} * 16;
    if (entry + 16 > bytes.size()) return std::nullopt;
    const std::uint64_t size = file_io::le32(bytes, static_cast<std::size_t>(entry + 8));
    const std::uint64_t offset = file_io::le32(bytes, static_cast<std::size_t>(entry + 12));
    if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
    digests.push_back(encodings::sha256_hex(bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))));
  }
  std::sort(digests.begin(), digests.end());
  return digests;
}

std::string animation_warning(std::uint32_t frame, std::uint32_t left_frames, std::uint32_t right_frames,
                              bool left_more, bool right_more) {
  const std::string left = frames_text(left_frames, left_more);
  const std::string right = frames_text(right_frames, right_more);
  const std::string counts = left == right ? left : fmt::format(DIFFERENT_FRAME_COUNTS, left, right);
  return fmt::format(ANIMATION_WARNING, std::uint64_t{frame} + 1, counts);
}

std::string frames_held(std::uint32_t frames, bool more) {
  if (more) return frames_text(frames, more) + " frames";
  return fmt::format("{} frame{}", frames, frames == 1 ? "" : "s");
}

std::uint64_t counted_metadata_differences(std::span<const domain::ImageMetadataProperty> properties) {
  return static_cast<std::uint64_t>(std::count_if(properties.begin(), properties.end(), [](const auto& property) {
    return property.changed && property.key != "image.dimensions";
  }));
}

}  // namespace quorvel::comparison::binary
