/*
 * Turns an image's bytes and its decoder's facts into a flat list of labelled texts. `read` parses
 * the EXIF block and the PNG chunks once and hands them to small helpers, most of which answer
 * with an optional text; an absent answer adds no entry. Where several sources may state the same
 * fact, a helper asks them in a fixed order and the first usable one wins. `Entries` keeps the
 * order of the calls and drops blank values, so a helper may return an empty string to say
 * nothing.
 */
#include "formats/image/metadata/image_metadata.hpp"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/encodings/text_encoding.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::image_metadata {

namespace {

using exif::Context;
using Bytes = std::span<const std::uint8_t>;

constexpr auto IMAGE = "Image";
constexpr auto EXIF = "EXIF";
constexpr auto PNG_TEXT = "PNG text";
constexpr auto EMBEDDED_PROFILE = "Embedded ICC profile";
// The tag count is a 32-bit number taken from the profile itself, so without a cap a tiny profile
// could ask for billions of loop passes.
constexpr std::size_t MOST_ICC_TAGS = 256;
constexpr std::size_t MOST_MLUC_RECORDS = 64;

// Indexed by the EXIF orientation value, 1 to 8, so the order is fixed. Slot 0 also serves numbers
// past the end of the table.
constexpr std::array<const char*, 9> ORIENTATIONS{
    "Unknown",
    "Normal",
    "Mirrored horizontally",
    "Rotated 180°",
    "Mirrored vertically",
    "Mirrored horizontally and rotated 90° counterclockwise",
    "Rotated 90° clockwise",
    "Mirrored horizontally and rotated 90° clockwise",
    "Rotated 90° counterclockwise",
};

// Reads big-endian and checks no bounds: the caller must know that four bytes start at `at`. The
// casts come before the shifts because a plain byte is promoted to a signed int, where 0x80 << 24
// would not fit.
std::uint32_t big32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Whether [offset, offset + size) lies inside `total` bytes, without wrapping.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  // The first test keeps the subtraction from going below zero. With total 100, offset 90 and size
  // 20 the second test is 20 <= 10, so false; an empty range at the very end counts as inside.
  return offset <= total && size <= total - offset;
}

