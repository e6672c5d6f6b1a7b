/*
 * Finds the EXIF block inside a TIFF, JPEG, PNG, WebP or HEIF file and parses it into fields that
 * can be looked up by context and tag. Block::of_file picks a container walk by the file's leading
 * bytes, and the span it finds goes to Block::read, which checks the byte-order header and reads
 * the directories through Bytes. The walks return views into the caller's file, while field values
 * are copied, so a Block does not depend on the input's lifetime. The free functions then turn a
 * field's raw bytes into numbers or text, using the type and byte order stored with it. Missing or
 * malformed data gives an empty result, not an error.
 */
#include "formats/image/exif/exif.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace quorvel::comparison::exif {

namespace {

constexpr std::uint16_t ORIENTATION_TAG = 0x0112;
constexpr std::uint16_t EXIF_POINTER = 0x8769;
constexpr std::uint16_t GPS_POINTER = 0x8825;
constexpr std::uint16_t INTEROPERABILITY_POINTER = 0xA005;
// A directory with more entries than this is damaged; real ones hold a few dozen.
constexpr std::uint16_t MOST_ENTRIES = 1024;

// Bytes per value of each TIFF field type. Zero stands for an unknown type, which makes
// read_directory drop the field, since the length of its value cannot be worked out.
std::uint32_t type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// A view of a block with its byte order. u16 and u32 do not check their position, so callers must
// first establish with has, or by a length test, that the bytes are there.
class Bytes {
 public:
  Bytes(std::span<const std::uint8_t> data, bool big) : data_(data), big_(big) {}
  // Subtracts rather than adding offset and size, so large values cannot wrap. In a block of 26
  // bytes, offset 200 fails the first test and the subtraction is not reached.
  bool has(std::uint64_t offset, std::uint64_t size) const { return offset <= data_.size() && size <= data_.size() - offset; }
  std::uint16_t u16(std::size_t at) const {
    return big_ ? static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1])
                : static_cast<std::uint16_t>(data_[at + 1] << 8 | data_[at]);
  }
  std::uint32_t u32(std::size_t at) const {
    // Each byte is widened before the shift, because a plain byte promotes to signed int, where a
    // top byte of 0x80 or more shifted by 24 would not fit.
    return big_ ? (std::uint32_t{data_[at]} << 24 | std::uint32_t{data_[at + 1]} << 16 | std::uint32_t{data_[at + 2]} << 8 | data_[at + 3])
                : (std::uint32_t{data_[at + 3]} << 24 | std::uint32_t{data_[at + 2]} << 16 | std::uint32_t{data_[at + 1]} << 8 | data_[at]);
  }
  std::span<const std::uint8_t> data() const { return data_; }
  bool big() const { return big_; }

 private:
  std::span<const std::uint8_t> data_;
  bool big_;
};

// Reads a 16-bit entry count and then entries of 12 bytes: tag, type, count and four bytes that
// hold the value or its offset. Unusable entries are skipped one by one, while a directory cut
// short keeps the entries before the cut. The offset of a following directory is not read.
std::vector<Field> read_directory(const Bytes& bytes, std::uint32_t offset) {
  std::vector<Field> fields;
  if (!bytes.has(offset, 2)) return fields;
  const std::uint16_t count = bytes.u16(offset);
  if (count > MOST_ENTRIES) return fields;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = offset + 2 + std::size_t{i} * 12;
    if (!bytes.has(entry, 12)) break;
    Field field;
    field.tag = bytes.u16(entry);
    field.type = bytes.u16(entry + 2);
    field.count = bytes.u32(entry + 4);
    field.big_endian = bytes.big();
    // Computed in 64 bits, as eight bytes times a 32-bit count can exceed 32 bits. Zero means an
    // unknown type or an empty field.
    const std::uint64_t size = std::uint64_t{type_size(field.type)} * field.count;
    if (size == 0) continue;
    // Up to four bytes sit in the entry itself; longer values are elsewhere in the block. Two
    // SHORTs take 4 bytes and are inline, three take 6 and are reached through the offset.
    const std::uint64_t at = size <= 4 ? entry + 8 : bytes.u32(entry + 8);
    if (!bytes.has(at, size)) continue;
    field.value.assign(bytes.data().begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.data().begin() + static_cast<std::ptrdiff_t>(at + size));
    fields.push_back(std::move(field));
  }
  return fields;
}

