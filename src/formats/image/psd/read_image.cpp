/*
 * Decodes a Photoshop document's flattened composite image into 8-bit RGBA pixels for comparison.
 * A buffered reader walks the file's sections in order (header, color mode data, image resources,
 * layer and mask data, then the composite), and each section parser leaves the reader at that
 * section's end for the next one. The resource and layer sections yield only a few facts, which
 * decide which stored channel, if any, is alpha and whether white must be taken out of the colors.
 * The composite's separate channel planes are then interleaved into pixels, and palette, gray or
 * CMYK values are turned into RGB. Failures travel back as values carrying a kind and a sentence,
 * and a cancel callback is polled between and during the long steps.
 */
#include "formats/image/psd/read_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/image/decoded/limits.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::image_decode::psd {

namespace {

constexpr const char* DAMAGED = "the Photoshop file is damaged";
constexpr const char* CUT_SHORT = "the Photoshop file is cut short";
constexpr const char* NO_COMPOSITE =
    "the Photoshop file was saved without Maximize Compatibility, so it has no composite image to compare; save it "
    "again with Maximize Compatibility turned on";
constexpr const char* UNSUPPORTED_MODE =
    "Photoshop images in this color mode or bit depth are not supported for pixel comparison, only RGB, CMYK, "
    "Grayscale, Indexed, and Bitmap images of up to 16 bits per channel";
constexpr const char* UNSUPPORTED_COMPRESSION =
    "the Photoshop file's composite image is compressed in a way that is not supported for pixel comparison";
constexpr const char* CMYK_NOTE =
    "CMYK colors are converted to RGB by a simple formula, without the color profile, for pixel comparison";
// 512 MiB. read_composite compares its estimate with this before it allocates the pixel buffers,
// so large header dimensions fail early instead of exhausting memory.
constexpr std::uint64_t MOST_WORKING_BYTES = 536'870'912;
// 4 MiB. A larger profile is skipped without an error, and the image then decodes with no profile
// attached.
constexpr std::uint32_t MOST_PROFILE_BYTES = 4'194'304;
// Equals the highest channel count read_header accepts, so a longer list could not describe real
// channels.
constexpr std::size_t MOST_ALPHA_IDENTIFIERS = 56;
constexpr std::size_t BUFFER_BYTES = 8192;

PsdFailure damaged(std::string reason = DAMAGED) { return {PsdFailure::Kind::damaged, std::move(reason)}; }
PsdFailure cut_short() { return damaged(CUT_SHORT); }

template <typename T>
using Result = std::expected<T, PsdFailure>;

// Sequential reader over a file of known length. next_ is the file offset just after the buffered
// bytes, and buffer_[used_, filled_) holds bytes fetched but not yet handed out. Reads are made at
// explicit offsets, so seeking is a matter of changing next_ and emptying the buffer.
class Source {
 public:
  Source(file_io::File file, std::uint64_t length) : file_(std::move(file)), length_(length) {}

  std::uint64_t length() const { return length_; }
  // The unread buffered bytes are subtracted because next_ runs ahead of what callers have
  // consumed. With next_ at 8192 after one full read and used_ at 26, the position is 26.
  std::uint64_t position() const { return next_ - (filled_ - used_); }

