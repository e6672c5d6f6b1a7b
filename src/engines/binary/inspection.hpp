#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/bytes/file_bytes.hpp"
#include "formats/domain/image_records.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::binary {

// Files up to this size are read whole; of a larger one only the first MiB is kept.
inline constexpr std::uint64_t WHOLE_FILE_LIMIT = 67'108'864;
inline constexpr std::size_t LARGE_FILE_HEAD = 1'048'576;
// A file is embedded as its own preview only up to this size.
inline constexpr std::uint64_t MIME_TYPE_LIMIT = 20'971'520;
// Walks over frames and TIFF pages stop here; icons count up to 65,535 images.
inline constexpr std::uint32_t MAXIMUM_FRAMES = 10'000;
inline constexpr std::string_view ICC_PROFILE_WARNING =
    "Embedded ICC profiles are reported but pixel comparison does not apply color-profile transforms";

// What is known of one file before it is compared.
struct FileInspection {
  // Empty, or the colour-profile warning.
  std::vector<std::string> warnings;
  // The whole file up to WHOLE_FILE_LIMIT bytes, else its first LARGE_FILE_HEAD bytes.
  std::string bytes;
  // "PNG", "GIF", "JPEG", "WebP", or the extension in upper case (possibly empty).
  std::string format;
  // "format", "sizeBytes", "width", "height", "colorProfile", "sha256", in this order.
  value::Value facts;
  std::optional<std::string_view> mime_type;
  // Width and height as a PNG, GIF or JPEG header announces them.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;
  // Frames up to MAXIMUM_FRAMES; `more_frames` when the file holds more than that.
  std::uint32_t frames = 1;
  bool more_frames = false;
  // TIFF pages (up to 10,000) or icon images (up to 65,535).
  std::uint32_t pages = 1;
  // The file ends before its image data does (PNG, JPEG and GIF files read whole).
  bool truncated = false;
  // The file's size and modification time when it was read.
  bytes::Identity identity;
  // A file whose "sha256" fact is left empty, for the caller to fill when it needs it.
  bool digest_pending = false;
  // A file inspected whole through its mapping instead: `bytes` stays empty.
  std::shared_ptr<const file_io::MappedFile> mapped;
  // The bytes inspected: `bytes`, or the mapping's.
  std::string_view content() const noexcept { return mapped ? mapped->bytes() : std::string_view(bytes); }
  // The part of `bytes` whose memory was given back, [first, second): it reads as zeros until
  // restore_bytes reads it again.
  std::pair<std::size_t, std::size_t> given_back{0, 0};
};

// Reads a file once and records what it is. Fails when the file is missing, unreadable or a device.
// With `digest_whole` false the digest of the file is left to the caller (of /dev/null, it is made).
// With `map_whole` (and no digest) a regular file read whole is mapped instead of read.
std::expected<FileInspection, errors::AppError> inspect(const std::filesystem::path& path, bool digest_whole = true,
                                                        bool map_whole = false);

// Gives the memory of `bytes`, of its first `count` bytes, back to the system while a reader that
// has read past them (the image decoder) goes on: a large file's bytes need not be held beside
// its decoded image. Small files are kept.
void give_back_bytes(FileInspection& inspection, std::size_t count);

// `bytes` whole again after give_back_bytes, read anew from `path`; fails with the side's
// "changed" error when the file is no longer the one inspected. `side` is "left" or "right".
std::expected<void, errors::AppError> restore_bytes(FileInspection& inspection, const std::filesystem::path& path,
                                                    std::string_view side);

// The facts of the bytes themselves: format, MIME type, dimensions, colour profile, frames, pages
// and whether the file is cut short (`whole`: the bytes are the whole file). `extension` is the
// path's, lower-cased.
void inspect_bytes(FileInspection& inspection, std::string_view extension, bool whole);

// Whether bytes read as text: no NUL among the first 65,536 and valid UTF-8 there, a character
// cut by that end accepted when the bytes go on; false for no bytes.
bool reads_as_text(std::string_view bytes);

// The sorted SHA-256 digests of the images of an icon file; none when the bytes are no icon or
// an image lies outside them.
std::optional<std::vector<std::string>> icon_images(std::string_view bytes);

// "Animated image detected; …" for the frame index compared and both frame counts; a count past
// MAXIMUM_FRAMES reads "more than 10,000".
std::string animation_warning(std::uint32_t frame, std::uint32_t left_frames, std::uint32_t right_frames,
                              bool left_more = false, bool right_more = false);
// "3 frames", "1 frame", "more than 10,000 frames".
std::string frames_held(std::uint32_t frames, bool more);

// The metadata properties that count as differences: changed ones other than the dimensions.
std::uint64_t counted_metadata_differences(std::span<const domain::ImageMetadataProperty> properties);

}  // namespace quorvel::comparison::binary