// Only BYTE, SHORT and LONG give a number. Other types give none, so a directory pointer stored
// with another type, such as 13, is not followed.
std::optional<std::uint32_t> first_number(const Field& field) {
  if (field.value.empty()) return std::nullopt;
  const Bytes bytes(field.value, field.big_endian);
  switch (field.type) {
    case 1: return field.value[0];
    case 3: return field.value.size() >= 2 ? std::optional<std::uint32_t>(bytes.u16(0)) : std::nullopt;
    case 4: return field.value.size() >= 4 ? std::optional<std::uint32_t>(bytes.u32(0)) : std::nullopt;
    default: return std::nullopt;
  }
}


bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Returns 64 bits so that callers can add header sizes to the result, or shift it into the upper
// half of a 64-bit box size, without overflow.
std::uint64_t big32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint64_t{b[at]} << 24 | std::uint64_t{b[at + 1]} << 16 | std::uint64_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint64_t little32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint64_t{b[at + 3]} << 24 | std::uint64_t{b[at + 2]} << 16 | std::uint64_t{b[at + 1]} << 8 | b[at];
}

// The APP1 "Exif" segment among the segments before the scan.
std::optional<std::span<const std::uint8_t>> jpeg_block(std::span<const std::uint8_t> f) {
  // The walk begins after the two-byte start-of-image marker, which of_file has already matched.
  std::size_t at = 2;
  while (at + 4 <= f.size()) {
    if (f[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = f[at + 1];
    // Any number of 0xFF fill bytes may precede a marker, so move one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the next marker's bytes as
    // a size and lose the walk's place.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const std::size_t length = std::size_t{f[at + 2]} << 8 | f[at + 3];
    // The length counts its own two bytes, so less than 2 is invalid. A length of 16 means 14
    // bytes of content and a next marker 18 bytes after this one.
    if (length < 2 || length > f.size() - at - 2) return std::nullopt;
    const auto segment = f.subspan(at + 4, length - 2);
    // The returned segment still has its "Exif\0\0" prefix, which Block::read removes.
    if (marker == 0xE1 && starts_with(segment, std::string_view("Exif\0\0", 6))) return segment;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> webp_block(std::span<const std::uint8_t> f) {
  // Chunks follow the 12 bytes of "RIFF", size and "WEBP". The size in that header is not
  // consulted; the end of the span is the limit.
  std::uint64_t at = 12;
  while (at + 8 <= f.size()) {
    const std::uint64_t size = little32(f, at + 4);
    if (size > f.size() - at - 8) return std::nullopt;
    if (std::memcmp(f.data() + at, "EXIF", 4) == 0) return f.subspan(at + 8, size);
    // Chunks are padded to an even length that the size field leaves out: a chunk of 5 bytes moves
    // the walk by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// One box of an ISO base media file: its type and its content.
struct Box {
  std::string_view type;
  std::span<const std::uint8_t> content;
};

// Lists the boxes at one level, without entering them, and stops at the first that does not fit,
// keeping those before it. The 4096 cap bounds the list for input made of tiny boxes. Types and
// contents are views into the given bytes.
std::vector<Box> boxes(std::span<const std::uint8_t> f) {
  std::vector<Box> out;
  std::uint64_t at = 0;
  while (at + 8 <= f.size() && out.size() < 4096) {
    std::uint64_t size = big32(f, at);
    std::uint64_t header = 8;
    // A size of 1 announces a 64-bit size after the type, and 0 means the box runs to the end of
    // the enclosing bytes.
    if (size == 1) {
      if (at + 16 > f.size()) break;
      size = big32(f, at + 8) << 32 | big32(f, at + 12);
      header = 16;
    } else if (size == 0) {
      size = f.size() - at;
    }
    // The size includes the header, so a smaller one is invalid; refusing it also guarantees that
    // the walk moves forward.
    if (size < header || size > f.size() - at) break;
    out.push_back({std::string_view(reinterpret_cast<const char*>(f.data() + at + 4), 4),
                   f.subspan(at + header, size - header)});
    at += size;
  }
  return out;
}

std::optional<Box> child(std::span<const std::uint8_t> content, std::string_view type) {
  for (const Box& box : boxes(content))
    if (box.type == type) return box;
  return std::nullopt;
}

// A big-endian number of 0, 2, 4 or 8 bytes read at a cursor that stops at the end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> take(std::size_t size) {
    // at_ never passes the end, so the subtraction cannot wrap. A failed take leaves the cursor
    // where it was, and a take of 0 bytes succeeds with 0, which is how absent iloc fields are
    // read.
    if (size > bytes_.size() - at_) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  std::size_t at() const { return at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The "Exif" item of a HEIF file: its number in the item information, its place in the location
// box, and past the offset its data starts with.
std::optional<std::span<const std::uint8_t>> heif_block(std::span<const std::uint8_t> f) {
  const auto meta = child(f, "meta");
  if (!meta || meta->content.size() < 4) return std::nullopt;
  // The "meta" box puts four bytes of version and flags before its child boxes.
  const auto inner = meta->content.subspan(4);
  const auto info = child(inner, "iinf");
  const auto location = child(inner, "iloc");
  if (!info || !location || info->content.size() < 4) return std::nullopt;
  // Version and flags take four bytes, then the entry count takes two in version 0 and four in
  // later ones. The count is only stepped over, as the boxes are walked to the end.
  const std::size_t skip = info->content[0] == 0 ? 6 : 8;
  if (info->content.size() < skip) return std::nullopt;
  std::optional<std::uint64_t> item;
  for (const Box& entry : boxes(info->content.subspan(skip))) {
    if (entry.type != "infe" || entry.content.size() < 4 || entry.content[0] < 2) continue;
    Cursor c(entry.content.subspan(4));
    const auto id = c.take(entry.content[0] == 2 ? 2 : 4);
    const auto protection = c.take(2);
    const auto type = c.take(4);
    if (id && protection && type == 0x45786966) {  // "Exif"
      item = id;
      break;
    }
  }
  if (!item) return std::nullopt;
  Cursor c(location->content);
  const auto version = c.take(1);
  if (!version || *version > 2 || !c.take(3)) return std::nullopt;
  const auto sizes = c.take(1);
  const auto more_sizes = c.take(1);
  const auto count = c.take(*version < 2 ? 2 : 4);
  if (!sizes || !more_sizes || !count) return std::nullopt;
  // Field widths are packed as nibbles: 0x44 means offsets and lengths of four bytes each. The
  // index width exists only from version 1 on.
  const std::size_t offset_size = *sizes >> 4, length_size = *sizes & 15, base_size = *more_sizes >> 4;
  const std::size_t index_size = *version >= 1 ? (*more_sizes & 15) : 0;
  // An overstated count ends at the first failed take, because an entry uses at least six bytes
  // for its id, reference and extent count.
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto id = c.take(*version < 2 ? 2 : 4);
    const auto method = *version >= 1 ? c.take(2) : std::optional<std::uint64_t>(0);
    const auto reference = c.take(2);
    const auto base = c.take(base_size);
    const auto extents = c.take(2);
    if (!id || !method || !reference || !base || !extents) return std::nullopt;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> first;
    // Entries vary in length, so the extents of other items must be read too, to bring the cursor
    // to the next entry. Only the first extent is kept.
    for (std::uint64_t e = 0; e < *extents; ++e) {
      if (!c.take(index_size)) return std::nullopt;
      const auto offset = c.take(offset_size);
      const auto length = c.take(length_size);
      if (!offset || !length) return std::nullopt;
      if (!first) first = std::pair{*offset, *length};
    }
    if (*id != *item) continue;
    // Method 0 with data reference 0 means that offsets count from the start of this same file,
    // the only arrangement handled here.
    if ((*method & 15) != 0 || *reference != 0 || !first) return std::nullopt;
    const std::uint64_t start = *base + first->first;
    // The first test catches a 64-bit sum that wrapped around.
    if (start < *base || start > f.size()) return std::nullopt;
    const std::uint64_t length = first->second == 0 ? f.size() - start : first->second;
    if (length > f.size() - start || length < 4) return std::nullopt;
    const auto data = f.subspan(start, length);
    // The item opens with a four-byte distance from the end of that number to the TIFF header.
    // With 0 the block starts at byte 4 of the item, with 6 at byte 10.
    const std::uint64_t header = big32(data, 0);
    if (header > data.size() - 4) return std::nullopt;
    return data.subspan(4 + header);
  }
  return std::nullopt;
}

template <typename Int>
std::string joined(const std::vector<Int>& values) {
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ", ";
    out += fmt::to_string(v);
  }
  return out;
}

}  // namespace

std::optional<Block> Block::read(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0) bytes = bytes.subspan(6);
  // Eight bytes hold the byte-order mark and the offset of the primary directory, which is read
  // below without a further check.
  if (bytes.size() < 8) return std::nullopt;
  bool big = false;
  if (std::memcmp(bytes.data(), "MM\0*", 4) == 0) {
    big = true;
  } else if (std::memcmp(bytes.data(), "II*\0", 4) != 0) {
    return std::nullopt;
  }
  const Bytes data(bytes, big);
  Block block;
  // A pointer back to a directory already read would list its fields under a second context.
  std::vector<std::uint32_t> seen{data.u32(4)};
  const auto directory = [&](std::optional<std::uint32_t> at, Context context) {
    if (!at || std::find(seen.begin(), seen.end(), *at) != seen.end()) return;
    seen.push_back(*at);
    block.fields_[static_cast<std::size_t>(context)] = read_directory(data, *at);
  };
  block.fields_[0] = read_directory(data, seen.front());
  // The order matters: the interoperability pointer is looked up among the EXIF fields, so that
  // directory has to be filled first. A missing pointer leaves its context empty.
  directory(block.number(Context::primary, EXIF_POINTER), Context::exif);
  directory(block.number(Context::exif, INTEROPERABILITY_POINTER), Context::interoperability);
  directory(block.number(Context::primary, GPS_POINTER), Context::gps);
  return block;
}

// When a tag occurs twice in a directory, the first entry wins. The result is a copy.
std::optional<Field> Block::field(Context context, std::uint16_t tag) const {
  for (const Field& f : fields_[static_cast<std::size_t>(context)])
    if (f.tag == tag) return f;
  return std::nullopt;
}

std::optional<std::uint32_t> Block::number(Context context, std::uint16_t tag) const {
  const auto f = field(context, tag);
  return f ? first_number(*f) : std::nullopt;
}

std::optional<std::uint8_t> Block::orientation() const {
  const auto value = number(Context::primary, ORIENTATION_TAG);
  // The range is tested before narrowing, since a LONG of 262 would otherwise be cut to 8 bits and
  // pass as 6.
  if (!value || *value < 1 || *value > 8) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// A TIFF file is itself the block, so it is tested first and read whole, with offsets counted from
// its first byte. Any other match must still pass the header test in read.
std::optional<Block> Block::of_file(std::span<const std::uint8_t> file) {
  if (starts_with(file, std::string_view("II*\0", 4)) || starts_with(file, std::string_view("MM\0*", 4))) return read(file);
  std::optional<std::span<const std::uint8_t>> block;
  if (starts_with(file, "\xFF\xD8")) {
    block = jpeg_block(file);
  } else if (starts_with(file, "\x89PNG\r\n\x1A\n")) {
    for (const PngChunk& chunk : png_chunks(file)) {
      if (chunk.type == "eXIf") {
        block = chunk.data;
        break;
      }
    }
  } else if (file.size() >= 12 && starts_with(file, "RIFF") && std::memcmp(file.data() + 8, "WEBP", 4) == 0) {
    block = webp_block(file);
  } else if (file.size() >= 12 && std::memcmp(file.data() + 4, "ftyp", 4) == 0) {
    block = heif_block(file);
  }
  return block ? read(*block) : std::nullopt;
}

std::vector<std::uint32_t> integers(const Field& field) {
  std::vector<std::uint32_t> out;
  const Bytes bytes(field.value, field.big_endian);
  const std::uint32_t size = field.type == 1 ? 1 : field.type == 3 ? 2 : field.type == 4 ? 4 : 0;
  // Leaving here for other types also keeps the loop below from stepping by 0 and never ending.
  if (size == 0) return out;
  for (std::size_t at = 0; at + size <= field.value.size(); at += size)
    out.push_back(size == 1 ? field.value[at] : size == 2 ? bytes.u16(at) : bytes.u32(at));
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> rationals(const Field& field) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  if (field.type != 5) return out;
  const Bytes bytes(field.value, field.big_endian);
  for (std::size_t at = 0; at + 8 <= field.value.size(); at += 8) out.emplace_back(bytes.u32(at), bytes.u32(at + 4));
  return out;
}

std::vector<std::string> strings(const Field& field) {
  std::vector<std::string> out;
  if (field.type != 2) return out;
  std::string_view rest(reinterpret_cast<const char*>(field.value.data()), field.value.size());
  // Empty strings between NULs are kept: "a\0\0b" gives "a", "" and "b". Text without a final NUL
  // is taken to the end of the value.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    out.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    // The NUL that ends the last string ends the list.
    if (rest.empty()) break;
  }
  return out;
}

std::string display(const Field& field) {
  const Bytes bytes(field.value, field.big_endian);
  std::string out;
  const auto add = [&](const std::string& text) {
    if (!out.empty()) out += ", ";
    out += text;
  };
  const std::size_t n = field.value.size();
  switch (field.type) {
    case 1: case 3: case 4: return joined(integers(field));
    case 2: {
      for (const std::string& text : strings(field)) add(text);
      return out;
    }
    case 5:
      // The division is done in floating point, so a zero denominator yields infinity or NaN as
      // text and does not trap.
      for (const auto& [num, den] : rationals(field)) add(decimal(static_cast<double>(num) / den));
      return out;
    case 6:
      // The cast restores the sign: a byte of 0xFF is shown as -1. The 16-bit and 32-bit signed
      // kinds below work the same way.
      for (std::size_t at = 0; at < n; ++at) add(fmt::to_string(static_cast<std::int8_t>(field.value[at])));
      return out;
    case 8:
      for (std::size_t at = 0; at + 2 <= n; at += 2) add(fmt::to_string(static_cast<std::int16_t>(bytes.u16(at))));
      return out;
    case 9:
      for (std::size_t at = 0; at + 4 <= n; at += 4) add(fmt::to_string(static_cast<std::int32_t>(bytes.u32(at))));
      return out;
    case 10:
      for (std::size_t at = 0; at + 8 <= n; at += 8)
        add(decimal(static_cast<double>(static_cast<std::int32_t>(bytes.u32(at))) /
                    static_cast<std::int32_t>(bytes.u32(at + 4))));
      return out;
    case 11:
      for (std::size_t at = 0; at + 4 <= n; at += 4) {
        float v = 0;
        const std::uint32_t raw = bytes.u32(at);
        // Copies the bit pattern, as a conversion would change it. The float is then widened for
        // decimal, so 0.1f is shown as 0.10000000149011612.
        std::memcpy(&v, &raw, 4);
        add(decimal(v));
      }
      return out;
    case 12:
      for (std::size_t at = 0; at + 8 <= n; at += 8) {
        // The byte order also decides which 32-bit half comes first: the high one in a big-endian
        // block, the low one otherwise.
        const std::uint64_t raw = field.big_endian ? std::uint64_t{bytes.u32(at)} << 32 | bytes.u32(at + 4)
                                                   : std::uint64_t{bytes.u32(at + 4)} << 32 | bytes.u32(at);
        double v = 0;
        std::memcpy(&v, &raw, 8);
        add(decimal(v));
      }
      return out;
    default: return out;
  }
}

std::string decimal(double value) {
  // Fixed notation of the largest double takes 309 digits.
  char buffer[400];
  // Without a precision argument, to_chars writes the fewest digits that read back exactly. Tiny
  // values are the longest: 5e-324 takes "0." and 324 decimals, 326 characters, which still fits
  // the buffer.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return written.ec == std::errc() ? std::string(buffer, written.ptr) : fmt::to_string(value);
}

// Each chunk is a four-byte length, a four-byte type, the data and a four-byte CRC, which is not
// compared. The chunks are views, so the file's bytes must outlive the list.
std::vector<PngChunk> png_chunks(std::span<const std::uint8_t> file) {
  std::vector<PngChunk> out;
  if (file.size() < 16 || !starts_with(file, "\x89PNG\r\n\x1A\n")) return out;
  std::uint64_t at = 8;
  while (at + 8 <= file.size()) {
    const std::uint64_t length = big32(file, at);
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    // Checked before the data is sliced. at + 8 is within the file here, so the subtraction cannot
    // wrap.
    if (length > file.size() - at - 8) break;
    if (type == "IEND") break;
    out.push_back({type, file.subspan(at + 8, length)});
    // The CRC need not be there for the walk to stop cleanly at the next header test.
    at += 8 + length + 4;
  }
  return out;
}

// Expects the block itself, not a whole file; Block::of_file is the entry point for files.
std::optional<std::uint8_t> orientation_of(std::span<const std::uint8_t> bytes) {
  const auto block = Block::read(bytes);
  return block ? block->orientation() : std::nullopt;
}

}  // namespace quorvel::comparison::exif
