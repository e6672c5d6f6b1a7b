#include "comparison/seven_zip/reader.hpp"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "file_io/file.hpp"

namespace quorvel::comparison::seven_zip {
namespace {

constexpr std::uint64_t SIGNATURE_SIZE = 32;
constexpr std::uint64_t MAX_HEADER = 128ull << 20;
constexpr std::size_t CHUNK = 1 << 16;

enum Id : std::uint8_t {
  kEnd = 0, kHeader = 1, kArchiveProperties = 2, kAdditionalStreamsInfo = 3, kMainStreamsInfo = 4, kFilesInfo = 5,
  kPackInfo = 6, kUnPackInfo = 7, kSubStreamsInfo = 8, kSize = 9, kCRC = 10, kFolder = 11, kCodersUnPackSize = 12,
  kNumUnPackStream = 13, kEmptyStream = 14, kEmptyFile = 15, kAnti = 16, kName = 17, kMTime = 20,
  kWinAttributes = 21, kEncodedHeader = 23, kDummy = 25,
};

Error error(Error::Kind kind, std::string text = {}) { return Error{kind, std::move(text), 0, 0, {}}; }
Error damaged() { return error(Error::Kind::HeaderDamaged); }

std::uint32_t crc32_of(std::string_view bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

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
  std::expected<std::string_view, Error> take(std::uint64_t n) {
    if (n > bytes_.size()) return std::unexpected(damaged());
    const std::string_view out = bytes_.substr(0, static_cast<std::size_t>(n));
    bytes_.remove_prefix(static_cast<std::size_t>(n));
    return out;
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
    if (*n > bytes_.size() / std::max<std::size_t>(unit, 1) + (unit == 0 ? 0 : 0)) return std::unexpected(damaged());
    return static_cast<std::size_t>(*n);
  }

 private:
  std::string_view bytes_;
};

#define TRY(var, expr)                                   \
  auto var##_result = (expr);                            \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

#define CHECK(expr)                          \
  do {                                       \
    auto check_result = (expr);              \
    if (!check_result) return std::unexpected(check_result.error()); \
  } while (false)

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
  if (all != 0) return std::vector<bool>(n, true);
  return bits(in, n);
}

std::expected<std::vector<std::optional<std::uint32_t>>, Error> digests(Cursor& in, std::size_t n) {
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
      TRY(ignored, digests(in, count));
      (void)ignored;
    } else {
      return std::unexpected(damaged());
    }
  }
  if (info.pack_sizes.size() != count) return std::unexpected(damaged());
  return {};
}