  // Fills the whole span or fails; a caller never gets a partial success. Small requests are
  // served from the buffer, which is refilled as often as needed, while the remainder of a large
  // one goes straight into the caller's memory.
  Result<void> fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      if (used_ == filled_) {
        // The buffer is empty here, so next_ is the true position and reading past the buffer
        // loses nothing. filled_ and used_ stay equal, which keeps position() right afterwards.
        if (out.size() - done >= BUFFER_BYTES) {
          auto n = file_.read_up_to_at(std::span<char>(reinterpret_cast<char*>(out.data() + done), out.size() - done), next_);
          if (!n) return std::unexpected(damaged());
          if (*n < out.size() - done) return std::unexpected(cut_short());
          next_ += *n;
          return {};
        }
        auto n = file_.read_up_to_at(std::span<char>(reinterpret_cast<char*>(buffer_.data()), buffer_.size()), next_);
        if (!n) return std::unexpected(damaged());
        // Zero bytes means end of file. Without this test the loop would go round forever with
        // nothing to copy.
        if (*n == 0) return std::unexpected(cut_short());
        next_ += *n;
        filled_ = *n;
        used_ = 0;
      }
      const std::size_t take = std::min(out.size() - done, filled_ - used_);
      std::memcpy(out.data() + done, buffer_.data() + used_, take);
      used_ += take;
      done += take;
    }
    return {};
  }

  // Reads a big-endian unsigned integer, as the format stores them. The argument must be at most
  // 8, the size of the local array. Bytes 01 02 give 1 * 256 + 2 = 258.
  Result<std::uint64_t> number(std::size_t bytes) {
    std::array<std::uint8_t, 8> b{};
    if (auto r = fill(std::span(b.data(), bytes)); !r) return std::unexpected(r.error());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | b[i];
    return value;
  }
  Result<std::uint64_t> section_length(bool psb) { return number(psb ? 8 : 4); }

  Result<void> seek_to(std::uint64_t offset) {
    // An offset equal to the length is allowed, so a section may end exactly at the end of the
    // file.
    if (offset > length_) return std::unexpected(cut_short());
    next_ = offset;
    filled_ = used_ = 0;
    return {};
  }

  // Turns a length field into an absolute end offset, measured from the current position, so it
  // must be called right after the length is read. A sum that overflows counts as damage; one that
  // passes the limit counts as a file cut short.
  Result<std::uint64_t> section_end(std::uint64_t length, std::uint64_t limit) const {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(position(), length, &end)) return std::unexpected(damaged());
    if (end > limit) return std::unexpected(cut_short());
    return end;
  }

 private:
  file_io::File file_;
  std::uint64_t length_;
  std::uint64_t next_ = 0;
  std::array<std::uint8_t, BUFFER_BYTES> buffer_{};
  std::size_t filled_ = 0;
  std::size_t used_ = 0;
};

// Evaluates the expression once, declares the name in the current scope and returns the error from
// the enclosing function on failure; the value is then read with *name. It expands to several
// statements, so it cannot be the body of an if without braces.
#define PSD_TRY(name, expression)                      \
  auto name = (expression);                            \
  if (!name) return std::unexpected(name.error())

// Walks the image resource blocks and keeps the four kinds used later, leaving the source at the
// section's end. The signature of a block is read but not compared with anything. A field stays
// unset when its block is absent or too short, and later code tells that apart from a stored zero.
Result<Resources> read_resources(Source& source) {
  Resources resources;
  PSD_TRY(length, source.number(4));
  PSD_TRY(end, source.section_end(*length, source.length()));
  // 12 is the smallest block: signature 4, id 2, empty name with its padding 2, data size 4. The
  // subtraction is unsigned, so the position must not be past the end here; the break at the
  // bottom of the loop ensures that.
  while (*end - source.position() >= 12) {
    PSD_TRY(signature, source.number(4));
    PSD_TRY(id, source.number(2));
    PSD_TRY(name_length, source.number(1));
    // The length byte and the name together take an even number of bytes. A name of length 0 skips
    // 1 padding byte, length 3 skips 3, and length 4 skips 5.
    const std::uint64_t skip = *name_length % 2 == 1 ? *name_length : *name_length + 1;
    if (auto r = source.seek_to(source.position() + skip); !r) return std::unexpected(r.error());
    // The name may have carried the position past the section, so that is tested first; otherwise
    // the unsigned subtraction would wrap to a huge number.
    if (source.position() > *end || *end - source.position() < 4) return std::unexpected(damaged());
    PSD_TRY(size, source.number(4));
    PSD_TRY(data_end, source.section_end(*size, *end));
    switch (*id) {
      case 1039:
        if (*size <= MOST_PROFILE_BYTES) {
          std::vector<std::uint8_t> profile(*size);
          if (auto r = source.fill(profile); !r) return std::unexpected(r.error());
          resources.icc_profile = std::move(profile);
        }
        break;
      case 1047:
        if (*size >= 2) {
          PSD_TRY(index, source.number(2));
          resources.transparent_index = static_cast<std::uint16_t>(*index);
        }
        break;
      case 1053: {
        std::vector<std::uint32_t> ids;
        const std::size_t n = std::min<std::uint64_t>(*size / 4, MOST_ALPHA_IDENTIFIERS);
        for (std::size_t i = 0; i < n; ++i) {
          PSD_TRY(value, source.number(4));
          ids.push_back(static_cast<std::uint32_t>(*value));
        }
        resources.alpha_identifiers = std::move(ids);
        break;
      }
      case 1057:
        // The flag is the fifth byte, after a 4-byte version. Whether merged_data was set at all
        // matters as well as its value: read_image refuses an explicit false, and uses its
        // presence to enable the white removal check.
        if (*size > 4) {
          PSD_TRY(version, source.number(4));
          PSD_TRY(flag, source.number(1));
          resources.merged_data = *flag != 0;
        }
        break;
      default: break;
    }
    // Data of odd size is followed by one padding byte. The next block is found from the size, not
    // from how much the switch consumed, so cases may read only part of their data.
    const std::uint64_t next = *data_end + (*size % 2);
    if (auto r = source.seek_to(std::min(next, source.length())); !r) return std::unexpected(r.error());
    if (next > *end) break;
  }
  if (auto r = source.seek_to(*end); !r) return std::unexpected(r.error());
  return resources;
}

