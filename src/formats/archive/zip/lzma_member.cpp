/*
 * Turns the LZMA data of a ZIP member into the older stand-alone LZMA layout that liblzma's alone
 * decoder understands. The ZIP prefix and properties are read off the raw stream, a new header is
 * built from them, and the decoder reads that header followed by what is left of the stream.
 */
#include "formats/archive/zip/lzma_member.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/stream_decoder.hpp"
#include "base/file_io/little_endian.hpp"

namespace quorvel::comparison::zip {

std::expected<std::unique_ptr<compression::ByteReader>, compression::ReadError> lzma_member_decoder(
    std::unique_ptr<compression::ByteReader> raw, std::uint64_t uncompressed_size) {
  using compression::Condition;
  constexpr std::size_t expected_properties = 5;
  constexpr std::size_t lzma_input_buffer = 8'192;
  constexpr std::uint64_t smallest_dictionary = 4'096;
  std::array<char, 4> prefix{};
  auto n = compression::read_full(*raw, prefix);
  if (!n) return std::unexpected(n.error());
  if (*n < prefix.size()) return std::unexpected(compression::read_error(Condition::UnexpectedEnd, "unexpected end of file"));
  // The first two prefix bytes are the SDK version, which is skipped; the size of the properties
  // follows at offset 2.
  const std::size_t properties_size = file_io::le16(std::string_view(prefix.data(), prefix.size()), 2);
  std::string properties(properties_size, '\0');
  auto got = compression::read_full(*raw, properties);
  if (!got) return std::unexpected(got.error());
  if (*got < properties_size) return std::unexpected(compression::read_error(Condition::UnexpectedEnd, "unexpected end of file"));
  // Compared after the properties have been read, so a member cut short inside them reports an
  // unexpected end, whatever size it names.
  if (properties_size != expected_properties)
    return std::unexpected(compression::read_error(Condition::Other, std::string(invalid_lzma_properties)));

  // Byte 0 of the properties packs the coding parameters; the dictionary size follows in bytes 1
  // to 4.
  const std::uint32_t recorded_dictionary = file_io::le32(properties, 1);
  // A match cannot reach back further than the content already produced, so a dictionary as large
  // as the content is enough, and a huge recorded value costs no memory. With 64 MiB recorded, a
  // member of 10,000 bytes gets 10,000 and one of 100 bytes gets 4,096. The result never exceeds
  // the recorded 32-bit value, so the cast loses nothing.
  const auto dictionary = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(recorded_dictionary, std::max(uncompressed_size, smallest_dictionary)));
  // One properties byte, four of dictionary size and eight of uncompressed size. The last eight
  // stay 0xFF, which means the size is unknown.
  std::string header(13, '\xFF');
  header[0] = properties[0];
  for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<char>((dictionary >> (8 * i)) & 0xFF);
  auto input = std::make_shared<compression::BufferedInput>(
      std::make_unique<compression::PrefixedReader>(std::move(header), std::move(raw)), lzma_input_buffer);
  auto decoder = compression::make_decoder(compression::Compression::LzmaAlone, std::move(input));
  if (!decoder) return std::unexpected(decoder.error());
  return std::unique_ptr<compression::ByteReader>(std::move(*decoder));
}

}  // namespace quorvel::comparison::zip