std::expected<void, Error> read_folder(Cursor& in, Archive::Folder& folder) {
  TRY(coders, in.count(2));
  if (coders == 0 || coders > 64) return std::unexpected(error(Error::Kind::Other, "the archive has a block with an unsupported number of coders"));
  for (std::size_t i = 0; i < coders; ++i) {
    TRY(flags, in.byte());
    if ((flags & 0x80) != 0) return std::unexpected(error(Error::Kind::Other, "the archive uses alternative coder methods, which are not supported"));
    TRY(id, in.take(flags & 0x0F));
    Archive::Coder coder{std::string(id), 1, 1, {}};
    if ((flags & 0x10) != 0) {
      TRY(ins, in.number());
      TRY(outs, in.number());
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
  if (outputs == 0 || inputs < outputs - 1) return std::unexpected(damaged());
  std::vector<char> in_bound(inputs, 0), out_bound(outputs, 0);
  for (std::uint64_t i = 0; i + 1 < outputs; ++i) {
    TRY(a, in.number());
    TRY(b, in.number());
    if (a >= inputs || b >= outputs || in_bound[a] || out_bound[b]) return std::unexpected(damaged());
    in_bound[a] = out_bound[b] = true;
    folder.bind_pairs.emplace_back(a, b);
  }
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

std::expected<void, Error> read_unpack_info(Cursor& in, Archive::StreamsInfo& info) {
  CHECK(expect(in, kFolder));
  TRY(count, in.count(2));
  TRY(external, in.byte());
  if (external != 0) return std::unexpected(damaged());
  for (std::size_t i = 0; i < count; ++i) {
    info.folders.emplace_back();
    CHECK(read_folder(in, info.folders.back()));
  }
  CHECK(expect(in, kCodersUnPackSize));
  for (auto& folder : info.folders) {
    const std::uint64_t n = total_outputs(folder);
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
  if (total > in.left() * 8 + info.folders.size() + 8) return std::unexpected(damaged());
  const bool sizes_given = id == kSize;
  for (std::size_t f = 0; f < info.folders.size(); ++f) {
    const std::uint64_t n = info.substream_counts[f];
    if (n == 0) continue;
    const std::uint64_t whole = info.folders[f].unpack_size();
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i + 1 < n && sizes_given; ++i) {
      TRY(size, in.number());
      if (size > whole - sum) return std::unexpected(damaged());
      sum += size;
      info.substream_sizes.push_back(size);
    }
    if (!sizes_given && n > 1) return std::unexpected(damaged());
    info.substream_sizes.push_back(whole - sum);
  }
  if (sizes_given) {
    TRY(next, in.byte());
    id = next;
  }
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
  if (!substreams) {
    info.substream_counts.assign(info.folders.size(), 1);
    for (const auto& f : info.folders) {
      info.substream_sizes.push_back(f.unpack_size());
      info.substream_crcs.push_back(f.crc);
    }
  }
  std::uint64_t pack = 0;
  for (auto& folder : info.folders) {
    folder.first_pack = pack;
    pack += folder.packed_streams.size();
    if (pack > info.pack_sizes.size()) return std::unexpected(damaged());
  }
  return {};
}

std::string method_name(std::string_view id) {
  static const std::array<std::pair<std::string_view, std::string_view>, 16> names{{
      {std::string_view("\x04\x01\x08", 3), "Deflate"},
      {std::string_view("\x04\x01\x09", 3), "Deflate64"},
      {std::string_view("\x04\x02\x02", 3), "BZip2"},
      {std::string_view("\x03\x04\x01", 3), "PPMD"},
      {std::string_view("\x03\x03\x01\x1B", 4), "BCJ2"},
      {std::string_view("\x06\xF1\x07\x01", 4), "7zAES"},
      {std::string_view("\x04\xF7\x11\x01", 4), "ZSTD"},
      {std::string_view("\x04\xF7\x11\x02", 4), "BROTLI"},
      {std::string_view("\x04\xF7\x11\x04", 4), "LZ4"},
      {std::string_view("\x04\xF7\x11\x05", 4), "LZ5"},
      {std::string_view("\x04\xF7\x11\x06", 4), "LIZARD"},
  }};
  for (const auto& [raw, name] : names)
    if (!raw.empty() && raw == id) return std::string(name);
  std::string hex = "[";
  for (unsigned char c : id) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "]";
}

bool is_aes(std::string_view id) { return id == std::string_view("\x06\xF1\x07\x01", 4); }

// The liblzma filter for a one-in, one-out coder, when it has one.
std::optional<lzma_vli> filter_of(std::string_view id) {
  if (id == std::string_view("\x03\x01\x01", 3)) return LZMA_FILTER_LZMA1;
  if (id == "\x21") return LZMA_FILTER_LZMA2;
  if (id == "\x03") return LZMA_FILTER_DELTA;
  if (id == std::string_view("\x03\x03\x01\x03", 4)) return LZMA_FILTER_X86;
  if (id == std::string_view("\x03\x03\x02\x05", 4)) return LZMA_FILTER_POWERPC;
  if (id == std::string_view("\x03\x03\x04\x01", 4)) return LZMA_FILTER_IA64;
  if (id == std::string_view("\x03\x03\x05\x01", 4)) return LZMA_FILTER_ARM;
  if (id == std::string_view("\x03\x03\x07\x01", 4)) return LZMA_FILTER_ARMTHUMB;
  if (id == std::string_view("\x03\x03\x08\x05", 4)) return LZMA_FILTER_SPARC;
#ifdef LZMA_FILTER_ARM64
  if (id == "\x0A") return LZMA_FILTER_ARM64;
#endif
  return std::nullopt;
}

}  // namespace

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

// Pieces of one folder's packed bytes, read from the source a chunk at a time.
struct PackReader {
  Source* source;
  std::uint64_t offset;
  std::uint64_t left;
  std::expected<std::size_t, Error> read(std::span<char> buffer) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    if (n == 0) return 0;
    auto done = source->read_exact_at(offset, buffer.first(n));
    if (!done) return std::unexpected(Error{Error::Kind::Io, {}, 0, 0, done.error()});
    offset += n;
    left -= n;
    return n;
  }
};

// Streams a folder's output to `out`, at most `size` bytes; the folder must be a linear chain of
// one-in, one-out coders that liblzma (or the copy coder) decodes.
std::expected<void, Error> decode_chain(const Archive::Folder& folder, PackReader pack, std::uint64_t size,
                                        const std::function<std::expected<void, Error>(std::span<const char>)>& out,
                                        std::uint64_t memory_limit) {
  for (const auto& coder : folder.coders) {
    if (coder.inputs != 1 || coder.outputs != 1) return std::unexpected(error(Error::Kind::UnsupportedMethod, method_name(coder.id)));
  }
  // Follow the chain from the coder whose output is the block's output down to the one reading
  // the packed stream: liblzma's filter list runs in that order. With one-in, one-out coders,
  // coder i owns input i and output i.
  std::vector<std::size_t> order;
  {
    std::vector<bool> out_bound(folder.coders.size());
    for (const auto& [in, out] : folder.bind_pairs)
      if (out < out_bound.size()) out_bound[out] = true;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < out_bound.size(); ++i)
      if (!out_bound[i]) current = i;
    while (current && order.size() <= folder.coders.size()) {
      order.push_back(*current);
      const auto pair = std::ranges::find_if(folder.bind_pairs, [&](auto p) { return p.first == *current; });
      current = pair == folder.bind_pairs.end() ? std::nullopt : std::optional<std::size_t>(pair->second);
    }
    if (order.size() != folder.coders.size() || folder.packed_streams.size() != 1 || folder.packed_streams[0] != order.back())
      return std::unexpected(error(Error::Kind::Other, "the archive has a coder graph that is not supported"));
  }
  const bool copy_only = std::ranges::all_of(folder.coders, [](const auto& c) { return c.id.empty() || c.id == std::string_view("\0", 1); });
  std::vector<char> input(CHUNK), output(CHUNK);
  std::uint64_t written = 0;
  if (copy_only) {
    while (written < size) {
      TRY(n, pack.read(std::span(input).first(static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - written)))));
      if (n == 0) return std::unexpected(error(Error::Kind::Other, "the packed data ends early"));
      CHECK(out(std::span<const char>(input).first(n)));
      written += n;
    }
    return {};
  }
  std::vector<lzma_filter> filters;
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned;
  for (const std::size_t index : order) {
    const auto& coder = folder.coders[index];
    if (coder.id.empty() || coder.id == std::string_view("\0", 1)) continue;
    auto id = filter_of(coder.id);
    if (!id) return std::unexpected(error(Error::Kind::UnsupportedMethod, method_name(coder.id)));
    lzma_filter filter{*id, nullptr};
    const auto& p = coder.properties;
    if (*id == LZMA_FILTER_LZMA1 || *id == LZMA_FILTER_LZMA2) {
      auto* options = static_cast<lzma_options_lzma*>(std::calloc(1, sizeof(lzma_options_lzma)));
      owned.emplace_back(options, std::free);
      if (*id == LZMA_FILTER_LZMA1) {
        if (p.size() < 5) return std::unexpected(damaged());
        unsigned d = static_cast<unsigned char>(p[0]);
        if (d >= 9 * 5 * 5) return std::unexpected(damaged());
        options->lc = d % 9;
        d /= 9;
        options->lp = d % 5;
        options->pb = d / 5;
        options->dict_size = little<std::uint32_t>(p.data() + 1);
        // With its output size known the decoder ends by itself, so filters before it flush.
        const std::uint64_t produced = index < folder.unpack_sizes.size() ? folder.unpack_sizes[index] : UINT64_MAX;
        filter.id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options->ext_size_low = static_cast<std::uint32_t>(produced);
        options->ext_size_high = static_cast<std::uint32_t>(produced >> 32);
      } else {
        if (p.empty() || static_cast<unsigned char>(p[0]) > 40) return std::unexpected(damaged());
        const unsigned b = static_cast<unsigned char>(p[0]);
        options->dict_size = b == 40 ? UINT32_MAX : (2u | (b & 1u)) << (b / 2 + 11);
      }
      // The window never needs to exceed what the block produces.
      options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(4096, std::min<std::uint64_t>(options->dict_size, size)));
      filter.options = options;
    } else if (*id == LZMA_FILTER_DELTA) {
      auto* options = static_cast<lzma_options_delta*>(std::calloc(1, sizeof(lzma_options_delta)));
      owned.emplace_back(options, std::free);
      options->type = LZMA_DELTA_TYPE_BYTE;
      options->dist = p.empty() ? 1 : static_cast<unsigned char>(p[0]) + 1u;
      filter.options = options;
    } else if (!p.empty()) {
      if (p.size() != 4) return std::unexpected(damaged());
      auto* options = static_cast<lzma_options_bcj*>(std::calloc(1, sizeof(lzma_options_bcj)));
      owned.emplace_back(options, std::free);
      options->start_offset = little<std::uint32_t>(p.data());
      filter.options = options;
    }
    filters.push_back(filter);
  }
  if (filters.size() > LZMA_FILTERS_MAX) return std::unexpected(error(Error::Kind::Other, "the archive has a coder graph that is not supported"));
  filters.push_back({LZMA_VLI_UNKNOWN, nullptr});
  if (lzma_raw_decoder_memusage(filters.data()) > memory_limit) return std::unexpected(error(Error::Kind::MemoryLimit));
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&stream, filters.data());
  if (init == LZMA_MEM_ERROR || init == LZMA_MEMLIMIT_ERROR) return std::unexpected(error(Error::Kind::MemoryLimit));
  if (init != LZMA_OK) return std::unexpected(error(Error::Kind::Other, "the archive has coder settings that are not supported"));
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&stream, lzma_end);
  bool input_done = false;
  while (written < size) {
    if (stream.avail_in == 0 && !input_done) {
      TRY(n, pack.read(input));
      stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
      stream.avail_in = n;
      input_done = n == 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - written));
    stream.next_out = reinterpret_cast<std::uint8_t*>(output.data());
    stream.avail_out = want;
    const lzma_ret ret = lzma_code(&stream, input_done ? LZMA_FINISH : LZMA_RUN);
    const std::size_t produced = want - stream.avail_out;
    if (produced > 0) {
      CHECK(out(std::span<const char>(output).first(produced)));
      written += produced;
    }
    if (ret == LZMA_STREAM_END) break;
    if (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR) return std::unexpected(error(Error::Kind::MemoryLimit));
    if (ret != LZMA_OK && ret != LZMA_BUF_ERROR) return std::unexpected(error(Error::Kind::Other, "its compressed data is damaged"));
    if (produced == 0 && input_done) break;
    if (ret == LZMA_BUF_ERROR && input_done) break;
  }
  if (written != size) return std::unexpected(error(Error::Kind::Other, "its compressed data ends early"));
  return {};
}

}  // namespace