// Keys whose block length takes 8 bytes instead of 4 in the large document variant. A wrong answer
// here would make read_layers misjudge where the following blocks begin.
bool long_key(std::string_view key) {
  static constexpr std::array<std::string_view, 13> KEYS{"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                         "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  return std::find(KEYS.begin(), KEYS.end(), key) != KEYS.end();
}

// Collects the layer count and whether a merged transparency block exists, skipping the layers
// themselves. An empty section yields default facts. Every successful path leaves the source at
// the section's end, where the composite begins.
Result<LayerFacts> read_layers(Source& source, bool psb) {
  LayerFacts facts;
  PSD_TRY(length, source.section_length(psb));
  PSD_TRY(end, source.section_end(*length, source.length()));
  if (*length == 0) return facts;
  PSD_TRY(info_length, source.section_length(psb));
  PSD_TRY(info_end, source.section_end(*info_length, *end));
  if (*info_length >= 2) {
    PSD_TRY(count, source.number(2));
    // The count is signed, and its sign carries meaning: transparency_channel takes a negative one
    // as a mark that the composite has transparency. Stored FF FE becomes -2, not 65534.
    facts.layer_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(*count));
  }
  if (auto r = source.seek_to(*info_end); !r) return std::unexpected(r.error());
  if (*end - source.position() >= 4) {
    PSD_TRY(mask_length, source.number(4));
    PSD_TRY(mask_end, source.section_end(*mask_length, *end));
    if (auto r = source.seek_to(*mask_end); !r) return std::unexpected(r.error());
  }
  while (source.position() <= *end && *end - source.position() >= 12) {
    std::array<std::uint8_t, 8> head{};
    if (auto r = source.fill(head); !r) return std::unexpected(r.error());
    const std::string_view signature(reinterpret_cast<const char*>(head.data()), 4);
    const std::string_view key(reinterpret_cast<const char*>(head.data() + 4), 4);
    // An unfamiliar signature or an overlong block ends the walk without an error, since the
    // section's end is already known and the facts gathered so far are still usable.
    if (signature != "8BIM" && signature != "8B64") break;
    PSD_TRY(block_length, source.number(psb && long_key(key) ? 8 : 4));
    std::uint64_t block_end = 0;
    if (__builtin_add_overflow(source.position(), *block_length, &block_end) || block_end > *end) break;
    // These blocks can supply the count when the main layer info was too short to hold one. A
    // count already found is kept.
    if ((key == "Lr16" || key == "Lr32") && *block_length >= 2 && !facts.layer_count) {
      PSD_TRY(count, source.number(2));
      facts.layer_count = static_cast<std::int16_t>(static_cast<std::uint16_t>(*count));
    }
    if (key == "Mt16" || key == "Mt32" || key == "Mtrn") facts.merged_transparency = true;
    if (auto r = source.seek_to(block_end); !r) return std::unexpected(r.error());
  }
  if (auto r = source.seek_to(*end); !r) return std::unexpected(r.error());
  return facts;
}

unsigned colour_channels(ColorMode mode) {
  switch (mode) {
    case ColorMode::rgb: return 3;
    case ColorMode::cmyk: return 4;
    default: return 1;
  }
}

const char* mode_name(ColorMode mode) {
  switch (mode) {
    case ColorMode::bitmap: return "Bitmap";
    case ColorMode::grayscale: return "Grayscale";
    case ColorMode::indexed: return "Indexed";
    case ColorMode::rgb: return "RGB";
    case ColorMode::cmyk: return "CMYK";
  }
  return "RGB";
}

