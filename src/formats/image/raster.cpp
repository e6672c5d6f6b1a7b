/*
 * Picks the decoder for an image file and turns what it yields into the common decoded image.
 * Camera raw, HEIF and Photoshop files are routed away by extension or leading bytes; other files
 * are read whole and handed to a built-in reader chosen by content first and extension second. A
 * built-in failure carries a kind that decides whether the platform decoder gets a try, and if
 * that fails too, the built-in reason is the one reported. The size and allocation checks near the
 * end are shared with the format readers, which call them before they allocate.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "formats/image/decode.hpp"
#include "formats/image/decoded/limits.hpp"
#include "formats/image/internal/raster.hpp"
#include "formats/image/psd/read_image.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::image_decode {

namespace {

// What the built-in paths end with, by what follows.
struct BuiltInDecodeError {
  // Only `fallback` lets the platform decoder try the file; `limit` and `unreadable` are final
  // answers, and `canceled` becomes a cancellation without a reason.
  enum class Kind : std::uint8_t { canceled, limit, unreadable, fallback };
  Kind kind = Kind::fallback;
  std::string reason;
};

using BuiltInResult = std::expected<DecodedImage, BuiltInDecodeError>;

// Matched exactly, so extensions must arrive in lower case and without a dot. These are decided by
// name because many camera raw files are TIFF containers, whose leading bytes would point to the
// wrong reader.
constexpr std::array<std::string_view, 27> PLATFORM_EXTENSIONS{
    "hif", "3fr", "arw", "cr2", "cr3", "crw", "dcr", "dng", "erf", "fff", "iiq", "kdc", "mef", "mos",
    "mrw", "nef", "nrw", "orf", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f"};
constexpr std::array<std::string_view, 4> HEIF_EXTENSIONS{"heic", "heif", "avif", "heics"};
constexpr std::array<std::string_view, 10> HEIF_BRANDS{"mif1", "msf1", "heic", "heim", "heis",
                                                       "heix", "hevc", "hevx", "avif", "avis"};
// Files are read whole; one larger than this cannot become an image within the allocation limit.
constexpr std::uint64_t MOST_FILE_BYTES = 2 * ALLOCATION_LIMIT;

constexpr const char* CUT_SHORT = "the file ends before its image data does, so it could not be decoded";

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// An ISO media file starts with a 4-byte box size, then "ftyp", then the major brand at byte 8,
// hence the minimum of 12 bytes. The compatible brands that may follow are not looked at.
bool heif_brand(std::span<const unsigned char> head) {
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  return among(HEIF_BRANDS, std::string_view(reinterpret_cast<const char*>(head.data() + 8), 4));
}

struct FileBytes {
  std::vector<std::uint8_t> bytes;
};

// Failing to open, measure or read the file is a fallback, so the platform decoder may still try;
// a file that is too large is a final limit.
std::expected<FileBytes, BuiltInDecodeError> read_file(const std::filesystem::path& path) {
  const BuiltInDecodeError unopened{BuiltInDecodeError::Kind::fallback, "the image could not be opened"};
  // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test then turns
  // away. Using fstat on the open descriptor means the file checked is the file read.
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  struct stat status {};
  if (!file || ::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::unexpected(unopened);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > MOST_FILE_BYTES)
    return std::unexpected(BuiltInDecodeError{BuiltInDecodeError::Kind::limit,
                                              "the image decoder rejected the file (the file is larger than the 1 GiB "
                                              "the image decoder reads)"});
  FileBytes out;
  try {
    out.bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return std::unexpected(unopened);
  }
  const auto filled = file->read_up_to(std::span<char>(reinterpret_cast<char*>(out.bytes.data()), out.bytes.size()));
  if (!filled) return std::unexpected(unopened);
  // The file may have shrunk since it was measured, so the buffer is cut to what was really read.
  out.bytes.resize(*filled);
  return out;
}

// For the listed formats a decoding error is the final word. For the others, such as TIFF or EXR,
// the platform decoder may read a variant that the built-in reader refuses.
BuiltInDecodeError::Kind decoding_kind(Format format) {
  switch (format) {
    case Format::png: case Format::jpeg: case Format::gif: case Format::webp: case Format::pnm:
    case Format::bmp: case Format::ico: case Format::qoi:
      return BuiltInDecodeError::Kind::unreadable;
    default:
      return BuiltInDecodeError::Kind::fallback;
  }
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Turns a reader's error into the sentence to show and the step to take next. Cancellation comes
// first because it needs no text; a ready-made `reason` is then used word for word as a limit,
// ahead of the wording chosen by kind.
BuiltInDecodeError mapped(const DecoderError& error, std::optional<Format> format) {
  using Kind = BuiltInDecodeError::Kind;
  if (error.kind == FailureKind::canceled) return {Kind::canceled, {}};
  if (error.reason) return {Kind::limit, *error.reason};
  const std::string text = trimmed(error.text);
  const std::string rejected = error.while_reading ? fmt::format("the image could not be decoded ({})", text)
                                                   : fmt::format("the image decoder rejected the file ({})", text);
  switch (error.kind) {
    case FailureKind::limit: return {Kind::limit, rejected};
    // Truncation falls back for every format, even those whose decoding errors are final: a QOI
    // file of 10 bytes goes on to the platform decoder, while one of 100 bytes with a wrong
    // signature does not.
    case FailureKind::truncated: return {Kind::fallback, CUT_SHORT};
    case FailureKind::decoding:
      if (!format) return {Kind::fallback, "it is not a readable image"};
      return {decoding_kind(*format), fmt::format("it is not a readable {} image", format_label(*format))};
    case FailureKind::unsupported: return {Kind::fallback, "its image format is not one the image decoder reads"};
    default: return {Kind::fallback, rejected};
  }
}

// `held`, when not null, is the caller's HeldFile of `bytes`.
RasterResult read_ordinary(Format format, std::span<const std::uint8_t> bytes, const HeldFile* held,
                           const CancelCheck& cancel) {
  switch (format) {
    case Format::png: return held != nullptr ? read_png_held(*held, cancel) : read_png(bytes, cancel);
    case Format::jpeg: return read_jpeg(bytes, cancel);
    case Format::gif: return read_gif(bytes, cancel);
    case Format::webp: return read_webp(bytes, cancel);
    case Format::tiff: return read_tiff(bytes, cancel);
    case Format::bmp: return read_bmp(bytes, cancel);
    case Format::ico: return read_ico(bytes, cancel);
    case Format::pnm: return read_pnm(bytes, cancel);
    case Format::tga: return read_tga(bytes, cancel);
    case Format::hdr: return read_hdr(bytes, cancel);
    case Format::exr: return read_exr(bytes, cancel);
    case Format::qoi: return read_qoi(bytes, cancel);
    default: return std::unexpected(failure(FailureKind::unsupported, "unsupported image format", false));
  }
}

DecodedFacts facts_of(const Stored& stored);

// The stored layout is turned into facts before anything is converted, so they describe the file
// and not the RGBA result.
DecodedImage finished(Raster&& raster) {
  DecodedImage decoded;
  decoded.facts = facts_of(raster.stored);
  decoded.facts.icc_profile = std::move(raster.icc_profile);
  const std::uint8_t orientation = raster.orientation.value_or(1);
  PixelBuffer pixels = oriented(std::move(raster.pixels), orientation);
  // Runs after the orientation step, so both the comparison size and `scaled_from` refer to the
  // picture as it is shown. Images with alpha keep their full size.
  if (!FULL_SIZE && !pixels.has_alpha()) {
    if (const auto size = comparison_size(pixels.width, pixels.height)) {
      decoded.scaled_from = std::pair{pixels.width, pixels.height};
      pixels = scaled(pixels, size->first, size->second);
    }
  }
  decoded.image = to_rgba(std::move(pixels), decoded.notes);
  decoded.facts.orientation = orientation;
  return decoded;
}

BuiltInResult finish_decoding(RasterResult&& raster, std::optional<Format> format) {
  if (!raster) return std::unexpected(mapped(raster.error(), format));
  return finished(std::move(*raster));
}

// Decodes one later frame of an animation. The format must be PNG, GIF or WebP, as anything else
// would land in the WebP reader. Unlike `finished`, it does not scale, carries no color profile
// and drops the conversion notes.
BuiltInResult decode_frame(Format format, std::span<const std::uint8_t> bytes, std::uint32_t index,
                           const CancelCheck& cancel, bool& no_frame) {
  FrameResult frame = format == Format::png   ? read_png_frame(bytes, index, cancel)
                      : format == Format::gif ? read_gif_frame(bytes, index, cancel)
                                              : read_webp_frame(bytes, index, cancel);
  if (!frame) return std::unexpected(mapped(frame.error(), format));
  if (!frame->has_value()) {
    // The frame does not exist, which is not a failure of the file. The error returned here has no
    // reason and is only a placeholder: built_in sees the flag and replaces it with the ordinary
    // decode.
    no_frame = true;
    return std::unexpected(BuiltInDecodeError{});
  }
  Raster raster = std::move(**frame);
  DecodedImage decoded;
  decoded.facts = facts_of(raster.stored);
  decoded.facts.orientation = 1;
  decoded.image = to_rgba(std::move(raster.pixels), decoded.notes);
  decoded.notes.clear();
  return decoded;
}

// Second chance for an icon that the ICO reader refused: decodes the largest PNG embedded in it.
// Without such a PNG the original error stands.
BuiltInResult retry_icon(const std::filesystem::path& path, BuiltInDecodeError original, const CancelCheck& cancel) {
  const auto png = largest_icon_png(path);
  if (!png) return std::unexpected(original);
  auto raster = read_png(*png, cancel);
  // If the PNG was rejected at once and its bytes are not recognized as any format, the error
  // about the icon says more than one about the PNG. Other PNG errors are reported as they are.
  if (!raster && !raster.error().while_reading && raster.error().kind == FailureKind::decoding &&
      !format_from_content(*png))
    return std::unexpected(original);
  return finish_decoding(std::move(raster), Format::png);
}

// Reads the file unless the caller already holds its bytes, settles the format, decodes, and
// retries icons by their embedded PNG.
BuiltInResult built_in(const std::filesystem::path& path, std::string_view extension, std::uint32_t index,
                       const CancelCheck& cancel, const HeldFile& whole_file) {
  std::expected<FileBytes, BuiltInDecodeError> file;
  std::span<const std::uint8_t> held = whole_file.bytes;
  // Empty bytes mean that the caller holds nothing. `held` then points into `file`, which has to
  // stay alive while the readers run.
  if (held.empty()) {
    file = read_file(path);
    if (!file) return std::unexpected(file.error());
    held = file->bytes;
  }
  const std::span<const std::uint8_t> bytes = held;
  std::optional<Format> format = format_from_extension(extension);
  // Content outranks the extension: a PNG named .jpg is read as PNG. The extension decides only
  // when the first 512 bytes are not recognized.
  if (const auto shown = format_from_content(bytes.first(std::min<std::size_t>(bytes.size(), 512)))) format = shown;
  if (!format)
    return std::unexpected(BuiltInDecodeError{BuiltInDecodeError::Kind::fallback,
                                              "its image format is not one the image decoder reads"});
  BuiltInResult result;
  bool no_frame = false;
  if (index > 0 && (*format == Format::png || *format == Format::gif || *format == Format::webp)) {
    result = decode_frame(*format, bytes, index, cancel, no_frame);
  }
  // Covers the first frame, formats without frames, and a frame index the file does not have.
  // Comparing the data pointers tells whether the bytes are the caller's; if so, the HeldFile goes
  // along for the PNG reader.
  if (index == 0 || no_frame || (*format != Format::png && *format != Format::gif && *format != Format::webp))
    result = finish_decoding(read_ordinary(*format, held, held.data() == whole_file.bytes.data() ? &whole_file : nullptr, cancel),
                             format);
  // Limits and cancellations are not retried, since the embedded PNG is no way around either.
  if (!result && *format == Format::ico &&
      (result.error().kind == BuiltInDecodeError::Kind::unreadable ||
       result.error().kind == BuiltInDecodeError::Kind::fallback)) {
    // Frees the bytes read above before the retry reads the file again, so that two copies are not
    // held at once. `held` and `bytes` may dangle from here on and must not be used.
    file = {};
    result = retry_icon(path, result.error(), cancel);
  }
  return result;
}

DecodedFacts facts_of(const Stored& stored) {
  DecodedFacts facts;
  facts.decoder = BUILT_IN_DECODER;
  // Depth is per channel: 32 bits over 4 channels gives 8, as does 24 over 3. The rgb5 layout
  // states its 5 bits directly instead of dividing.
  const auto set = [&](const char* name, unsigned channels) {
    facts.color_type = name;
    facts.bit_depth = static_cast<std::uint8_t>(stored.bits_per_pixel / channels);
  };
  switch (stored.layout) {
    case Layout::alpha: set("Alpha", 1); break;
    case Layout::grey: set("Grayscale", 1); break;
    case Layout::grey_alpha: set("Grayscale with alpha", 2); break;
    case Layout::rgb: set("RGB", 3); break;
    case Layout::rgb5: facts.color_type = "RGB"; facts.bit_depth = 5; break;
    case Layout::rgba: set("RGB with alpha", 4); break;
    case Layout::rgb_float: set("RGB (floating point)", 3); break;
    case Layout::rgba_float: set("RGB with alpha (floating point)", 4); break;
    case Layout::cmyk: set("CMYK", 4); break;
    case Layout::indexed: set("Indexed", 1); break;
  }
  return facts;
}

DecodeResult as_result(BuiltInResult&& result) {
  if (result) return std::move(*result);
  if (result.error().kind == BuiltInDecodeError::Kind::canceled) return std::unexpected(DecodeFailure::cancellation());
  return std::unexpected(DecodeFailure::because(std::move(result.error().reason)));
}

// Cancellation and damage end here. An unsupported file, Lab color for example, goes to the
// platform decoder, and if that fails too the Photoshop reader's reason is reported.
DecodeResult photoshop(const std::filesystem::path& path, const CancelCheck& cancel) {
  auto read = psd::read_image(path, cancel);
  if (read) return std::move(*read);
  switch (read.error().kind) {
    case psd::PsdFailure::Kind::canceled: return std::unexpected(DecodeFailure::cancellation());
    case psd::PsdFailure::Kind::damaged: return std::unexpected(DecodeFailure::because(read.error().reason));
    case psd::PsdFailure::Kind::unsupported: break;
  }
  auto platform = platform_decode(path, cancel);
  if (platform || platform.error().canceled) return platform;
  return std::unexpected(DecodeFailure::because(read.error().reason));
}

}  // namespace

// The sentence is stored as the `reason` too, so `mapped` passes it on unchanged.
std::optional<DecoderError> header_refusal(std::uint32_t width, std::uint32_t height) {
  if (auto sentence = validate_source(width, height)) return DecoderError{FailureKind::limit, *sentence, false, *sentence};
  return std::nullopt;
}

// Exactly the limit is still allowed. A 12000 by 10000 RGBA image takes 480,000,000 bytes at 8
// bits and passes; at 16 bits it takes 960,000,000 and is refused.
std::optional<DecoderError> allocation_refusal(std::uint64_t bytes) {
  if (bytes <= ALLOCATION_LIMIT) return std::nullopt;
  return failure(FailureKind::limit, "the image needs more than the 512 MiB of memory allowed to decode it", false);
}

std::expected<PixelBuffer, DecoderError> new_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                                    Sample sample) {
  if (auto refusal = header_refusal(width, height)) return std::unexpected(*refusal);
  PixelBuffer pixels{width, height, channels, sample, {}};
  // Widened to 64 bits before multiplying, so a huge image cannot wrap around to a small size and
  // slip past the check.
  const std::uint64_t size = std::uint64_t{pixels.row_size()} * height;
  if (auto refusal = allocation_refusal(size)) return std::unexpected(*refusal);
  pixels.bytes.resize(size);
  return pixels;
}

// Walks the icon directory, a 6-byte header followed by 16-byte entries, and copies out the PNG
// whose entry claims the largest area. Numbers are little-endian, and the size in the entry
// counts, not the one inside the PNG.
std::optional<std::vector<std::uint8_t>> largest_icon_png(const std::filesystem::path& path) {
  auto file = read_file(path);
  if (!file || file->bytes.size() < 6) return std::nullopt;
  const std::vector<std::uint8_t>& b = file->bytes;
  const auto u32 = [&](std::size_t at) {
    return std::uint64_t{b[at]} | std::uint64_t{b[at + 1]} << 8 | std::uint64_t{b[at + 2]} << 16 | std::uint64_t{b[at + 3]} << 24;
  };
  const std::size_t count = b[4] | b[5] << 8;
  std::optional<std::size_t> best;
  std::uint64_t best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A directory that is cut off ends the search, but entries already found stay usable.
    if (entry + 16 > b.size()) break;
    // One byte cannot hold 256, so icons store it as 0.
    const std::uint64_t width = b[entry] == 0 ? 256 : b[entry];
    const std::uint64_t height = b[entry + 1] == 0 ? 256 : b[entry + 1];
    const std::uint64_t size = u32(entry + 8), offset = u32(entry + 12);
    // The offset is tested first so that the subtraction cannot go below zero. A size of at least
    // 8 keeps the signature comparison below inside the file.
    if (size <= 7 || offset > b.size() || size > b.size() - offset) continue;
    if (std::memcmp(&b[offset], "\x89PNG\r\n\x1a\n", 8) != 0) continue;
    // On equal areas the later entry wins. A 48 by 48 entry has area 2304 and loses to one stored
    // as 0 by 0, which is 65536.
    if (!best || width * height >= best_area) {
      best = entry;
      best_area = width * height;
    }
  }
  if (!best) return std::nullopt;
  const std::uint64_t size = u32(*best + 8), offset = u32(*best + 12);
  return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(offset),
                                   b.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// The order of the tests matters: extensions outrank content for the platform and Photoshop
// routes, then the leading bytes catch such files under other names. `frame` and `whole_file` are
// used by the built-in route alone.
DecodeResult decode_raster(const std::filesystem::path& path, std::string_view extension,
                           std::span<const unsigned char> head, std::uint32_t frame,
                           const std::function<bool()>& cancel, const HeldFile& whole_file) {
  if (among(PLATFORM_EXTENSIONS, extension) || among(HEIF_EXTENSIONS, extension)) return platform_decode(path, cancel);
  if (extension == "psd" || extension == "psb") return photoshop(path, cancel);
  if (head.size() >= 4 && std::memcmp(head.data(), "8BPS", 4) == 0) return photoshop(path, cancel);
  if (heif_brand(head)) return platform_decode(path, cancel);
  BuiltInResult result = built_in(path, extension, frame, cancel, whole_file);
  // Success and final failures stop here; only a fallback goes on to the platform decoder.
  if (result || result.error().kind != BuiltInDecodeError::Kind::fallback) return as_result(std::move(result));
  auto platform = platform_decode(path, cancel);
  if (platform || platform.error().canceled) return platform;
  // Both decoders failed, so the built-in reason is given and the platform's is dropped.
  return as_result(std::move(result));
}

}  // namespace quorvel::comparison::image_decode
