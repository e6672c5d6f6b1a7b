/*
 * Reads the directories of an EXIF block into four lists of fields, one per context, and answers
 * lookups from them. Block::read settles the byte order, reads the primary directory, and follows
 * its pointers to the others; later lookups no longer need the input bytes. A damaged entry costs
 * only itself where possible, so the remaining fields can still be found.
 */
#include "comparison/exif/exif.hpp"

#include <cstring>

namespace quorvel::comparison::exif {

namespace {

constexpr std::uint16_t ORIENTATION_TAG = 0x0112;
constexpr std::uint16_t EXIF_POINTER = 0x8769;
constexpr std::uint16_t GPS_POINTER = 0x8825;
constexpr std::uint16_t INTEROPERABILITY_POINTER = 0xA005;
// A directory with more entries than this is damaged; real ones hold a few dozen.
constexpr std::uint16_t MOST_ENTRIES = 1024;

// Bytes per value of a TIFF type; 0 for an unknown type, which makes read_directory skip the
// entry.
std::uint32_t type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// A view of the block in its byte order. The number readers do not check bounds, so has must be
// asked first.
class Bytes {
 public:
  Bytes(std::span<const std::uint8_t> data, bool big) : data_(data), big_(big) {}
  // Subtracts rather than adds, so large values cannot wrap. In 10 bytes, offset 8 allows size 2
  // but not 3.
  bool has(std::uint64_t offset, std::uint64_t size) const { return offset <= data_.size() && size <= data_.size() - offset; }
  std::uint16_t u16(std::size_t at) const {
    return big_ ? static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1])
                : static_cast<std::uint16_t>(data_[at + 1] << 8 | data_[at]);
  }
  std::uint32_t u32(std::size_t at) const {
    return big_ ? (std::uint32_t{data_[at]} << 24 | std::uint32_t{data_[at + 1]} << 16 | std::uint32_t{data_[at + 2]} << 8 | data_[at + 3])
                : (std::uint32_t{data_[at + 3]} << 24 | std::uint32_t{data_[at + 2]} << 16 | std::uint32_t{data_[at + 1]} << 8 | data_[at]);
  }
  std::span<const std::uint8_t> data() const { return data_; }
  bool big() const { return big_; }

 private:
  std::span<const std::uint8_t> data_;
  bool big_;
};

// A directory is a two-byte count followed by entries of 12 bytes: tag, type, value count and a
// four-byte slot.
std::vector<Field> read_directory(const Bytes& bytes, std::uint32_t offset) {
  std::vector<Field> fields;
  if (!bytes.has(offset, 2)) return fields;
  const std::uint16_t count = bytes.u16(offset);
  if (count > MOST_ENTRIES) return fields;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = offset + 2 + std::size_t{i} * 12;
    // A directory cut short keeps the entries before the cut.
    if (!bytes.has(entry, 12)) break;
    Field field;
    field.tag = bytes.u16(entry);
    field.type = bytes.u16(entry + 2);
    field.count = bytes.u32(entry + 4);
    field.big_endian = bytes.big();
    // In 64 bits, because a 32-bit count times 8 can exceed 32 bits.
    const std::uint64_t size = std::uint64_t{type_size(field.type)} * field.count;
    if (size == 0) continue;
    // Values of up to four bytes sit in the slot itself; larger ones are at the offset it holds.
    // Two SHORTs fit, three take 6 bytes and do not.
    const std::uint64_t at = size <= 4 ? entry + 8 : bytes.u32(entry + 8);
    if (!bytes.has(at, size)) continue;
    // Copied, so a field outlives the bytes it was read from.
    field.value.assign(bytes.data().begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.data().begin() + static_cast<std::ptrdiff_t>(at + size));
    fields.push_back(std::move(field));
  }
  return fields;
}

// Gives a number only for BYTE, SHORT and LONG; other types give none.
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

}  // namespace

std::optional<Block> Block::read(std::span<const std::uint8_t> bytes) {
  // Offsets in the block count from the byte order mark, so the prefix must go before anything is
  // read.
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0) bytes = bytes.subspan(6);
  // The header is a four-byte mark and the four-byte offset of the primary directory.
  if (bytes.size() < 8) return std::nullopt;
  bool big = false;
  if (std::memcmp(bytes.data(), "MM\0*", 4) == 0) {
    big = true;
  } else if (std::memcmp(bytes.data(), "II*\0", 4) != 0) {
    return std::nullopt;
  }
  const Bytes data(bytes, big);
  Block block;
  // List positions follow the order of Context. The primary list must be filled first, since the
  // pointers are looked up in it.
  block.fields_[0] = read_directory(data, data.u32(4));
  const auto pointer = [&](std::uint16_t tag) { return block.number(Context::primary, tag); };
  // Each pointer is followed once and no directory is read in a loop, so pointers that form a
  // circle cannot hang the reader.
  if (const auto at = pointer(EXIF_POINTER)) {
    block.fields_[1] = read_directory(data, *at);
    if (const auto inner = block.number(Context::exif, INTEROPERABILITY_POINTER))
      block.fields_[3] = read_directory(data, *inner);
  }
  if (const auto at = pointer(GPS_POINTER)) block.fields_[2] = read_directory(data, *at);
  return block;
}

std::optional<Field> Block::field(Context context, std::uint16_t tag) const {
  // When a tag is repeated, the first entry wins.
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
  if (!value || *value < 1 || *value > 8) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint8_t> orientation_of(std::span<const std::uint8_t> bytes) {
  const auto block = Block::read(bytes);
  return block ? block->orientation() : std::nullopt;
}

}  // namespace quorvel::comparison::exif