std::expected<std::string, Error> Archive::unpack(const StreamsInfo& info, std::size_t index, std::uint64_t limit) const {
  const Folder& folder = info.folders[index];
  const std::uint64_t size = folder.unpack_size();
  if (size > limit) return std::unexpected(damaged());
  if (std::ranges::any_of(folder.coders, [](const auto& c) { return is_aes(c.id); }))
    return std::unexpected(error(password_.empty() ? Error::Kind::PasswordRequired : Error::Kind::UnsupportedMethod, "7zAES"));
  if (folder.packed_streams.size() != 1) return std::unexpected(error(Error::Kind::UnsupportedMethod, method_name(folder.coders.front().id)));
  std::uint64_t offset = SIGNATURE_SIZE + info.pack_position;
  for (std::uint64_t i = 0; i < folder.first_pack; ++i) offset += info.pack_sizes[i];
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  CHECK(decode_chain(folder, PackReader{source_.get(), offset, info.pack_sizes[folder.first_pack]}, size,
                     [&](std::span<const char> piece) -> std::expected<void, Error> {
                       bytes.append(piece.data(), piece.size());
                       return {};
                     },
                     memory_limit_));
  if (folder.crc && crc32_of(bytes) != *folder.crc) return std::unexpected(error(Error::Kind::Other, "its header checksum does not match"));
  return bytes;
}

