/*
 * Opens a 7z archive from a random-access source, turns its binary header into folders, streams
 * and entries, and decodes one folder at a time on request. Archive::open checks the fixed start
 * header, then parses the end header through a Cursor, unpacking it first with the same decoder
 * when it is stored encoded. The parsed StreamsInfo is what the later steps share: decode hands it
 * to a GraphBuilder, which links a folder's coders into one pull stream, and pump pushes that
 * stream's output into a callback. unpack gathers the output into a string for headers, while
 * decode_folder cuts it into entries and checks their checksums.
 */
#include "formats/archive/seven_zip/reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/archive/seven_zip/internal/coders.hpp"
#include "base/encodings/utf16_units.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::seven_zip {
namespace {

// Pack positions and the end header's offset are counted from the end of this start header, so it
// is added whenever one becomes an absolute source offset.
constexpr std::uint64_t SIGNATURE_SIZE = 32;
// Applies to the end header as stored and to every unpacked layer of it, because each is held in
// memory whole.
constexpr std::uint64_t MAX_HEADER = 128ull << 20;
constexpr std::size_t CHUNK = 1 << 16;
// A header's counts are checked against its bytes, but a record of a few bytes becomes a large
// structure in memory: beyond these, an archive is refused before the structures are made.
constexpr std::size_t MAX_FOLDERS = 1 << 22;
constexpr std::size_t MAX_ENTRIES = 1 << 23;

// Tags that introduce header sections and properties. In stream descriptions an unexpected tag
// counts as damage, but among file properties an unhandled one is skipped by its stated size.
enum Id : std::uint8_t {
  kEnd = 0, kHeader = 1, kArchiveProperties = 2, kAdditionalStreamsInfo = 3, kMainStreamsInfo = 4, kFilesInfo = 5,
  kPackInfo = 6, kUnPackInfo = 7, kSubStreamsInfo = 8, kSize = 9, kCRC = 10, kFolder = 11, kCodersUnPackSize = 12,
  kNumUnPackStream = 13, kEmptyStream = 14, kEmptyFile = 15, kAnti = 16, kName = 17, kMTime = 20,
  kWinAttributes = 21, kEncodedHeader = 23, kDummy = 25,
};

Error error(Error::Kind kind, std::string text = {}) { return Error{kind, std::move(text), 0, 0, {}}; }
Error damaged() { return error(Error::Kind::HeaderDamaged); }

// zlib takes the length as a uInt, so long input is fed in pieces of at most 1 GiB. The running
// value carries over, which gives the same result as a single pass.
std::uint32_t crc32_of(std::string_view bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

// Assembles the value byte by byte, so neither alignment nor the host's byte order matters. The
// step through unsigned char stops a byte such as 0xFF from being sign-extended. The caller must
// ensure that sizeof(T) bytes are readable.
template <typename T>
T little(const char* p) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i);
  return value;
}

// A cursor over header bytes; every read is checked against what is left.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size(); }
  std::expected<std::uint8_t, Error> byte() {
    if (bytes_.empty()) return std::unexpected(damaged());
    const auto b = static_cast<std::uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return b;
  }
  // The returned view points into the header buffer and is valid only as long as that buffer. The
  // length is compared while still 64 bits wide, before it is narrowed.
  std::expected<std::string_view, Error> take(std::uint64_t n) {
    if (n > bytes_.size()) return std::unexpected(damaged());
    const std::string_view out = bytes_.substr(0, static_cast<std::size_t>(n));
    bytes_.remove_prefix(static_cast<std::size_t>(n));
    return out;
  }
  // Little-endian UTF-16 units up to a NUL unit, which is taken too but left out.
  std::expected<std::string_view, Error> nul_ended_units() {
    // Steps by whole units, so two zero bytes that belong to different units do not end the text:
    // in 41 00 00 42 the middle pair is passed over.
    for (std::size_t at = 0; at + 1 < bytes_.size(); at += 2) {
      if (bytes_[at] == 0 && bytes_[at + 1] == 0) {
        const std::string_view units = bytes_.substr(0, at);
        bytes_.remove_prefix(at + 2);
        return units;
      }
    }
    return std::unexpected(damaged());
  }
  std::expected<std::uint32_t, Error> u32() {
    auto b = take(4);
    if (!b) return std::unexpected(b.error());
    return little<std::uint32_t>(b->data());
  }
  std::expected<std::uint64_t, Error> u64() {
    auto b = take(8);
    if (!b) return std::unexpected(b.error());
    return little<std::uint64_t>(b->data());
  }
  // The one bits that lead the first byte tell how many bytes follow, lowest first, and the bits
  // below the first zero bit become the top of the value. For 81 02, the 0x80 bit fetches 02 as
  // the low byte, the 0x40 bit is clear, and 0x81 & 0x3F leaves 1 to shift by 8, giving 258. A
  // first byte of FF is followed by a full eight-byte value.
  std::expected<std::uint64_t, Error> number() {
    auto first = byte();
    if (!first) return std::unexpected(first.error());
    std::uint8_t mask = 0x80;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((*first & mask) == 0) {
        const std::uint64_t high = *first & (mask - 1u);
        return value | (high << (8 * i));
      }
      auto b = byte();
      if (!b) return std::unexpected(b.error());
      value |= static_cast<std::uint64_t>(*b) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A count of items of at least `unit` bytes each that must still fit in the header.
  std::expected<std::size_t, Error> count(std::size_t unit = 1) {
    auto n = number();
    if (!n) return std::unexpected(n.error());
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 10 bytes
    // left and a unit of 2, a count of 5 passes and 6 is refused.
    if (*n > bytes_.size() / std::max<std::size_t>(unit, 1) + (unit == 0 ? 0 : 0)) return std::unexpected(damaged());
    return static_cast<std::size_t>(*n);
  }

 private:
  std::string_view bytes_;
};