// Unpacks one PackBits row; false when the runs do not fit it.
bool unpack(std::span<const std::uint8_t> packed, std::span<std::uint8_t> row) {
  // A header byte h from 0 to 127 copies the next h + 1 bytes, a negative one repeats the next
  // byte 1 - h times, and -128 does nothing. Bytes FE 05 give h = -2, so 05 is written three
  // times. Both sides are checked before every run, and decoding stops once the row is full, so
  // leftover packed bytes are ignored.
  std::size_t in = 0, out = 0;
  while (out < row.size()) {
    if (in >= packed.size()) return false;
    const auto h = static_cast<std::int8_t>(packed[in++]);
    if (h >= 0) {
      const std::size_t n = static_cast<std::size_t>(h) + 1;
      if (n > row.size() - out || n > packed.size() - in) return false;
      std::memcpy(row.data() + out, packed.data() + in, n);
      in += n;
      out += n;
    } else if (h != -128) {
      const std::size_t n = 1 - static_cast<int>(h);
      if (n > row.size() - out || in >= packed.size()) return false;
      std::memset(row.data() + out, packed[in++], n);
      out += n;
    }
  }
  return true;
}

// Maps one stored channel plane to the place its samples go in the output.
struct PlanEntry {
  std::uint16_t channel;
  unsigned destination;  // 0 to 3: red, green, blue, alpha; 4: the black store
};