namespace {

std::expected<std::vector<Entry>, Error> read_files(Cursor& in, const Archive::StreamsInfo& info) {
  TRY(count, in.count());
  std::vector<Entry> entries(count);
  std::vector<bool> empty_stream(count), empty_file, anti;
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
        for (auto& entry : entries) {
          std::u16string units;
          for (;;) {
            TRY(unit, prop.take(2));
            const char16_t c = little<char16_t>(unit.data());
            if (c == 0) break;
            units.push_back(c);
          }
          for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t cp = units[i];
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
            else if (cp >= 0xD800 && cp < 0xE000)
              cp = 0xFFFD;
            std::string& s = entry.name;
            if (cp < 0x80) {
              s += static_cast<char>(cp);
            } else if (cp < 0x800) {
              s += static_cast<char>(0xC0 | (cp >> 6));
              s += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
              s += static_cast<char>(0xE0 | (cp >> 12));
              s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
              s += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
              s += static_cast<char>(0xF0 | (cp >> 18));
              s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
              s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
              s += static_cast<char>(0x80 | (cp & 0x3F));
            }
          }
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
      const bool is_file = empty_index < empty_file.size() && empty_file[empty_index];
      entry.anti = empty_index < anti.size() && anti[empty_index];
      entry.directory = !is_file;
      ++empty_index;
      continue;
    }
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
  if (crc32_of(std::string_view(start.data() + 12, 20)) != little<std::uint32_t>(start.data() + 8))
    return std::unexpected(error(Error::Kind::ChecksumMismatch));
  const std::uint64_t next_offset = little<std::uint64_t>(start.data() + 12);
  const std::uint64_t next_size = little<std::uint64_t>(start.data() + 20);
  const std::uint32_t next_crc = little<std::uint32_t>(start.data() + 28);
  if (next_size == 0) return archive;
  if (next_offset > length || next_size > length - std::min(length, next_offset) || SIGNATURE_SIZE + next_offset + next_size > length)
    return std::unexpected(Error{Error::Kind::Io, {}, 0, 0, file_io::unexpected_end()});
  if (next_size > MAX_HEADER) return std::unexpected(error(Error::Kind::MemoryLimit));
  std::string header(static_cast<std::size_t>(next_size), '\0');
  if (auto read = archive.source_->read_exact_at(SIGNATURE_SIZE + next_offset, header); !read) return std::unexpected(io(read.error()));
  if (crc32_of(header) != next_crc) return std::unexpected(error(Error::Kind::ChecksumMismatch));