// Declares var from a successful result or returns the error from the enclosing function. It
// expands to several statements, so it needs a braced block around it and cannot be the lone body
// of an if or a for.
#define TRY(var, expr)                                   \
  auto var##_result = (expr);                            \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

// The counterpart of TRY for results whose value is not needed. The do-while makes it a single
// statement and keeps check_result local, so it can be repeated within one scope.
#define CHECK(expr)                          \
  do {                                       \
    auto check_result = (expr);              \
    if (!check_result) return std::unexpected(check_result.error()); \
  } while (false)

// Flags are packed from the highest bit down: 0xA0 gives true, false, true and then false. Ten
// flags take two bytes, and the last six bits are ignored. The vector is made before anything is
// read, so callers must bound n first.
std::expected<std::vector<bool>, Error> bits(Cursor& in, std::size_t n) {
  std::vector<bool> out(n);
  std::uint8_t current = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 8 == 0) {
      TRY(b, in.byte());
      current = b;
    }
    out[i] = (current & (0x80 >> (i % 8))) != 0;
  }
  return out;
}

std::expected<std::vector<bool>, Error> defined_bits(Cursor& in, std::size_t n) {
  TRY(all, in.byte());
  // A nonzero byte stands for a full set, and then no bitmap follows it.
  if (all != 0) return std::vector<bool>(n, true);
  return bits(in, n);
}

// Gives one slot per item, left empty where no checksum is defined. Only defined items have four
// bytes in the header, so the bitmap must be read before the values.
std::expected<std::vector<std::optional<std::uint32_t>>, Error> digests(Cursor& in, std::size_t n) {
  // A bitmap covers eight items per byte, so this ties the size of the vectors below to the bytes
  // that are really there.
  if (n > in.left() * 8 + 8) return std::unexpected(damaged());
  TRY(defined, defined_bits(in, n));
  std::vector<std::optional<std::uint32_t>> out(n);
  for (std::size_t i = 0; i < n; ++i)
    if (defined[i]) {
      TRY(crc, in.u32());
      out[i] = crc;
    }
  return out;
}

std::expected<void, Error> expect(Cursor& in, std::uint8_t id) {
  TRY(b, in.byte());
  if (b != id) return std::unexpected(damaged());
  return {};
}

std::expected<void, Error> read_pack_info(Cursor& in, Archive::StreamsInfo& info) {
  TRY(position, in.number());
  TRY(count, in.count());
  if (count > MAX_ENTRIES) return std::unexpected(error(Error::Kind::MemoryLimit));
  info.pack_position = position;
  for (;;) {
    TRY(id, in.byte());
    if (id == kEnd) break;
    if (id == kSize) {
      info.pack_sizes.resize(count);
      for (auto& size : info.pack_sizes) {
        TRY(n, in.number());
        size = n;
      }
    } else if (id == kCRC) {
      // The checksums of packed streams are not kept, but they must be parsed to bring the cursor
      // to the next tag.
      TRY(ignored, digests(in, count));
      (void)ignored;
    } else {
      return std::unexpected(damaged());
    }
  }
  // Also catches a missing size list, which is acceptable only when the count is zero. Afterwards
  // pack_sizes has one element per packed stream.
  if (info.pack_sizes.size() != count) return std::unexpected(damaged());
  return {};
}