// Decodes the needed channel planes into interleaved RGBA, four bytes a pixel. For Indexed images
// the first byte is still a palette index, and for Bitmap and Grayscale only the first byte and
// any alpha are filled; read_image finishes those. CMYK leaves here already converted. Channel
// numbers in the plan index the tables directly, which relies on read_header and
// transparency_channel keeping them below header.channels.
Result<std::vector<std::uint8_t>> read_composite(Source& source, const Header& header,
                                                 std::optional<std::uint16_t> transparency, bool matting,
                                                 const std::function<bool()>& cancel) {
  PSD_TRY(compression, source.number(2));
  if (*compression == 2 || *compression == 3)
    return std::unexpected(PsdFailure{PsdFailure::Kind::unsupported, UNSUPPORTED_COMPRESSION});
  if (*compression > 3) return std::unexpected(damaged());
  std::vector<PlanEntry> plan{{0, 0}};
  if (header.mode == ColorMode::rgb || header.mode == ColorMode::cmyk) {
    plan.push_back({1, 1});
    plan.push_back({2, 2});
  }
  if (header.mode == ColorMode::cmyk) plan.push_back({3, 4});
  if (transparency) plan.push_back({*transparency, 3});
  const std::uint64_t width = header.width, height = header.height;
  // Rows are padded to whole bytes: a 10-pixel row at depth 1 takes (10 + 7) / 8 = 2 bytes.
  const std::uint64_t row_size = (width * header.depth + 7) / 8;
  const std::uint64_t plane = row_size * height;
  const bool cmyk = header.mode == ColorMode::cmyk;
  const std::uint64_t working = 4 * (std::uint64_t{header.channels} * height + width * height + row_size) + (cmyk ? width * height : 0);
  if (working > MOST_WORKING_BYTES) return std::unexpected(damaged(source_limit_sentence(header.width, header.height)));
  const bool packed = *compression == 1;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint64_t> starts(header.channels);
  std::vector<std::uint64_t> lengths(header.channels, plane);
  if (packed) {
    const std::uint64_t entries = std::uint64_t{header.channels} * height;
    const std::uint64_t entry_size = header.psb ? 4 : 2;
    // The row table must fit inside the file before memory is allocated for it.
    PSD_TRY(table_end, source.section_end(entries * entry_size, source.length()));
    counts.resize(entries);
    std::vector<std::uint8_t> raw(entries * entry_size);
    if (auto r = source.fill(raw); !r) return std::unexpected(r.error());
    std::uint64_t at = *table_end;
    // Offsets are worked out for every channel, including those not in the plan, because a
    // channel's data begins where the previous channel's ends.
    for (std::size_t c = 0; c < header.channels; ++c) {
      starts[c] = at;
      std::uint64_t sum = 0;
      for (std::uint64_t y = 0; y < height; ++y) {
        const std::size_t i = c * height + y;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < entry_size; ++k) v = v << 8 | raw[i * entry_size + k];
        // This bound is also the size of packed_row, so the later reads of a row's packed bytes
        // cannot overrun it.
        if (v > 2 * row_size + 2) return std::unexpected(damaged());
        counts[i] = v;
        sum += v;
      }
      lengths[c] = sum;
      at += sum;
    }
  } else {
    for (std::size_t c = 0; c < header.channels; ++c) starts[c] = source.position() + c * plane;
  }
  // Starting at 255 makes every pixel opaque when the plan has no alpha entry.
  std::vector<std::uint8_t> out(width * height * 4, 255);
  std::vector<std::uint8_t> black(cmyk ? width * height : 0, 0);
  std::vector<std::uint8_t> row(row_size);
  std::vector<std::uint8_t> packed_row(packed ? 2 * row_size + 2 : 0);
  for (const PlanEntry& entry : plan) {
    const std::uint64_t start = starts[entry.channel];
    std::uint64_t end = 0;
    // The whole plane is checked against the file length before any of its rows is decoded.
    if (__builtin_add_overflow(start, lengths[entry.channel], &end) || end > source.length())
      return std::unexpected(cut_short());
    if (auto r = source.seek_to(start); !r) return std::unexpected(r.error());
    for (std::uint64_t y = 0; y < height; ++y) {
      if (y % 64 == 0 && cancel && cancel()) return std::unexpected(PsdFailure{PsdFailure::Kind::canceled, {}});
      if (packed) {
        const std::uint32_t count = counts[entry.channel * height + y];
        if (auto r = source.fill(std::span(packed_row.data(), count)); !r) return std::unexpected(r.error());
        if (!unpack(std::span<const std::uint8_t>(packed_row.data(), count), row)) return std::unexpected(damaged());
      } else if (auto r = source.fill(row); !r) {
        return std::unexpected(r.error());
      }
      for (std::uint64_t x = 0; x < width; ++x) {
        std::uint8_t value = 0;
        if (header.depth == 8) {
          value = row[x];
        } else if (header.depth == 16) {
          const unsigned v = row[2 * x] << 8 | row[2 * x + 1];
          // Scales 0..65535 to 0..255 with rounding. 32768 gives (8355840 + 32767) / 65535 = 128,
          // and 65535 gives 255.
          value = static_cast<std::uint8_t>((v * 255U + 32767U) / 65535U);
        } else {
          // The leftmost pixel is the highest bit, and a set bit means black.
          value = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 255;
        }
        if (entry.destination == 4) {
          black[y * width + x] = value;
        } else {
          out[(y * width + x) * 4 + entry.destination] = value;
        }
      }
    }
  }
  // Colors blended onto white cannot be darker than 255 - alpha, so each is tested against that
  // floor, lowered by one for rounding. At alpha 100 the floor is 154. A single darker component
  // shows the colors were not blended with white, and then the whole image is left as stored. This
  // must run before the CMYK conversion, while the components are still separate.
  if (matting && transparency) {
    const bool colour = header.mode == ColorMode::rgb || cmyk;
    bool passes = true;
    for (std::size_t i = 0; i < width * height && passes; ++i) {
      const std::uint8_t* px = &out[i * 4];
      const int t = px[3] == 255 ? 0 : 254 - px[3];
      passes = px[0] >= t && (!colour || (px[1] >= t && px[2] >= t)) && (!cmyk || black[i] >= t);
    }
    if (passes) remove_white(out, black, colour ? 3 : 1);
  }
  if (cmyk) {
    // Stored CMYK samples are inverted, 255 meaning no ink, so each RGB value is the ink sample
    // times the black sample over 255. 200 with black 128 gives (25600 + 127) / 255 = 100.
    for (std::size_t i = 0; i < width * height; ++i)
      for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<std::uint8_t>((out[i * 4 + c] * black[i] + 127) / 255);
  }
  return out;
}

