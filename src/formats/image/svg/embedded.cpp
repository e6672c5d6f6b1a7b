/*
 * Finds the data: URLs in a drawing's text and returns the first reason not to render the drawing.
 * Walk gathers entity declarations, then reads XML events and passes attribute values, text, CDATA
 * and processing instructions through text, data_url and embedded. Decoded bytes that are markup
 * get a Walk of their own one level deeper; others go to embedded_image_size, whose parsers read
 * dimensions from headers without decoding pixels. Nested walks share one count of decompressed
 * bytes by reference, while the depth is passed by value. An empty result from a parser means no
 * size in that format; from a Walk method it means nothing to refuse.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/image/decoded/limits.hpp"
#include "formats/image/svg/internal/embedded.hpp"
#include "formats/image/svg/render.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"

namespace quorvel::comparison::image_decode::svg {

namespace {

// Drawings embedded in drawings: the renderer loads each as a document of its own.
constexpr std::size_t MOST_NESTING = 8;
// All the decompressing of one drawing, nested ones included, stays within its size limit.
constexpr std::uint64_t MOST_INFLATED = 33'554'432;
// Images an ICO or animated-cursor file may list; a header listing more is looked at no further.
constexpr std::size_t MOST_ICONS = 4'096;

using Size = std::pair<std::uint32_t, std::uint32_t>;

// These readers do no bounds check: the caller must know that the last byte read lies inside b.
// The casts through unsigned char keep bytes of 0x80 and above from turning negative where char is
// signed. Bytes 01 02 give 258 here and 513 in le16.
std::uint32_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 | static_cast<unsigned char>(b[at]);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }
// Three bytes, low one first, as WebP's extended header stores its canvas sides.
std::uint32_t le24(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 | le16(b, at);
}

// Takes the maximum of each side separately, so 10 × 50 and 40 × 20 give 40 × 50, a size neither
// image has. Both sides then bound every image merged in.
Size larger(Size a, Size b) { return {std::max(a.first, b.first), std::max(a.second, b.second)}; }

std::optional<Size> png_size(std::string_view b) {
  // The 24 bytes are the 8-byte signature, the chunk's length and type, and the two sides at 16
  // and 20. IHDR has to be the first chunk for those offsets to hold.
  if (b.size() < 24 || !b.starts_with("\x89PNG\r\n\x1a\n") || b.substr(12, 4) != "IHDR") return std::nullopt;
  return Size{be32(b, 16), be32(b, 20)};
}

// Steps from marker to marker until a frame header gives the size. Segments before it, such as
// metadata, are skipped by their stated length, so a thumbnail inside one is not mistaken for the
// image.
std::optional<Size> jpeg_size(std::string_view b) {
  if (b.size() < 4 || !b.starts_with("\xFF\xD8")) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    // A marker may be preceded by extra 0xFF fill bytes; moving one byte on lets the last of them
    // serve as the marker's prefix.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the next marker's bytes
    // for one.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::uint32_t length = be16(b, at + 2);
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions), which lie in the same range but carry no dimensions.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      // Height comes before width in a frame header, hence the swapped offsets; the byte at 4 is
      // the sample precision.
      return Size{be16(b, at + 7), be16(b, at + 5)};
    }
    // Once the end of the image or the scan data is reached with no frame header, there is no size
    // to give. A length counts its own two bytes, so less than 2 is malformed.
    if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// The logical screen, or an image of the file that reaches past it.
std::optional<Size> gif_size(std::string_view b) {
  if (b.size() < 13 || !b.starts_with("GIF8")) return std::nullopt;
  Size size{le16(b, 6), le16(b, 8)};
  // Bytes taken by a colour table, or 0 when the flag's top bit is clear. The low three bits hold
  // n for 2^(n+1) entries of 3 bytes: flags 0xF7 give 3 × 256 = 768, so the first block would
  // start at 781.
  const auto table = [](unsigned char flags) { return (flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 7)) : 0; };
  std::size_t at = 13 + table(static_cast<unsigned char>(b[10]));
  while (at < b.size()) {
    const char introducer = b[at];
    if (introducer == ',') {
      if (at + 10 > b.size()) break;
      // An image's offset is added to its side: one 100 wide placed at 50 needs 150 columns. The
      // sums are made in 32 bits, so two 16-bit values cannot overflow.
      size = larger(size, {le16(b, at + 1) + le16(b, at + 5), le16(b, at + 3) + le16(b, at + 7)});
      // Skips the 10-byte descriptor, the image's own colour table and the one byte of LZW code
      // size, which leaves at on the first data sub-block.
      at += 10 + table(static_cast<unsigned char>(b[at + 9])) + 1;
    } else if (introducer == '!') {
      // Past the introducer and the label, an extension is a run of sub-blocks like image data, so
      // the loop below skips both.
      at += 2;
    } else {
      break;
    }
    // Each sub-block is a length byte and that many bytes; a zero length ends the run. A truncated
    // file moves at past the end, which stops both loops and keeps the size found so far.
    while (at < b.size()) {
      const std::size_t length = static_cast<unsigned char>(b[at]);
      at += 1 + length;
      if (length == 0) break;
    }
  }
  return size;
}

std::optional<Size> bmp_size(std::string_view b) {
  if (b.size() < 26 || !b.starts_with("BM")) return std::nullopt;
  const std::uint32_t header = le32(b, 14);
  // The 12-byte header is the old form with unsigned 16-bit sides; the longer ones read below have
  // signed 32-bit sides.
  if (header == 12) return Size{le16(b, 18), le16(b, 20)};
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  // A negative height marks rows stored top down, so the sign is dropped. Subtracting in unsigned
  // arithmetic also handles the lowest 32-bit value, whose negation does not fit a signed integer:
  // it gives 2,147,483,648.
  const auto magnitude = [](std::int32_t v) { return v < 0 ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v); };
  return Size{magnitude(width), magnitude(height)};
}

// Every image an icon lists, a PNG among them by its own header.
std::optional<Size> ico_size(std::string_view b) {
  // Type 1 is an icon and type 2 a cursor; both use the same 16-byte directory entries, starting
  // at offset 6.
  if (b.size() < 6 || b[0] != 0 || b[1] != 0 || (b[2] != 1 && b[2] != 2) || b[3] != 0) return std::nullopt;
  const std::size_t count = std::min<std::size_t>(le16(b, 4), MOST_ICONS);
  Size size{0, 0};
  for (std::size_t i = 0; i < count && 6 + (i + 1) * 16 <= b.size(); ++i) {
    const std::size_t entry = 6 + i * 16;
    // A directory side is one byte, so 256 is written as 0.
    const auto side = [](unsigned char v) { return v == 0 ? 256U : v; };
    size = larger(size, {side(static_cast<unsigned char>(b[entry])), side(static_cast<unsigned char>(b[entry + 1]))});
    const std::uint32_t offset = le32(b, entry + 12);
    if (offset < b.size()) {
      if (auto png = png_size(b.substr(offset))) size = larger(size, *png);
      if (auto bmp = b.substr(offset); bmp.size() >= 12 && le32(bmp, 0) >= 12) {
        const auto width = static_cast<std::int32_t>(le32(bmp, 4));
        const auto height = static_cast<std::int32_t>(le32(bmp, 8));
        // The height in an icon's bitmap header counts the colour rows and the mask rows together:
        // 48 by 96 describes a 48 × 48 image.
        if (width > 0 && height > 0) size = larger(size, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) / 2});
      }
    }
  }
  return size;
}

// An animated cursor: RIFF chunks, the frames icons of their own.
std::optional<Size> ani_size(std::string_view b) {
  if (b.size() < 12 || !b.starts_with("RIFF") || b.substr(8, 4) != "ACON") return std::nullopt;
  Size size{0, 0};
  std::size_t found = 0;
  // Looks for the chunk name itself instead of following the RIFF structure, so frames inside a
  // LIST chunk are found without descending into it. The limit on found counts every match, also
  // those that are no icon.
  for (std::size_t at = b.find("icon"); at != std::string_view::npos && at + 8 <= b.size() && found < MOST_ICONS;
       at = b.find("icon", at + 4), ++found) {
    // The stated chunk length is cut to the bytes that are there. The loop condition guarantees at
    // + 8 is within b, so the subtraction cannot wrap.
    const std::string_view chunk = b.substr(at + 8, std::min<std::size_t>(le32(b, at + 4), b.size() - at - 8));
    if (auto icon = ico_size(chunk)) size = larger(size, *icon);
  }
  return size;
}

// The first directory's width and height.
std::optional<Size> tiff_size(std::string_view b) {
  if (b.size() < 8) return std::nullopt;
  // The length is given because the signature contains a zero byte, at which a plain literal would
  // end.
  const bool little = b.starts_with(std::string_view("II*\0", 4));
  if (!little && !b.starts_with(std::string_view("MM\0*", 4))) return std::nullopt;
  const auto u16 = [&](std::size_t at) { return little ? le16(b, at) : be16(b, at); };
  const auto u32 = [&](std::size_t at) { return little ? le32(b, at) : be32(b, at); };
  const std::uint32_t directory = u32(4);
  // The offset is compared first; otherwise the subtraction could wrap round and let a directory
  // beyond the end through.
  if (directory > b.size() || b.size() - directory < 2) return std::nullopt;
  const std::uint32_t entries = u16(directory);
  Size size{0, 0};
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = std::size_t{directory} + 2 + std::size_t{i} * 12;
    if (entry + 12 > b.size()) break;
    const std::uint32_t tag = u16(entry);
    // Tag 256 is the image width and 257 its length, that is, its height.
    if (tag != 256 && tag != 257) continue;
    // Type 3 is a 16-bit value, stored in the first two bytes of the four-byte field. Reading all
    // four in a big-endian file would turn 640 into 41,943,040.
    const std::uint32_t value = u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);
    (tag == 256 ? size.first : size.second) = value;
  }
  return size;
}

// Netpbm: a magic P1 to P6 and the width and height as decimal words, comments between; P7
// names them.
std::optional<Size> pnm_size(std::string_view b) {
  if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '7') return std::nullopt;
  // Takes its position by reference and leaves it after the digits, so a second call reads the
  // next number. For "P6 640 480" the calls from position 2 give 640 and then 480.
  const auto number_after = [&](std::size_t& at) -> std::optional<std::uint32_t> {
    while (at < b.size()) {
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
      } else if (b[at] == ' ' || b[at] == '\t' || b[at] == '\r' || b[at] == '\n') {
        ++at;
      } else {
        break;
      }
    }
    // The value stops at UINT32_MAX instead of wrapping, so an overlong number stays huge and
    // cannot pass as a small side. Clamping at each digit also keeps the 64-bit product from
    // overflowing.
    std::uint64_t value = 0;
    const std::size_t start = at;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9') value = std::min<std::uint64_t>(value * 10 + (b[at++] - '0'), UINT32_MAX);
    // No digit at all is a missing number, which differs from a written 0.
    if (at == start) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  };
  if (b[1] == '7') {
    Size size{0, 0};
    for (const auto& [word, side] : {std::pair{std::string_view("WIDTH"), &size.first}, std::pair{std::string_view("HEIGHT"), &size.second}}) {
      std::size_t at = b.find(word);
      if (at == std::string_view::npos) return std::nullopt;
      at += word.size();
      const auto value = number_after(at);
      if (!value) return std::nullopt;
      *side = *value;
    }
    return size;
  }
  std::size_t at = 2;
  const auto width = number_after(at);
  const auto height = width ? number_after(at) : std::nullopt;
  if (!height) return std::nullopt;
  return Size{*width, *height};
}

std::optional<Size> webp_size(std::string_view b) {
  if (b.size() < 30 || !b.starts_with("RIFF") || b.substr(8, 4) != "WEBP") return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  // The canvas sides are stored less one: 1919 means 1920.
  if (chunk == "VP8X") return Size{le24(b, 24) + 1, le24(b, 27) + 1};
  if (chunk == "VP8L") {
    // Lossless data has a signature byte at 20, then two 14-bit sides, each less one, packed from
    // the low bits up: width in bits 0 to 13, height in bits 14 to 27.
    const std::uint32_t bits = le32(b, 21);
    return Size{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  // Here the sides are stored as they are. The top two bits of each 16-bit field hold a scaling
  // hint and are masked off.
  if (chunk == "VP8 ") return Size{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  return std::nullopt;
}

// Targa has no signature: only a data URL that names it says so.
std::optional<Size> tga_size(std::string_view b, std::string_view media_type) {
  if (b.size() < 18 || (media_type.find("tga") == std::string_view::npos && media_type.find("targa") == std::string_view::npos))
    return std::nullopt;
  return Size{le16(b, 12), le16(b, 14)};
}

// Changes ASCII letters only and keeps the length, so a position found in the result is also valid
// in the original text.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it stands: "%41%4" becomes "A%4".
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Base64 as data URLs take it: white space passed over, at most two "=" at the end; none for
// anything else, which no loader reads either.
std::optional<std::string> base64_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') {
      if (++padding > 2) return std::nullopt;
      continue;
    }
    // Any character after a "=" other than white space or a second "=" fails the decoding, as does
    // one outside the alphabet.
    if (value < 0 || padding > 0) return std::nullopt;
    buffer = buffer << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    // Six bits come in per character and a byte goes out once eight are held. "TQ==" gives 12
    // bits: the top 8 are "M" and the other 4 are dropped. Old bits shifted off the top of buffer
    // have already been written.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  return out;
}

// Tells a drawing by its first character after an optional UTF-8 byte order mark and white space,
// so one is recognized even when its media type says something else.
bool looks_like_markup(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '<';
}

// The data URLs of a text: a value that is one, or one inside url(...), quotes or after white space.
std::vector<std::string_view> data_urls(std::string_view text) {
  std::vector<std::string_view> found;
  // The scheme is case-insensitive, so the search runs on a lower-case copy while the results are
  // views into text, where base64 keeps its case. The views are valid as long as the caller's text
  // is.
  const std::string lower = lower_ascii(text);
  for (std::size_t at = lower.find("data:"); at != std::string::npos; at = lower.find("data:", at + 5)) {
    std::size_t before = at;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\n' || text[before - 1] == '\r'))
      --before;
    std::size_t end = text.size();
    // With only white space before the URL, it is the whole value and runs to the end. Otherwise
    // the character before it decides where it stops: in url( data:image/png,x) the "(" makes the
    // ")" the end.
    if (before > 0) {
      const char opener = text[before - 1];
      const std::string_view closers = opener == '(' ? ")" : opener == '"' ? "\"" : opener == '\'' ? "'" : " \t\r\n;,)\"'";
      end = std::min(text.find_first_of(closers, at), text.size());
    }
    found.push_back(text.substr(at, end - at));
  }
  return found;
}

// Examines one drawing. A nested drawing gets its own Walk, so entities declared in one do not
// carry over to another.
class Walk {
 public:
  Walk(std::size_t depth, std::uint64_t& inflated) : depth_(depth), inflated_(inflated) {}

  std::optional<std::string> drawing(std::string_view bytes) {
    // Entities are collected before the events are read, since a URL may be put together from
    // references in attributes or text. The map is not changed after this loop, so the views that
    // lookup returns stay valid.
    std::unordered_map<std::string, std::string> entities;
    for (std::size_t at = bytes.find("<!ENTITY"); at != std::string_view::npos; at = bytes.find("<!ENTITY", at + 1)) {
      std::size_t i = at + 8;
      while (i < bytes.size() && xml::pull::is_xml_space(bytes[i])) ++i;
      const std::size_t name_start = i;
      while (i < bytes.size() && !xml::pull::is_xml_space(bytes[i])) ++i;
      const std::string name(bytes.substr(name_start, i - name_start));
      while (i < bytes.size() && xml::pull::is_xml_space(bytes[i])) ++i;
      // Without a quote here there is no literal value: external entities have a keyword in this
      // place, and parameter entities have their name, the "%" having been read as the name.
      if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\'')) continue;
      const std::size_t close = bytes.find(bytes[i], i + 1);
      const std::string_view value = bytes.substr(i + 1, (close == std::string_view::npos ? bytes.size() : close) - i - 1);
      auto decoded = xml::pull::unescape(value);
      // emplace keeps the first declaration of a name, which is the one XML makes binding. A value
      // that cannot be unescaped is kept raw.
      entities.emplace(name, decoded ? std::move(*decoded) : std::string(value));
    }
    const auto lookup = [&](std::string_view name) -> std::optional<std::string_view> {
      const auto found = entities.find(std::string(name));
      if (found == entities.end()) return std::nullopt;
      return std::string_view(found->second);
    };
    // Each entity's value is checked by itself too, whether or not the drawing refers to it.
    for (const auto& [name, value] : entities)
      if (auto refused = text(value)) return refused;
    xml::pull::Reader reader(bytes);
    for (;;) {
      const auto event = reader.next();
      if (!event || event->kind == xml::pull::EventKind::end_of_input) return std::nullopt;
      std::optional<std::string> refused;
      switch (event->kind) {
        case xml::pull::EventKind::start:
        case xml::pull::EventKind::empty: {
          xml::pull::Attributes attributes(event->content);
          while (auto attribute = attributes.next()) {
            if (!*attribute) break;
            const std::string_view raw = (*attribute)->value;
            auto value = xml::pull::normalize_attribute_value(raw, lookup);
            // The check runs on the value with its references replaced; when that fails, it runs
            // on the raw text.
            if ((refused = text(value ? std::string_view(*value) : raw))) return refused;
          }
          break;
        }
        case xml::pull::EventKind::text: {
          auto value = xml::pull::unescape(event->content, lookup);
          refused = text(value ? std::string_view(*value) : event->content);
          break;
        }
        case xml::pull::EventKind::cdata:
        case xml::pull::EventKind::processing_instruction: refused = text(event->content); break;
        default: break;
      }
      if (refused) return refused;
    }
  }

 private:
  std::optional<std::string> text(std::string_view value) {
    // Shorter than "data:" itself, so it can hold no URL.
    if (value.size() < 5) return std::nullopt;
    for (const std::string_view url : data_urls(value))
      if (auto refused = data_url(url)) return refused;
    return std::nullopt;
  }

  std::optional<std::string> data_url(std::string_view url) {
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The URL starts with the five characters of "data:", so the comma is at 5 or later and the
    // length cannot wrap. media_type is a view into header, which therefore has to live until
    // embedded returns.
    const std::string header = lower_ascii(url.substr(5, comma - 5));
    const std::string_view media_type = std::string_view(header).substr(0, std::min(header.find(';'), header.size()));
    // Percent escapes are undone before base64, because "+", "/" and "=" may be written as
    // escapes.
    std::string bytes = percent_decoded(url.substr(comma + 1));
    const std::size_t parameters = header.find_last_not_of(" \t");
    // Base64 counts only as the last parameter, trailing blanks aside: "image/png;base64 "
    // matches, "image/png;base64;x=1" does not.
    if (parameters != std::string::npos && std::string_view(header).substr(0, parameters + 1).ends_with(";base64")) {
      auto decoded = base64_decoded(bytes);
      if (!decoded) return std::nullopt;
      bytes = std::move(*decoded);
    }
    return embedded(std::move(bytes), media_type);
  }

  std::optional<std::string> embedded(std::string bytes, std::string_view media_type) {
    // 1F 8B is the gzip signature; compressed drawings are recognized by it whatever their media
    // type.
    if (bytes.size() > 1 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
      const std::uint64_t before = bytes.size();
      bool over_limit = false;
      // gunzip replaces bytes in place and returns true on failure. Its limit is what the shared
      // count leaves, and the min keeps the subtraction from wrapping once the count has reached
      // the maximum.
      if (gunzip(bytes, MOST_INFLATED - std::min(inflated_, MOST_INFLATED), &over_limit)) {
        // What cannot be decompressed is not drawn; what would be too large is refused.
        if (!over_limit) return std::nullopt;
        // The 32 is MOST_INFLATED in units of 1,048,576 bytes; the two have to change together.
        return fmt::format("the SVG drawing embeds compressed drawings larger than the {} MB that are rendered for "
                           "comparison",
                           32);
      }
      // Only the growth is counted: 10,000 bytes that become 250,000 add 240,000.
      inflated_ += bytes.size() > before ? bytes.size() - before : 0;
    }
    if (media_type.find("svg") != std::string_view::npos || looks_like_markup(bytes)) {
      // Checked before descending, which bounds the recursion: a drawing at depth 7 may embed one
      // more, a drawing at depth 8 may not.
      if (depth_ + 1 > MOST_NESTING)
        return fmt::format("the SVG drawing embeds drawings in one another more than {} deep", MOST_NESTING);
      // The nested drawing's own text is checked first, then what it embeds in turn. bytes belongs
      // to this call and so outlives the nested walk that views it.
      if (auto refused = own_refusal(bytes)) return refused;
      return Walk(depth_ + 1, inflated_).drawing(bytes);
    }
    const auto size = embedded_image_size(bytes, media_type);
    if (!size) return std::nullopt;
    if (auto refused = validate_source(size->first, size->second))
      return "the SVG drawing embeds an image too large to draw: " + *refused;
    return std::nullopt;
  }

  std::size_t depth_;
  // Refers to the caller's counter, which must outlive the walk.
  std::uint64_t& inflated_;
};

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> embedded_image_size(std::string_view bytes,
                                                                           std::string_view media_type) {
  // The list is built in full before the loop, so each of these parsers runs; the first in list
  // order that has a size wins.
  for (auto size : {png_size(bytes), jpeg_size(bytes), gif_size(bytes), bmp_size(bytes), ico_size(bytes),
                    ani_size(bytes), tiff_size(bytes), webp_size(bytes), pnm_size(bytes)})
    if (size) return size;
  return tga_size(bytes, media_type);
}

// inflated is both read and increased, so a caller that passes the same counter again goes on with
// what is left of the allowance.
std::optional<std::string> embedded_refusal(std::string_view drawing, std::size_t depth, std::uint64_t& inflated) {
  return Walk(depth, inflated).drawing(drawing);
}

}  // namespace quorvel::comparison::image_decode::svg