// Reads the coders, then the pairs that connect them, then the inputs fed from packed data. Inputs
// and outputs are numbered across all coders in order: if the first coder has 4 inputs and the
// second has 1, the second one's input is number 4.
std::expected<void, Error> read_folder(Cursor& in, Archive::Folder& folder) {
  TRY(coders, in.count(2));
  if (coders == 0 || coders > 64) return std::unexpected(error(Error::Kind::Other, "the archive has a block with an unsupported number of coders"));
  for (std::size_t i = 0; i < coders; ++i) {
    TRY(flags, in.byte());
    if ((flags & 0x80) != 0) return std::unexpected(error(Error::Kind::Other, "the archive uses alternative coder methods, which are not supported"));
    // The low four bits of the flags give the length of the method id, so an id has at most 15
    // bytes.
    TRY(id, in.take(flags & 0x0F));
    Archive::Coder coder{std::string(id), 1, 1, {}};
    if ((flags & 0x10) != 0) {
      TRY(ins, in.number());
      TRY(outs, in.number());
      // With at most 64 coders of at most 64 streams each, the totals below stay within 4096,
      // which keeps the sums from overflowing and the vectors small.
      if (ins == 0 || outs == 0 || ins > 64 || outs > 64) return std::unexpected(damaged());
      coder.inputs = ins;
      coder.outputs = outs;
    }
    if ((flags & 0x20) != 0) {
      TRY(size, in.count());
      TRY(props, in.take(size));
      coder.properties = std::string(props);
    }
    folder.coders.push_back(std::move(coder));
  }
  std::uint64_t inputs = 0, outputs = 0;
  for (const auto& coder : folder.coders) {
    inputs += coder.inputs;
    outputs += coder.outputs;
  }
  // One output is the folder's result and each of the others must feed an input, so at least
  // outputs - 1 inputs are needed. This also keeps the subtraction for packed from wrapping.
  if (outputs == 0 || inputs < outputs - 1) return std::unexpected(damaged());
  std::vector<char> in_bound(inputs, 0), out_bound(outputs, 0);
  for (std::uint64_t i = 0; i + 1 < outputs; ++i) {
    TRY(a, in.number());
    TRY(b, in.number());
    // An input may have only one source and an output only one reader. As outputs - 1 different
    // outputs get bound, exactly one remains free, and unpack_size and GraphBuilder::output search
    // for that one.
    if (a >= inputs || b >= outputs || in_bound[a] || out_bound[b]) return std::unexpected(damaged());
    in_bound[a] = out_bound[b] = true;
    folder.bind_pairs.emplace_back(a, b);
  }
  // Inputs without a pair read packed data. A single one is not listed in the header and is found
  // by searching for the free input; two or more are listed, in the order of their packed streams.
  // Two one-input coders joined by one pair leave 2 - (2 - 1) = 1.
  const std::uint64_t packed = inputs - (outputs - 1);
  for (std::uint64_t i = 0; i < packed; ++i) {
    std::uint64_t stream = 0;
    if (packed == 1) {
      while (stream < inputs && in_bound[stream] != 0) ++stream;
    } else {
      auto listed = in.number();
      if (!listed) return std::unexpected(listed.error());
      stream = *listed;
    }
    if (stream >= inputs || in_bound[stream] != 0) return std::unexpected(damaged());
    in_bound[stream] = 1;
    folder.packed_streams.push_back(stream);
  }
  return {};
}

std::uint64_t total_outputs(const Archive::Folder& folder) {
  std::uint64_t n = 0;
  for (const auto& c : folder.coders) n += c.outputs;
  return n;
}

// The layouts of all folders come first, then all unpack sizes, then optional checksums. The sizes
// cannot be read earlier, because their number per folder is the sum of its coders' outputs.
std::expected<void, Error> read_unpack_info(Cursor& in, Archive::StreamsInfo& info) {
  CHECK(expect(in, kFolder));
  TRY(count, in.count(2));
  if (count > MAX_FOLDERS) return std::unexpected(error(Error::Kind::MemoryLimit));
  TRY(external, in.byte());
  if (external != 0) return std::unexpected(damaged());
  for (std::size_t i = 0; i < count; ++i) {
    info.folders.emplace_back();
    CHECK(read_folder(in, info.folders.back()));
  }
  CHECK(expect(in, kCodersUnPackSize));
  for (auto& folder : info.folders) {
    const std::uint64_t n = total_outputs(folder);
    // Each size takes at least one byte, so a larger total cannot fit in the rest of the header.
    if (n > in.left()) return std::unexpected(damaged());
    for (std::uint64_t i = 0; i < n; ++i) {
      TRY(size, in.number());
      folder.unpack_sizes.push_back(size);
    }
  }
  for (;;) {
    TRY(id, in.byte());
    if (id == kEnd) break;
    if (id != kCRC) return std::unexpected(damaged());
    TRY(crcs, digests(in, info.folders.size()));
    for (std::size_t i = 0; i < crcs.size(); ++i) info.folders[i].crc = crcs[i];
  }
  return {};
}