// A view, not a copy: it is valid only as long as the bytes behind it.
std::string_view as_text(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

bool blank(std::string_view value) { return encodings::trim_unicode_white_space(value).empty(); }

class Entries {
 public:
  void add(std::string key, std::string label, const char* group, std::string value) {
    // Blank values are filtered here for every group, so a Software tag of three spaces is never
    // listed.
    if (blank(value)) return;
    // The brace order is key, label, value, group, which differs from the parameter order.
    list_.push_back({std::move(key), std::move(label), std::move(value), group});
  }
  std::vector<domain::MetadataEntry> take() { return std::move(list_); }

 private:
  std::vector<domain::MetadataEntry> list_;
};

// Makes a file without an EXIF block look the same as a block without the tag, so callers have one
// case to handle.
std::optional<exif::Field> field(const std::optional<exif::Block>& block, Context context, std::uint16_t tag) {
  return block ? block->field(context, tag) : std::nullopt;
}

// The first element of a BYTE, SHORT or LONG field.
std::optional<std::uint32_t> integer(const std::optional<exif::Block>& block, Context context, std::uint16_t tag) {
  const auto f = field(block, context, tag);
  if (!f) return std::nullopt;
  const auto values = exif::integers(*f);
  return values.empty() ? std::nullopt : std::optional<std::uint32_t>(values.front());
}

// Divides as floating point, so a zero denominator gives infinity or NaN instead of trapping.
// `resolution` tests the denominators beforehand, `position` tests the finished sum.
double quotient(std::pair<std::uint32_t, std::uint32_t> r) {
  return static_cast<double>(r.first) / static_cast<double>(r.second);
}

std::string resolution_text(double x, double y) { return fmt::format("{} × {} dpi", number(x), number(y)); }

// Asks EXIF, then the PNG pHYs chunk, then the JFIF header. A source that gives no absolute unit
// is passed over, so EXIF with unit 1 still lets a JFIF density through.
std::optional<std::string> resolution(Bytes file, const std::optional<exif::Block>& block,
                                      const std::vector<exif::PngChunk>& chunks) {
  const auto x = field(block, Context::primary, 282);
  const auto y = field(block, Context::primary, 283);
  if (x && y) {
    const auto xs = exif::rationals(*x);
    const auto ys = exif::rationals(*y);
    // A missing unit compares unequal to both 1 and 3, so the numbers are then taken as dots per
    // inch.
    const auto unit = integer(block, Context::primary, 296);
    // A zero denominator states no resolution: the next source is asked rather than "inf" shown.
    if (!xs.empty() && !ys.empty() && unit != 1U && xs.front().second != 0 && ys.front().second != 0) {
      // Unit 3 counts per centimetre: 300 becomes 300 × 2.54 = 762 dpi.
      const double factor = unit == 3U ? 2.54 : 1.0;
      return resolution_text(quotient(xs.front()) * factor, quotient(ys.front()) * factor);
    }
  }
  for (const auto& chunk : chunks) {
    if (chunk.type != "pHYs") continue;
    // The data is two four-byte densities and a unit byte, hence more than 8 bytes. Unit 1 is the
    // metre, and an inch is 0.0254 m: 2835 × 0.0254 = 72.009, shown as "72.01".
    if (chunk.data.size() > 8 && chunk.data[8] == 1)
      return resolution_text(big32(chunk.data, 0) * 0.0254, big32(chunk.data, 4) * 0.0254);
    // The first pHYs chunk settles the matter, usable or not; later ones are not looked at.
    break;
  }
  // The JFIF segment must come right after the start marker: its name is at bytes 6 to 10, the
  // unit at 13 and the densities at 14 to 17, so 18 bytes are needed. The size test has to stay
  // first, as the later operands read those bytes.
  if (file.size() >= 18 && as_text(file).starts_with("\xFF\xD8\xFF\xE0") && as_text(file.subspan(6, 4)) == "JFIF" &&
      file[10] == 0) {
    // Unit 0 states only an aspect ratio, so it and unknown units give factor 0 and no resolution.
    const double factor = file[13] == 1 ? 1.0 : file[13] == 2 ? 2.54 : 0.0;
    if (factor != 0.0)
      return resolution_text((file[14] << 8 | file[15]) * factor, (file[16] << 8 | file[17]) * factor);
  }
  return std::nullopt;
}

std::optional<std::string> color_profile(const image_decode::DecodedFacts* facts,
                                         const std::vector<exif::PngChunk>& chunks) {
  // An embedded profile outranks a profile name. If its description cannot be read, the fixed
  // label still tells that a profile is there.
  if (facts != nullptr && facts->icc_profile)
    return icc_description(*facts->icc_profile).value_or(EMBEDDED_PROFILE);
  if (facts != nullptr && facts->profile_name) return facts->profile_name;
  for (const auto& chunk : chunks)
    if (chunk.type == "sRGB") return std::string("sRGB");
  return std::nullopt;
}

std::optional<std::string> orientation(const std::optional<exif::Block>& block,
                                       const image_decode::DecodedFacts* facts) {
  std::optional<std::uint32_t> value;
  // Values from 256 up count as not stated, so 300 falls through to the decoder's value, while 9
  // to 255 are kept and shown as "Unknown".
  if (const auto stated = integer(block, Context::primary, 274); stated && *stated < 256) {
    value = stated;
  } else if (facts != nullptr && facts->orientation && *facts->orientation != 1) {
    // Reached only when the decoder reports something other than 1; an upright image is listed as
    // "Normal" only if its EXIF says so.
    value = *facts->orientation;
  }
  if (!value) return std::nullopt;
  return ORIENTATIONS[*value < ORIENTATIONS.size() ? *value : 0];
}

// "YYYY:MM:DD HH:MM:SS" with digits becomes "YYYY-MM-DD HH:MM:SS"; blanks, with or without the
// four colons, mean unknown.
std::string date_taken(std::string value) {
  // Other lengths are passed on unchanged: "2024:05:06" stays as it is.
  if (value.size() != 19) return value;
  constexpr std::string_view FORM = "dddd:dd:dd dd:dd:dd";
  bool digits = true;
  bool blanks = true;
  bool blanks_and_colons = true;
  // One pass tests three shapes at once; each flag stays true only while every character so far
  // fits its shape.
  for (std::size_t i = 0; i < FORM.size(); ++i) {
    const char c = value[i];
    digits = digits && (FORM[i] == 'd' ? c >= '0' && c <= '9' : c == FORM[i]);
    blanks = blanks && c == ' ';
    blanks_and_colons = blanks_and_colons && c == (FORM[i] == ':' ? ':' : ' ');
  }
  if (digits) {
    value[4] = '-';
    value[7] = '-';
    return value;
  }
  return blanks || blanks_and_colons ? std::string("unknown") : value;
}

// Empty text stays empty, so that `Entries` drops it rather than listing a bare "f/" or " mm".
std::string with_unit(std::string text, std::string_view before, std::string_view after) {
  if (text.empty()) return text;
  return fmt::format("{}{}{}", before, text, after);
}

// A camera field in its shown form: texts trimmed, numbers with their units.
std::string camera_value(const exif::Field& f) {
  // Type 2 is ASCII. The date is kept out because `ascii` would trim nineteen blanks to nothing,
  // and `date_taken` could no longer report them as "unknown".
  if (f.type == 2 && f.tag != 36867) return ascii(f);
  const auto rationals = exif::rationals(f);
  switch (f.tag) {
    case 33434: {  // exposure time
      if (rationals.empty()) return with_unit(encodings::lossy_utf8(exif::display(f)), "", " s");
      const auto [n, d] = rationals.front();
      // Fractions below one second become one over something: 10/40 gives "1/4 s", while 5/2 goes
      // on to "2.5 s". A zero numerator must be excluded, since it is the divisor here.
      if (n < d && n != 0) return fmt::format("1/{} s", exif::decimal(static_cast<double>(d) / n));
      return exif::decimal(quotient(rationals.front())) + " s";
    }
    case 33437: return with_unit(encodings::lossy_utf8(exif::display(f)), "f/", "");
    case 37386: return with_unit(encodings::lossy_utf8(exif::display(f)), "", " mm");
    case 36867: {
      if (f.type != 2) return encodings::lossy_utf8(exif::display(f));
      const auto strings = exif::strings(f);
      return strings.empty() ? std::string() : date_taken(encodings::lossy_utf8(strings.front()));
    }
    default: return encodings::lossy_utf8(exif::display(f));
  }
}

// Adds up degrees, minutes and seconds and appends the hemisphere letter. Type 5 is the unsigned
// RATIONAL; other types are refused.
std::optional<std::string> position(const std::optional<exif::Block>& block, std::uint16_t tag,
                                    std::uint16_t reference) {
  const auto f = field(block, Context::gps, tag);
  if (!f || f->type != 5) return std::nullopt;
  const auto parts = exif::rationals(*f);
  if (parts.empty()) return std::nullopt;
  double degrees = 0;
  constexpr std::array<double, 3> scale{1, 60, 3600};
  // Fewer than three parts are fine and further ones are ignored. 47, 22 and 3693/100 give 47 +
  // 22/60 + 36.93/3600 = 47.376925.
  for (std::size_t i = 0; i < parts.size() && i < scale.size(); ++i) degrees += quotient(parts[i]) / scale[i];
  // One zero denominator makes the whole sum infinite or NaN, so the position is dropped rather
  // than shown in part.
  if (!std::isfinite(degrees)) return std::nullopt;
  const auto ref = field(block, Context::gps, reference);
  const std::string text = fmt::format("{:.6f}° {}", degrees, ref ? ascii(*ref) : std::string());
  // Without a reference the format leaves a space after the degree sign, which the trim removes.
  return std::string(encodings::trim_unicode_white_space(text));
}

std::optional<std::string> altitude(const std::optional<exif::Block>& block) {
  const auto f = field(block, Context::gps, 6);
  if (!f) return std::nullopt;
  // A missing reference compares unequal to 1 and so reads as above sea level.
  const bool below = integer(block, Context::gps, 5) == 1U;
  return fmt::format("{} m{}", encodings::lossy_utf8(exif::display(*f)), below ? " below sea level" : "");
}

// Cut to LONGEST_TEXT characters and an ellipsis.
std::string bounded(std::string text) {
  // A length in bytes that ends on a character boundary: for 1,001 times "é" it is 2,000.
  const std::size_t kept = encodings::prefix_length(text, LONGEST_TEXT);
  if (kept == text.size()) return text;
  text.resize(kept);
  return text + "…";
}

struct PngText {
  std::string keyword;
  std::string text;
};

// Splits a text chunk at its first zero byte into keyword and text, undoing compression where
// needed. Damaged chunks give none, so they take up no place in the caller's limit.
std::optional<PngText> png_text(const exif::PngChunk& chunk) {
  // Told by type first: the image data's many chunks are no texts.
  if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt") return std::nullopt;
  const auto data = chunk.data;
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data.data(), 0, data.size()));
  if (zero == nullptr) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(zero - data.data());
  // The keyword is Latin-1 in all three chunk types; only the text of iTXt is UTF-8.
  PngText out{latin1(data.first(end)), {}};
  const Bytes rest = data.subspan(end + 1);
  if (chunk.type == "tEXt") {
    out.text = latin1(rest);
  } else if (chunk.type == "zTXt") {
    if (rest.empty()) return std::nullopt;
    // Skips the compression method byte that stands before the zlib stream.
    auto inflated = inflate(rest.subspan(1));
    if (!inflated) return std::nullopt;
    out.text = latin1(*inflated);
  } else if (chunk.type == "iTXt") {
    // A compression flag and a method byte come first, then two zero-terminated strings, then the
    // text.
    if (rest.size() < 3) return std::nullopt;
    const bool compressed = rest[0] == 1;
    Bytes tail = rest.subspan(2);
    // Each pass drops one string with its zero: "de\0Kommentar\0drü" ends as "drü". A missing zero
    // means the chunk is cut short.
    for (int field = 0; field < 2; ++field) {  // the language tag, then the translated keyword
      const auto* stop = static_cast<const std::uint8_t*>(std::memchr(tail.data(), 0, tail.size()));
      if (stop == nullptr) return std::nullopt;
      tail = tail.subspan(static_cast<std::size_t>(stop - tail.data()) + 1);
    }
    if (compressed) {
      auto inflated = inflate(tail);
      if (!inflated) return std::nullopt;
      // The inflated bytes may stop inside a character, but 65,536 bytes hold far more than
      // LONGEST_TEXT characters, so `bounded` cuts that end away.
      out.text = encodings::lossy_utf8(as_text(*inflated));
    } else {
      out.text = encodings::lossy_utf8(as_text(tail));
    }
  } else {
    return std::nullopt;
  }
  out.text = bounded(std::move(out.text));
  return out;
}