  for (int depth = 0;; ++depth) {
    Cursor in(header);
    TRY(id, in.byte());
    if (id == kEncodedHeader) {
      if (depth > 4) return std::unexpected(damaged());
      Archive::StreamsInfo info;
      CHECK(read_streams_info(in, info));
      if (info.folders.empty()) return std::unexpected(damaged());
      TRY(decoded, archive.unpack(info, 0, MAX_HEADER));
      header = std::move(decoded);
      continue;
    }
    if (id != kHeader) return std::unexpected(damaged());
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
      TRY(entries, read_files(in, archive.streams_));
      archive.entries_ = std::move(entries);
      TRY(n, in.byte());
      next = n;
    }
    if (next != kEnd) return std::unexpected(damaged());
    break;
  }
  if (archive.streams_.pack_position > length) return std::unexpected(error(Error::Kind::MissingEntry));
  std::uint64_t end = archive.streams_.pack_position;
  for (auto size : archive.streams_.pack_sizes) {
    if (size > length) return std::unexpected(error(Error::Kind::MissingEntry));
    end += size;
    if (end > length) return std::unexpected(error(Error::Kind::MissingEntry));
  }
  return archive;
}

std::vector<std::size_t> Archive::folder_entries(std::size_t folder) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].has_stream && entries_[i].folder == folder) out.push_back(i);
  return out;
}

std::expected<void, Error> Archive::decode_folder(std::size_t index, const Sink& sink) {
  if (index >= streams_.folders.size()) return std::unexpected(error(Error::Kind::MissingEntry));
  const Folder& folder = streams_.folders[index];
  if (std::ranges::any_of(folder.coders, [](const auto& c) { return is_aes(c.id); }))
    return std::unexpected(error(password_.empty() ? Error::Kind::PasswordRequired : Error::Kind::UnsupportedMethod, "7zAES"));
  if (folder.packed_streams.size() != 1) return std::unexpected(error(Error::Kind::UnsupportedMethod, method_name(folder.coders.front().id)));
  const std::vector<std::size_t> members = folder_entries(index);
  std::uint64_t offset = SIGNATURE_SIZE + streams_.pack_position;
  for (std::uint64_t i = 0; i < folder.first_pack; ++i) offset += streams_.pack_sizes[i];
  std::size_t current = 0;
  std::uint64_t member_left = members.empty() ? 0 : entries_[members[0]].size;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // Ends members whose bytes are all in, checking each against its CRC.
  const auto settle = [&]() -> std::expected<void, Error> {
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
  CHECK(settle());
  return decode_chain(folder, PackReader{source_.get(), offset, streams_.pack_sizes[folder.first_pack]}, folder.unpack_size(),
                      [&](std::span<const char> piece) -> std::expected<void, Error> {
                        while (!piece.empty()) {
                          if (current >= members.size()) return {};
                          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), member_left));
                          crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(n));
                          CHECK(sink(members[current], piece.first(n)));
                          member_left -= n;
                          piece = piece.subspan(n);
                          CHECK(settle());
                        }
                        return {};
                      },
                      memory_limit_);
}

}  // namespace quorvel::comparison::seven_zip