// Describes how each folder's output divides into streams, so the folders must have been read
// before. The header leaves out what can be derived: a folder has one stream unless counts are
// given, the last size is the remainder, and a lone stream takes over its folder's checksum.
std::expected<void, Error> read_substreams(Cursor& in, Archive::StreamsInfo& info) {
  info.substream_counts.assign(info.folders.size(), 1);
  TRY(id0, in.byte());
  std::uint8_t id = id0;
  if (id == kNumUnPackStream) {
    for (auto& n : info.substream_counts) {
      TRY(count, in.number());
      if (count > (1u << 26)) return std::unexpected(damaged());
      n = count;
    }
    TRY(next, in.byte());
    id = next;
  }
  std::uint64_t total = 0;
  for (auto n : info.substream_counts) total += n;
  // Bounds the total before the size and checksum vectors grow by one element per stream.
  if (total > in.left() * 8 + info.folders.size() + 8) return std::unexpected(damaged());
  const bool sizes_given = id == kSize;
  for (std::size_t f = 0; f < info.folders.size(); ++f) {
    const std::uint64_t n = info.substream_counts[f];
    if (n == 0) continue;
    const std::uint64_t whole = info.folders[f].unpack_size();
    std::uint64_t sum = 0;
    // Only the first n - 1 sizes are stored. In a folder of 100 bytes with three streams listed as
    // 30 and 50, the last one gets 100 - 80 = 20.
    for (std::uint64_t i = 0; i + 1 < n && sizes_given; ++i) {
      TRY(size, in.number());
      // Keeps sum from passing whole, so the remainder taken after the loop cannot wrap.
      if (size > whole - sum) return std::unexpected(damaged());
      sum += size;
      info.substream_sizes.push_back(size);
    }
    // Without sizes there is no way to divide a folder among several streams.
    if (!sizes_given && n > 1) return std::unexpected(damaged());
    info.substream_sizes.push_back(whole - sum);
  }
  if (sizes_given) {
    TRY(next, in.byte());
    id = next;
  }
  // Counts the streams whose checksums this section must list. With one folder of a single stream
  // and a known checksum and another of three streams, digests is asked for 3.
  std::size_t unknown = 0;
  for (std::size_t f = 0; f < info.folders.size(); ++f)
    if (!(info.substream_counts[f] == 1 && info.folders[f].crc)) unknown += info.substream_counts[f];
  std::vector<std::optional<std::uint32_t>> listed;
  while (id != kEnd) {
    if (id == kCRC) {
      TRY(crcs, digests(in, unknown));
      listed = std::move(crcs);
    } else {
      return std::unexpected(damaged());
    }
    TRY(next, in.byte());
    id = next;
  }
  // Hands the listed checksums out in stream order, skipping the same folders as the count above
  // so that the two stay in step. If no list was present, these streams get an empty checksum.
  std::size_t next_listed = 0;
  for (std::size_t f = 0; f < info.folders.size(); ++f) {
    if (info.substream_counts[f] == 1 && info.folders[f].crc) {
      info.substream_crcs.push_back(info.folders[f].crc);
      continue;
    }
    for (std::uint64_t i = 0; i < info.substream_counts[f]; ++i, ++next_listed)
      info.substream_crcs.push_back(next_listed < listed.size() ? listed[next_listed] : std::nullopt);
  }
  return {};
}

// Reads sections until the end tag, then fills in what was left out. On success the three
// substream vectors agree with each other and each folder knows its first packed stream.
std::expected<void, Error> read_streams_info(Cursor& in, Archive::StreamsInfo& info) {
  bool substreams = false;
  for (;;) {
    TRY(id, in.byte());
    if (id == kEnd) break;
    if (id == kPackInfo) {
      CHECK(read_pack_info(in, info));
    } else if (id == kUnPackInfo) {
      CHECK(read_unpack_info(in, info));
    } else if (id == kSubStreamsInfo) {
      CHECK(read_substreams(in, info));
      substreams = true;
    } else {
      return std::unexpected(damaged());
    }
  }
  // Without a substreams section, each folder counts as one stream with the folder's own size and
  // checksum.
  if (!substreams) {
    info.substream_counts.assign(info.folders.size(), 1);
    for (const auto& f : info.folders) {
      info.substream_sizes.push_back(f.unpack_size());
      info.substream_crcs.push_back(f.crc);
    }
  }
  // Packed streams are numbered through all folders in order: folders that use 1, 4 and 1 of them
  // start at 0, 1 and 5. The check ensures that each of those numbers has a size.
  std::uint64_t pack = 0;
  for (auto& folder : info.folders) {
    folder.first_pack = pack;
    pack += folder.packed_streams.size();
    if (pack > info.pack_sizes.size()) return std::unexpected(damaged());
  }
  return {};
}

}  // namespace

// The folder's result is the output that feeds no other coder, so its size is the one reported.
// With two outputs of which output 1 is bound, that is unpack_sizes[0]. Returns 0 if no output is
// free.
std::uint64_t Archive::Folder::unpack_size() const {
  std::vector<bool> bound(unpack_sizes.size());
  for (const auto& [in, out] : bind_pairs)
    if (out < bound.size()) bound[out] = true;
  for (std::size_t i = 0; i < bound.size(); ++i)
    if (!bound[i]) return unpack_sizes[i];
  return 0;
}

std::size_t Archive::folder_count() const noexcept { return streams_.folders.size(); }

namespace {

using internal::InStream;
using internal::StreamPtr;

Error graph_unsupported() { return error(Error::Kind::Other, "the archive has a coder graph that is not supported"); }

// One packed stream, read from the source a chunk at a time.
class PackStream final : public InStream {
 public:
  PackStream(Source* source, std::uint64_t offset, std::uint64_t size) : source_(source), offset_(offset), left_(size) {}
  // Returns 0 once the stream is used up. Every read names its own offset, so several packed
  // streams of one folder can take turns on the same source. The position moves only after a
  // successful read.
  std::expected<std::size_t, Error> read(std::span<char> buffer) override {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    if (n == 0) return 0;
    auto done = source_->read_exact_at(offset_, buffer.first(n));
    if (!done) return std::unexpected(Error{Error::Kind::Io, {}, 0, 0, done.error()});
    offset_ += n;
    left_ -= n;
    return n;
  }