// Gathers the texts first, then numbers repeated keywords so that their keys differ: "Comment",
// "Comment#2". Blank texts are dropped only in `Entries::add`, so they still use up a number.
void png_texts(const std::vector<exif::PngChunk>& chunks, Entries& entries) {
  std::vector<PngText> texts;
  for (const auto& chunk : chunks) {
    if (texts.size() == MOST_TEXTS) break;
    if (auto text = png_text(chunk)) texts.push_back(std::move(*text));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::size_t n = 1;
    // Compares with each earlier text, which stays cheap because there are at most 50. Only the
    // text is moved out below; the keyword must remain for these comparisons.
    for (std::size_t j = 0; j < i; ++j) n += texts[j].keyword == texts[i].keyword ? 1 : 0;
    const std::string& keyword = texts[i].keyword;
    if (n == 1) {
      entries.add("png.text." + keyword, keyword, PNG_TEXT, std::move(texts[i].text));
    } else {
      entries.add(fmt::format("png.text.{}#{}", keyword, n), fmt::format("{} ({})", keyword, n), PNG_TEXT,
                  std::move(texts[i].text));
    }
  }
}

// Picks the English record of a multi-language text, else the first. A record is language,
// country, length and offset, 12 bytes in all, and the offset counts from the start of `data`.
std::optional<std::string> mluc_text(Bytes data) {
  if (data.size() < 16) return std::nullopt;
  const std::uint64_t count = big32(data, 8);
  const std::uint64_t record_size = big32(data, 12);
  std::optional<std::uint64_t> chosen;
  for (std::uint64_t i = 0; i < count && i < MOST_MLUC_RECORDS; ++i) {
    // Computed in 64 bits: an index below 64 times a 32-bit record size cannot wrap.
    const std::uint64_t at = 16 + i * record_size;
    if (inside(at, 12, data.size()) && data[at] == 'e' && data[at + 1] == 'n') {
      chosen = at;
      break;
    }
  }
  if (!chosen) {
    // The first record starts at byte 16 and is 12 bytes long, hence 28.
    if (data.size() < 28) return std::nullopt;
    chosen = 16;
  }
  const std::uint64_t length = big32(data, *chosen + 4);
  const std::uint64_t offset = big32(data, *chosen + 8);
  if (!inside(offset, length, data.size())) return std::nullopt;
  const encodings::TextEncoding utf16(encodings::TextEncoding::Utf16{true, false});
  // Clearing the lowest bit drops an odd last byte, since UTF-16 units are two bytes: 9 becomes 8.
  return utf16.decode(as_text(data.subspan(offset, length & ~std::uint64_t{1}))).text;
}

}  // namespace