// Reads the fixed header and rejects whatever the later stages cannot handle. Values that
// contradict the format are reported as damaged, while valid modes or depths this decoder lacks
// are reported as unsupported.
Result<Header> read_header(Source& source) {
  std::array<std::uint8_t, 4> signature{};
  if (auto r = source.fill(signature); !r) return std::unexpected(r.error());
  if (std::memcmp(signature.data(), "8BPS", 4) != 0) return std::unexpected(damaged());
  PSD_TRY(version, source.number(2));
  if (*version != 1 && *version != 2) return std::unexpected(damaged());
  // Version 2 is the large document variant, with a higher limit on each side and wider length
  // fields later in the file.
  const std::uint32_t side_limit = *version == 1 ? 30'000 : 300'000;
  std::array<std::uint8_t, 6> reserved{};
  if (auto r = source.fill(reserved); !r) return std::unexpected(r.error());
  PSD_TRY(channels, source.number(2));
  PSD_TRY(height, source.number(4));
  PSD_TRY(width, source.number(4));
  PSD_TRY(depth, source.number(2));
  PSD_TRY(mode, source.number(2));
  if (*channels < 1 || *channels > 56 || *width < 1 || *width > side_limit || *height < 1 || *height > side_limit ||
      (*depth != 1 && *depth != 8 && *depth != 16 && *depth != 32))
    return std::unexpected(damaged());
  if (auto refusal = validate_source(static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)))
    return std::unexpected(damaged(*refusal));
  if (*mode == 7 || *mode == 8 || *mode == 9)
    return std::unexpected(PsdFailure{PsdFailure::Kind::unsupported, UNSUPPORTED_MODE});
  if (*mode > 4) return std::unexpected(damaged());
  // The cast relies on ColorMode using the file's own mode numbers; the tests above have limited
  // the value to 0 to 4.
  Header header{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                static_cast<std::uint16_t>(*channels), static_cast<std::uint16_t>(*depth),
                static_cast<ColorMode>(*mode), *version == 2};
  if (header.mode == ColorMode::bitmap && header.depth != 1) return std::unexpected(damaged());
  if (header.mode == ColorMode::indexed && header.depth != 8) return std::unexpected(damaged());
  if ((header.mode == ColorMode::grayscale || header.mode == ColorMode::rgb || header.mode == ColorMode::cmyk) &&
      header.depth != 8 && header.depth != 16)
    return std::unexpected(PsdFailure{PsdFailure::Kind::unsupported, UNSUPPORTED_MODE});
  // Guarantees that the color planes read_composite plans for exist, since it indexes its tables
  // by them unchecked.
  if (header.channels < colour_channels(header.mode)) return std::unexpected(damaged());
  return header;
}

}  // namespace

// Chooses which channel beyond the color channels is the composite's alpha, or none. A negative
// layer count or a merged transparency block settles it as the first extra channel. Otherwise an
// identifier of 0 marks it. Failing that, the first extra channel is taken unless there are other
// identifiers or a positive layer count, in which case the extras are treated as plain saved
// channels.
std::optional<std::uint16_t> transparency_channel(std::uint16_t channels, ColorMode mode, const Resources& resources,
                                                  const LayerFacts& layers) {
  if (mode == ColorMode::bitmap || mode == ColorMode::indexed) return std::nullopt;
  const auto n = static_cast<std::uint16_t>(colour_channels(mode));
  if (channels <= n) return std::nullopt;
  if ((layers.layer_count && *layers.layer_count < 0) || layers.merged_transparency) return n;
  const bool positive = layers.layer_count && *layers.layer_count > 0;
  if (resources.alpha_identifiers) {
    const auto& ids = *resources.alpha_identifiers;
    const auto zero = std::find(ids.begin(), ids.end(), 0U);
    if (zero != ids.end()) {
      if (ids.size() > channels) return std::nullopt;
      // The identifiers describe the last channels of the file. With 5 channels and identifiers
      // {7, 0}, the zero is at index 1 and the channel is 1 + (5 - 2) = 4. The size test above
      // keeps the subtraction from wrapping.
      const auto channel = static_cast<std::size_t>(zero - ids.begin()) + (channels - ids.size());
      return channel >= n ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(channel)) : std::nullopt;
    }
    if (!ids.empty() || positive) return std::nullopt;
    return n;
  }
  if (positive) return std::nullopt;
  return n;
}