 private:
  // Borrowed: the source must outlive the stream.
  Source* source_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

// Builds the streams of a block's coder graph, from its output down to the packed streams. Every
// coder has one output, so output i is coder i's; each input is bound to one output or one packed
// stream, and a coder met twice on the way down is a cycle.
class GraphBuilder {
 public:
  GraphBuilder(const Archive::Folder& folder, const Archive::StreamsInfo& info, Source* source, internal::CoderContext context)
      : folder_(folder), info_(info), source_(source), context_(context), visiting_(folder.coders.size()) {
    // Records the number of each coder's first input: coders with 4, 1 and 1 inputs start at 0, 4
    // and 5.
    std::uint64_t input = 0;
    for (const auto& coder : folder.coders) {
      first_input_.push_back(input);
      input += coder.inputs;
    }
  }

  std::expected<StreamPtr, Error> output() {
    for (const auto& coder : folder_.coders)
      if (coder.outputs != 1) return std::unexpected(graph_unsupported());
    // unpack_sizes is indexed by coder number from here on, which holds only if there is one size
    // for each single-output coder.
    if (folder_.unpack_sizes.size() != folder_.coders.size()) return std::unexpected(damaged());
    std::optional<std::size_t> top;
    std::vector<bool> bound(folder_.coders.size());
    // Stays in range because read_folder refused outputs beyond the total, which here equals the
    // number of coders.
    for (const auto& [in, out] : folder_.bind_pairs) bound[out] = true;
    for (std::size_t i = 0; i < bound.size(); ++i)
      if (!bound[i]) top = i;
    if (!top) return std::unexpected(damaged());
    return coder_stream(*top);
  }

 private:
  std::optional<std::size_t> coder_feeding(std::uint64_t input) const {
    for (const auto& [in, out] : folder_.bind_pairs)
      if (in == input) return static_cast<std::size_t>(out);
    return std::nullopt;
  }

  std::expected<StreamPtr, Error> input_stream(std::uint64_t input) {
    // An input that no coder feeds must be among the packed streams; one that is in neither list
    // is damage.
    if (auto coder = coder_feeding(input)) return coder_stream(*coder);
    for (std::size_t p = 0; p < folder_.packed_streams.size(); ++p) {
      if (folder_.packed_streams[p] != input) continue;
      const std::uint64_t pack = folder_.first_pack + p;
      if (pack >= info_.pack_sizes.size()) return std::unexpected(damaged());
      // Packed streams lie back to back after the start header and the pack position. With sizes
      // 100, 40 and 60, stream 2 starts 140 bytes past that point.
      std::uint64_t offset = SIGNATURE_SIZE + info_.pack_position;
      for (std::uint64_t i = 0; i < pack; ++i) offset += info_.pack_sizes[i];
      return std::make_unique<PackStream>(source_, offset, info_.pack_sizes[pack]);
    }
    return std::unexpected(damaged());
  }

  std::expected<StreamPtr, Error> coder_stream(std::size_t index) {
    // Marks are never cleared. An output has at most one reader, so a valid graph reaches each
    // coder once, and the check also limits the depth of the recursion to the number of coders.
    if (visiting_[index]) return std::unexpected(damaged());
    visiting_[index] = true;
    const Archive::Coder& coder = folder_.coders[index];
    if (internal::is_lzma_family(coder.id)) return lzma_chain(index);
    if (coder.id == std::string_view("\x03\x03\x01\x1B", 4)) {
      if (coder.inputs != 4) return std::unexpected(damaged());
      std::vector<StreamPtr> inputs;
      for (std::uint64_t k = 0; k < 4; ++k) {
        TRY(stream, input_stream(first_input_[index] + k));
        inputs.push_back(std::move(stream));
      }
      return internal::make_bcj2(std::move(inputs), folder_.unpack_sizes[index]);
    }
    if (coder.inputs != 1) return std::unexpected(error(Error::Kind::UnsupportedMethod, internal::method_name(coder.id)));
    TRY(input, input_stream(first_input_[index]));
    if (coder.id == std::string_view("\x03\x04\x01", 3))
      return internal::make_ppmd7(coder.properties, folder_.unpack_sizes[index], std::move(input), context_.memory_limit);
    return internal::make_single_coder(coder.id, coder.properties, folder_.unpack_sizes[index], std::move(input), context_);
  }

  // liblzma's filters other than LZMA and LZMA2 cannot stand alone: they are fused with the coders
  // below them down to one of those two.
  std::expected<StreamPtr, Error> lzma_chain(std::size_t index) {
    // Links run from the coder nearest the output down to the one that reads the compressed data.
    std::vector<internal::ChainLink> chain;
    std::size_t current = index;
    for (;;) {
      const Archive::Coder& coder = folder_.coders[current];
      if (coder.inputs != 1) return std::unexpected(graph_unsupported());
      chain.push_back({coder.id, coder.properties, folder_.unpack_sizes[current]});
      if (internal::is_lzma_last(coder.id)) break;
      const auto below = coder_feeding(first_input_[current]);
      if (!below || !internal::is_lzma_family(folder_.coders[*below].id)) {
        // A filter over another coder or a packed stream: its input reaches liblzma as stored
        // LZMA2 chunks.
        TRY(input, input_stream(first_input_[current]));
        chain.push_back(internal::stored_lzma2_link());
        return internal::make_lzma_chain(chain, internal::make_stored_lzma2(std::move(input)), context_.memory_limit);
      }
      // This loop goes down without calling coder_stream, so it must keep the marks itself; a ring
      // of filters would otherwise never end.
      if (visiting_[*below]) return std::unexpected(damaged());
      visiting_[*below] = true;
      current = *below;
    }
    TRY(input, input_stream(first_input_[current]));
    return internal::make_lzma_chain(chain, std::move(input), context_.memory_limit);
  }