std::string number(double value) {
  std::string text = fmt::format("{:.2f}", value);
  // The two decimals guarantee a point, which stops the removal of zeros: "100.00" becomes "100."
  // and then "100", not "1". Infinity and NaN have no decimals to strip.
  if (!std::isfinite(value)) return text;
  while (text.ends_with('0')) text.pop_back();
  while (text.ends_with('.')) text.pop_back();
  return text;
}

std::string latin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes from 0x80 up take two bytes in UTF-8, so 0xE9 becomes C3 A9 and the result may outgrow
  // the reserved size.
  for (const std::uint8_t byte : bytes) encodings::append_utf8(out, byte);
  return out;
}

std::string ascii(const exif::Field& field) {
  std::string out;
  for (const std::string& text : exif::strings(field)) {
    const std::string decoded = encodings::lossy_utf8(text);
    // A view into `decoded`, which must therefore stay alive until the text is appended.
    const std::string_view trimmed = encodings::trim_unicode_white_space(decoded);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ", ";
    out += trimmed;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  // The buffer has its final size from the start, so a small stream cannot make the output grow
  // past the limit.
  std::vector<std::uint8_t> out(MOST_INFLATED);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  // A chunk's data is at most 2^31 bytes, which fits zlib's count.
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // The leading :: selects zlib's function; the bare name would find this one.
  const int status = ::inflate(&stream, Z_FINISH);
  const std::size_t written = out.size() - stream.avail_out;
  inflateEnd(&stream);
  const bool full = stream.avail_out == 0;
  // A full buffer is a deliberate cut and is accepted: 200,000 letters give their first 65,536
  // bytes. A stream that stops early with room left in the buffer is damaged and gives none.
  if (status != Z_STREAM_END && !(full && (status == Z_OK || status == Z_BUF_ERROR))) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::string> icc_description(std::span<const std::uint8_t> profile) {
  // 128 header bytes and the four-byte tag count.
  if (profile.size() < 132) return std::nullopt;
  const std::uint64_t tags = big32(profile, 128);
  std::optional<Bytes> data;
  for (std::uint64_t i = 0; i < tags && i < MOST_ICC_TAGS; ++i) {
    // A table entry is a signature, an offset from the start of the profile and a size, four bytes
    // each.
    const std::uint64_t entry = 132 + 12 * i;
    if (!inside(entry, 12, profile.size())) continue;
    if (as_text(profile.subspan(entry, 4)) != "desc") continue;
    const std::uint64_t offset = big32(profile, entry + 4);
    const std::uint64_t size = big32(profile, entry + 8);
    // The first "desc" tag decides: if its range is wrong, no later one is tried. Four bytes are
    // the least that can hold the type read below.
    if (!inside(offset, size, profile.size()) || size < 4) return std::nullopt;
    data = profile.subspan(offset, size);
    break;
  }
  if (!data) return std::nullopt;
  std::string text;
  const std::string_view type = as_text(data->first(4));
  // Here "desc" names the data's type, not the tag. Its character count is at byte 8 and the
  // characters start at byte 12.
  if (type == "desc") {
    if (data->size() < 12) return std::nullopt;
    const std::uint64_t count = big32(*data, 8);
    // The count is 64 bits wide, so adding 12 cannot wrap even for the largest stated value.
    if (count + 12 > data->size()) return std::nullopt;
    Bytes characters = data->subspan(12, count);
    if (const auto* zero = static_cast<const std::uint8_t*>(std::memchr(characters.data(), 0, characters.size())))
      characters = characters.first(static_cast<std::size_t>(zero - characters.data()));
    text = latin1(characters);
  } else if (type == "mluc") {
    auto decoded = mluc_text(*data);
    if (!decoded) return std::nullopt;
    text = std::move(*decoded);
  } else {
    return std::nullopt;
  }
  // Zeros come off before white space, because the white space trim is not relied on to remove
  // them. A text with nothing left counts as no description.
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == '\0') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '\0') trimmed.remove_suffix(1);
  trimmed = encodings::trim_unicode_white_space(trimmed);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The order of the `add` calls is the order of the list: image facts, camera fields, GPS, then PNG
// texts.
std::vector<domain::MetadataEntry> read(const ImageMetadataInput& input) {
  const Bytes file = input.bytes;
  const std::optional<exif::Block> block = exif::Block::of_file(file);
  const std::vector<exif::PngChunk> chunks = png_chunks(file);
  const image_decode::DecodedFacts* facts = input.facts;
  Entries entries;

  entries.add("image.format", "Format", IMAGE, std::string(input.format));
  if (input.dimensions)
    entries.add("image.dimensions", "Dimensions", IMAGE,
                fmt::format("{} × {} pixels", input.dimensions->first, input.dimensions->second));
  if (facts != nullptr && facts->bit_depth)
    entries.add("image.bitDepth", "Bit depth", IMAGE, fmt::format("{} bits per channel", *facts->bit_depth));
  if (facts != nullptr && facts->color_type) entries.add("image.colorType", "Color type", IMAGE, *facts->color_type);
  if (auto value = resolution(file, block, chunks)) entries.add("image.resolution", "Resolution", IMAGE, *value);
  if (auto value = color_profile(facts, chunks)) entries.add("image.colorProfile", "Color profile", IMAGE, *value);
  if (auto value = orientation(block, facts)) entries.add("image.orientation", "Orientation", IMAGE, *value);
  // A single frame is the ordinary case and is not listed.
  if (input.frames && *input.frames > 1) entries.add("image.frames", "Frames", IMAGE, fmt::to_string(*input.frames));

  struct Camera {
    const char* key;
    const char* label;
    Context context;
    std::uint16_t tag;
  };
  // Rows are listed in this order. The context is part of the lookup, so tag 271 in the EXIF
  // directory is not taken for the camera make.
  static constexpr std::array<Camera, 9> CAMERA{{
      {"exif.make", "Camera make", Context::primary, 271},
      {"exif.model", "Camera model", Context::primary, 272},
      {"exif.lens", "Lens", Context::exif, 42036},
      {"exif.exposureTime", "Exposure time", Context::exif, 33434},
      {"exif.fNumber", "F-number", Context::exif, 33437},
      {"exif.iso", "ISO", Context::exif, 34855},
      {"exif.focalLength", "Focal length", Context::exif, 37386},
      {"exif.dateTimeOriginal", "Date taken", Context::exif, 36867},
      {"exif.software", "Software", Context::primary, 305},
  }};
  for (const Camera& camera : CAMERA)
    if (const auto f = field(block, camera.context, camera.tag))
      entries.add(camera.key, camera.label, EXIF, camera_value(*f));
  // Each coordinate tag goes with the reference tag one below it, which holds the hemisphere
  // letter.
  if (auto value = position(block, 2, 1)) entries.add("exif.gpsLatitude", "GPS latitude", EXIF, *value);
  if (auto value = position(block, 4, 3)) entries.add("exif.gpsLongitude", "GPS longitude", EXIF, *value);
  if (auto value = altitude(block)) entries.add("exif.gpsAltitude", "GPS altitude", EXIF, *value);
  png_texts(chunks, entries);
  return entries.take();
}

}  // namespace quorvel::comparison::image_metadata