// Undoes blending onto white in place: subtracts the white share, 255 - a, then divides by alpha.
// A stored 200 at alpha 128 gives 200 + 128 - 255 = 73, then (73 * 255 + 64) / 128 = 145. black
// may be empty, as it is for modes other than CMYK.
void remove_white(std::span<std::uint8_t> rgba, std::span<std::uint8_t> black, unsigned components) {
  const auto undo = [](std::uint8_t& c, unsigned a) {
    const int lifted = std::max(static_cast<int>(c) + static_cast<int>(a) - 255, 0);
    c = static_cast<std::uint8_t>(std::min(255U, (static_cast<unsigned>(lifted) * 255 + a / 2) / a));
  };
  for (std::size_t i = 0; i * 4 + 3 < rgba.size(); ++i) {
    const unsigned a = rgba[i * 4 + 3];
    // Opaque pixels hold no white, and alpha 0 would divide by zero.
    if (a == 0 || a == 255) continue;
    for (unsigned c = 0; c < components; ++c) undo(rgba[i * 4 + c], a);
    if (i < black.size()) undo(black[i], a);
  }
}

std::expected<DecodedImage, PsdFailure> read_image(const std::filesystem::path& path,
                                                   const std::function<bool()>& cancel) {
  // O_NONBLOCK keeps the open from hanging on a named pipe with no writer; the regular file test
  // then rejects it.
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  struct stat status {};
  if (!file || ::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::unexpected(damaged("the image could not be opened"));
  Source source(std::move(*file), static_cast<std::uint64_t>(status.st_size));
  PSD_TRY(header, read_header(source));
  PSD_TRY(mode_length, source.number(4));
  PSD_TRY(mode_end, source.section_end(*mode_length, source.length()));
  std::vector<std::uint8_t> palette;
  if (header->mode == ColorMode::indexed) {
    if (*mode_length < 768) return std::unexpected(damaged());
    // The palette holds 256 reds, then 256 greens, then 256 blues, which is why the lookup below
    // adds 256 and 512 to the index.
    palette.resize(768);
    if (auto r = source.fill(palette); !r) return std::unexpected(r.error());
  }
  if (auto r = source.seek_to(*mode_end); !r) return std::unexpected(r.error());
  PSD_TRY(resources, read_resources(source));
  // merged_data is optional, and an unset one does not equal false, so only a file that explicitly
  // says it has no composite is refused here.
  if (resources->merged_data == false) return std::unexpected(damaged(NO_COMPOSITE));
  PSD_TRY(layers, read_layers(source, header->psb));
  if (source.position() >= source.length()) return std::unexpected(damaged(NO_COMPOSITE));
  if (cancel && cancel()) return std::unexpected(PsdFailure{PsdFailure::Kind::canceled, {}});
  const auto transparency = transparency_channel(header->channels, header->mode, *resources, *layers);
  PSD_TRY(pixels, read_composite(source, *header, transparency, resources->merged_data.has_value(), cancel));
  std::vector<std::string> notes;
  const std::size_t count = std::size_t{header->width} * header->height;
  switch (header->mode) {
    case ColorMode::indexed:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* px = &(*pixels)[i * 4];
        // The index is copied out first because the next line overwrites the byte that holds it.
        const unsigned index = px[0];
        px[0] = palette[index];
        px[1] = palette[256 + index];
        px[2] = palette[512 + index];
        px[3] = resources->transparent_index && *resources->transparent_index == index ? 0 : 255;
      }
      break;
    case ColorMode::bitmap:
    case ColorMode::grayscale:
      for (std::size_t i = 0; i < count; ++i) (*pixels)[i * 4 + 1] = (*pixels)[i * 4 + 2] = (*pixels)[i * 4];
      break;
    case ColorMode::rgb: break;
    case ColorMode::cmyk: notes.emplace_back(CMYK_NOTE); break;
  }
  if (pixels->size() != count * 4) return std::unexpected(damaged());
  DecodedImage decoded;
  decoded.image = RgbaImage{header->width, header->height, std::move(*pixels)};
  decoded.notes = std::move(notes);
  decoded.facts.color_type = transparency ? std::string(mode_name(header->mode)) + " with alpha" : mode_name(header->mode);
  decoded.facts.icc_profile = std::move(resources->icc_profile);
  decoded.facts.decoder = BUILT_IN_DECODER;
  // Reports the depth stored in the file, such as 1 or 16, although the decoded pixels have 8 bits
  // per channel.
  decoded.facts.bit_depth = static_cast<std::uint8_t>(header->depth);
  decoded.facts.orientation = 1;
  return decoded;
}

}  // namespace quorvel::comparison::image_decode::psd