  const Archive::Folder& folder_;
  const Archive::StreamsInfo& info_;
  Source* source_;
  internal::CoderContext context_;
  std::vector<bool> visiting_;
  std::vector<std::uint64_t> first_input_;
};

bool encrypted(const Archive::Folder& folder) {
  return std::ranges::any_of(folder.coders, [](const auto& c) { return internal::is_aes(c.id); });
}

// In an encrypted block, damaged data or a checksum that does not match is what a wrong password
// looks like.
Error as_password_failure(const Archive::Folder& folder, Error e) {
  if (!encrypted(folder)) return e;
  // Other kinds, such as I/O or memory limit failures, have a cause of their own and stay as they
  // are.
  if (e.kind == Error::Kind::Other || e.kind == Error::Kind::HeaderDamaged) {
    if (e.text.empty()) e.text = "its header is damaged";
    e.kind = Error::Kind::WrongPassword;
  }
  return e;
}

// Streams a block's output to `out`: exactly its unpack size, or an error.
std::expected<void, Error> pump(InStream& stream, std::uint64_t size,
                                const std::function<std::expected<void, Error>(std::span<const char>)>& out) {
  std::vector<char> buffer(CHUNK);
  std::uint64_t written = 0;
  while (written < size) {
    // Never asks for more than is still due, so output beyond the stated size is not read. For
    // 100000 bytes the requests are up to 65536 and then, after a full read, 34464.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - written));
    TRY(n, stream.read(std::span(buffer).first(want)));
    // A read of zero bytes means the stream has ended; if that is too early, the size check after
    // the loop reports it.
    if (n == 0) break;
    CHECK(out(std::span<const char>(buffer).first(n)));
    written += n;
  }
  if (written != size) return std::unexpected(error(Error::Kind::Other, "its compressed data ends early"));
  return {};
}

}  // namespace

// The index must be valid, as it is not checked here. The stream borrows the archive's source,
// password and key store, and is destroyed before the function returns. An error from out comes
// back the same way as a decoding error.
std::expected<void, Error> Archive::decode(const StreamsInfo& info, std::size_t index,
                                           const std::function<std::expected<void, Error>(std::span<const char>)>& out) const {
  const Folder& folder = info.folders[index];
  GraphBuilder graph(folder, info, source_.get(), internal::CoderContext{&password_, keys_.get(), memory_limit_});
  TRY(stream, graph.output());
  return pump(*stream, folder.unpack_size(), out);
}

std::expected<std::string, Error> Archive::unpack(const StreamsInfo& info, std::size_t index, std::uint64_t limit) const {
  const Folder& folder = info.folders[index];
  const std::uint64_t size = folder.unpack_size();
  // The declared size is checked before memory is reserved for it; pump then delivers exactly that
  // many bytes or fails.
  if (size > limit) return std::unexpected(damaged());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  auto decoded = decode(info, index, [&](std::span<const char> piece) -> std::expected<void, Error> {
    bytes.append(piece.data(), piece.size());
    return {};
  });
  if (!decoded) return std::unexpected(as_password_failure(folder, decoded.error()));
  if (folder.crc && crc32_of(bytes) != *folder.crc)
    return std::unexpected(as_password_failure(folder, error(Error::Kind::Other, "its header checksum does not match")));
  return bytes;
}
namespace {

// Each property is an array over the entries, parsed with a cursor limited to its own bytes.
// Unhandled types are therefore skipped whole, and surplus bytes in one property cannot shift the
// next. Data streams are matched to entries only after all properties are in.
std::expected<std::vector<Entry>, Error> read_files(Cursor& in, const Archive::StreamsInfo& info) {
  TRY(count, in.count());
  if (count > MAX_ENTRIES) return std::unexpected(error(Error::Kind::MemoryLimit));
  std::vector<Entry> entries(count);
  std::vector<bool> empty_stream(count), empty_file, anti;
  // The empty-file and anti bitmaps have one bit per entry without a stream, not one per entry, so
  // the empty-stream property has to come before them.
  std::size_t empty_count = 0;
  for (;;) {
    TRY(type, in.byte());
    if (type == kEnd) break;
    TRY(size, in.number());
    TRY(data, in.take(size));
    Cursor prop(data);
    switch (type) {
      case kEmptyStream: {
        TRY(v, bits(prop, count));
        empty_stream = v;
        empty_count = static_cast<std::size_t>(std::ranges::count(empty_stream, true));
        break;
      }
      case kEmptyFile: {
        TRY(v, bits(prop, empty_count));
        empty_file = v;
        break;
      }
      case kAnti: {
        TRY(v, bits(prop, empty_count));
        anti = v;
        break;
      }
      case kName: {
        TRY(external, prop.byte());
        if (external != 0) return std::unexpected(error(Error::Kind::ExternalHeader));
        // Names are stored one after another in entry order, so running out of them before the
        // last entry counts as damage.
        for (auto& entry : entries) {
          TRY(units, prop.nul_ended_units());
          entry.name += encodings::utf16le_to_utf8(units);
        }
        break;
      }
      case kMTime:
      case kWinAttributes: {
        TRY(defined, defined_bits(prop, count));
        TRY(external, prop.byte());
        if (external != 0) return std::unexpected(error(Error::Kind::ExternalHeader));
        for (std::size_t i = 0; i < count; ++i) {
          if (!defined[i]) continue;
          if (type == kMTime) {
            TRY(time, prop.u64());
            // 100 ns ticks since 1601.
            entries[i].modified_unix_ns = (static_cast<std::int64_t>(time / 10) - 11'644'473'600'000'000LL) * 1000 + static_cast<std::int64_t>(time % 10) * 100;
          } else {
            TRY(attributes, prop.u32());
            entries[i].attributes = attributes;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  std::size_t stream = 0, empty_index = 0;
  std::size_t folder = 0, in_folder = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Entry& entry = entries[i];
    if (empty_stream[i]) {
      // An entry without a stream is a directory unless its bit says it is an empty file, so with
      // no such bitmap they all start out as directories.
      const bool is_file = empty_index < empty_file.size() && empty_file[empty_index];
      entry.anti = empty_index < anti.size() && anti[empty_index];
      entry.directory = !is_file;
      ++empty_index;
      continue;
    }
    // Moves on when the current folder's streams are used up, passing over folders that have none.
    // With counts 2, 0 and 1, the first two entries with data belong to folder 0 and the third to
    // folder 2.
    while (folder < info.substream_counts.size() && in_folder >= info.substream_counts[folder]) {
      ++folder;
      in_folder = 0;
    }
    if (stream >= info.substream_sizes.size() || folder >= info.folders.size()) return std::unexpected(error(Error::Kind::MissingEntry));
    entry.has_stream = true;
    entry.size = info.substream_sizes[stream];
    entry.crc = info.substream_crcs[stream];
    entry.folder = folder;
    ++stream;
    ++in_folder;
  }
  // The directory attribute overrides the empty-file bit, but an entry that has data stays a file.
  for (Entry& entry : entries)
    if (entry.attributes && (*entry.attributes & 0x10) != 0 && !entry.has_stream) entry.directory = true;
  return entries;
}

}  // namespace

std::expected<Archive, Error> Archive::open(std::unique_ptr<Source> source, std::uint64_t length, std::string password) {
  Archive archive;
  archive.source_ = std::shared_ptr<Source>(std::move(source));
  archive.password_ = std::move(password);
  const auto io = [](const errors::IoError& e) { return Error{Error::Kind::Io, {}, 0, 0, e}; };
  std::array<char, SIGNATURE_SIZE> start{};
  // Reads no more than the signature first, so a short file of another kind, say 10 bytes of text,
  // is reported as a bad signature and not as an I/O error.
  if (auto read = archive.source_->read_exact_at(0, std::span(start).first(std::min<std::uint64_t>(length, 6))); !read)
    return std::unexpected(io(read.error()));
  if (length >= 6 && std::memcmp(start.data(), "7z\xBC\xAF\x27\x1C", 6) != 0) return std::unexpected(error(Error::Kind::BadSignature));
  if (auto read = archive.source_->read_exact_at(0, start); !read) return std::unexpected(io(read.error()));
  if (start[6] != 0 || static_cast<unsigned char>(start[7]) > 4) {
    Error e = error(Error::Kind::UnsupportedVersion);
    e.major = static_cast<std::uint8_t>(start[6]);
    e.minor = static_cast<std::uint8_t>(start[7]);
    return std::unexpected(e);
  }
  // The checksum at byte 8 covers bytes 12 to 31, which hold the end header's offset, size and
  // checksum. It is compared before any of them is used.
  if (crc32_of(std::string_view(start.data() + 12, 20)) != little<std::uint32_t>(start.data() + 8))
    return std::unexpected(error(Error::Kind::ChecksumMismatch));
  const std::uint64_t next_offset = little<std::uint64_t>(start.data() + 12);
  const std::uint64_t next_size = little<std::uint64_t>(start.data() + 20);
  const std::uint32_t next_crc = little<std::uint32_t>(start.data() + 28);
  // No end header means an archive without entries.
  if (next_size == 0) return archive;
  // Offset and size are each held against the length before the sum is formed, so a huge offset is
  // refused before it can wrap the sum back into range.
  if (next_offset > length || next_size > length - std::min(length, next_offset) || SIGNATURE_SIZE + next_offset + next_size > length)
    return std::unexpected(Error{Error::Kind::Io, {}, 0, 0, file_io::unexpected_end()});
  if (next_size > MAX_HEADER) return std::unexpected(error(Error::Kind::MemoryLimit));
  std::string header(static_cast<std::size_t>(next_size), '\0');
  if (auto read = archive.source_->read_exact_at(SIGNATURE_SIZE + next_offset, header); !read) return std::unexpected(io(read.error()));
  if (crc32_of(header) != next_crc) return std::unexpected(error(Error::Kind::ChecksumMismatch));

  // An encoded header describes a folder whose output is the next header, so the loop replaces the
  // buffer and parses again. Five layers, depth 0 to 4, can be unpacked; a sixth is refused.
  for (int depth = 0;; ++depth) {
    Cursor in(header);
    TRY(id, in.byte());
    if (id == kEncodedHeader) {
      if (depth > 4) return std::unexpected(damaged());
      Archive::StreamsInfo info;
      CHECK(read_streams_info(in, info));
      if (info.folders.empty()) return std::unexpected(damaged());
      TRY(decoded, archive.unpack(info, 0, MAX_HEADER));
      // The cursor still views the old buffer, so nothing may be read from it after this; the next
      // pass makes a new one.
      header = std::move(decoded);
      continue;
    }
    if (id != kHeader) return std::unexpected(damaged());
    // The sections below are optional but must come in this order. next holds the tag not yet
    // handled, and whatever is left at the end must be the end tag.
    TRY(next0, in.byte());
    std::uint8_t next = next0;
    if (next == kArchiveProperties) {
      for (;;) {
        TRY(type, in.byte());
        if (type == kEnd) break;
        TRY(size, in.number());
        CHECK(in.take(size));
      }
      TRY(n, in.byte());
      next = n;
    }
    if (next == kAdditionalStreamsInfo) {
      // Parsed only to get past it.
      Archive::StreamsInfo ignored;
      CHECK(read_streams_info(in, ignored));
      TRY(n, in.byte());
      next = n;
    }
    if (next == kMainStreamsInfo) {
      CHECK(read_streams_info(in, archive.streams_));
      TRY(n, in.byte());
      next = n;
    }
    if (next == kFilesInfo) {
      // Must follow the main streams, since sizes, checksums and folder numbers of the entries are
      // taken from them.
      TRY(entries, read_files(in, archive.streams_));
      archive.entries_ = std::move(entries);
      TRY(n, in.byte());
      next = n;
    }
    if (next != kEnd) return std::unexpected(damaged());
    break;
  }
  if (archive.streams_.pack_position > length) return std::unexpected(error(Error::Kind::MissingEntry));
  // Refuses packed data that reaches beyond the source at opening time instead of in the middle of
  // decoding. Comparing each size with the length before adding it keeps end from wrapping.
  std::uint64_t end = archive.streams_.pack_position;
  for (auto size : archive.streams_.pack_sizes) {
    if (size > length) return std::unexpected(error(Error::Kind::MissingEntry));
    end += size;
    if (end > length) return std::unexpected(error(Error::Kind::MissingEntry));
  }
  return archive;
}

// Indexes come out in header order, which is also the order of the entries' bytes in the folder,
// because read_files assigns streams in sequence. decode_folder relies on this.
std::vector<std::size_t> Archive::folder_entries(std::size_t folder) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].has_stream && entries_[i].folder == folder) out.push_back(i);
  return out;
}

// Decodes the folder once from start to end and gives the sink each piece with the index of its
// entry. A piece passed on never spans two entries.
std::expected<void, Error> Archive::decode_folder(std::size_t index, const Sink& sink) {
  if (index >= streams_.folders.size()) return std::unexpected(error(Error::Kind::MissingEntry));
  const Folder& folder = streams_.folders[index];
  const std::vector<std::size_t> members = folder_entries(index);
  std::size_t current = 0;
  std::uint64_t member_left = members.empty() ? 0 : entries_[members[0]].size;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // Ends members whose bytes are all in, checking each against its CRC.
  const auto settle = [&]() -> std::expected<void, Error> {
    // A loop, because entries of size zero are complete at once and may follow each other: sizes
    // 0, 0 and 5 take current straight to the third. Their checksums are compared as well.
    while (current < members.size() && member_left == 0) {
      const Entry& entry = entries_[members[current]];
      if (entry.crc && static_cast<std::uint32_t>(crc) != *entry.crc)
        return std::unexpected(error(Error::Kind::Other, "the checksum of " + entry.name + " does not match"));
      ++current;
      crc = ::crc32(0L, Z_NULL, 0);
      if (current < members.size()) member_left = entries_[members[current]].size;
    }
    return {};
  };
  // A failure of the sink is the caller's and passes unchanged.
  bool sink_failed = false;
  auto decoded = [&]() -> std::expected<void, Error> {
    // A folder with no output delivers no pieces, so leading entries of size zero have to be
    // settled here. It also ensures that member_left is above zero whenever a piece arrives for a
    // member.
    CHECK(settle());
    return decode(streams_, index, [&](std::span<const char> piece) -> std::expected<void, Error> {
      while (!piece.empty()) {
        // Output past the last entry, as when a folder has more streams than entries, is decoded
        // but dropped.
        if (current >= members.size()) return {};
        // Cuts the piece at the entry's end. If 100 bytes arrive while 30 are due and the next
        // entry has 200, the sink gets 30 for the first and 70 for the second.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), member_left));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(n));
        if (auto taken = sink(members[current], piece.first(n)); !taken) {
          sink_failed = true;
          return taken;
        }
        member_left -= n;
        piece = piece.subspan(n);
        CHECK(settle());
      }
      return {};
    });
  }();
  // decode returns sink errors and decoding errors alike, so the flag is what keeps a sink error
  // in an encrypted folder from turning into a wrong password.
  if (!decoded && !sink_failed) return std::unexpected(as_password_failure(folder, decoded.error()));
  return decoded;
}

}  // namespace quorvel::comparison::seven_zip
