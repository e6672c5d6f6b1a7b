/*
 * Builds compressed data and TAR archives from known content, so that tests can compare what a
 * reader gives back. The compressors reserve room for the worst case, compress in one call and
 * shrink the result to the length reported. A TAR archive with chosen header fields is made by
 * joining tar_member results and closing them with tar_end.
 */
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "formats/archive/zip/zip_test_support.hpp"

// Compressed streams and TAR archives made in memory, for tests.
namespace quorvel::comparison::compression {

// Adding 16 to zlib's window bits asks for a gzip wrapper instead of a zlib one.
inline std::string gzip_of(std::string_view data) { return zip::deflated(data, 16 + MAX_WBITS); }

inline std::string bzip2_of(std::string data) {
  // Data that bzip2 cannot compress grows a little, hence the slack. `size` goes into the call as
  // the room available and comes out as the length written.
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  auto size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, data.data(), static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

inline std::string xz_of(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

inline std::string zstd_of(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// One member, "file.txt", with the content.
inline std::string tar_of(std::string_view content) {
  std::string header(512, '\0');
  header.replace(0, 8, "file.txt");
  header.replace(257, 6, std::string("ustar\0", 6));
  std::string body(content);
  body.resize((content.size() + 511) / 512 * 512, '\0');
  return header + body + std::string(1024, '\0');
}

// One TAR header block with its checksum; `gnu` writes the GNU magic instead of ustar's.
struct TarHeader {
  std::string name;
  char type = '0';
  std::uint64_t size = 0;
  std::string link;
  std::string prefix;
  bool gnu = false;
  std::string size_field;  // in place of the octal size, when set
};

inline std::string tar_header(const TarHeader& h) {
  std::string block(512, '\0');
  block.replace(0, std::min<std::size_t>(h.name.size(), 100), h.name.substr(0, 100));
  block.replace(100, 7, "0000644");
  block.replace(108, 7, "0001750");
  block.replace(116, 7, "0001750");
  char size[13];
  std::snprintf(size, sizeof size, "%011llo", static_cast<unsigned long long>(h.size));
  // A size of 10 becomes 00000000012. A `size_field` must also be 11 characters long, since
  // another length would shift the fields after it.
  block.replace(124, 11, h.size_field.empty() ? std::string(size) : h.size_field);
  block.replace(136, 11, "14000000000");
  block[156] = h.type;
  block.replace(157, std::min<std::size_t>(h.link.size(), 100), h.link.substr(0, 100));
  if (h.gnu)
    block.replace(257, 8, std::string("ustar  \0", 8));
  else
    block.replace(257, 8, std::string("ustar\0" "00", 8));
  block.replace(345, std::min<std::size_t>(h.prefix.size(), 155), h.prefix.substr(0, 155));
  // The checksum is summed with its own eight bytes as spaces, so this must follow the writing of
  // the other fields.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  block.replace(148, 7, std::string(checksum, 6) + std::string(1, '\0'));
  return block;
}

// A member: its header, then its data padded to whole blocks.
inline std::string tar_member(TarHeader header, std::string_view data) {
  // A size set by the caller is kept even when it differs from the data, so a header can state
  // another length than the member has; the padding goes by the real data.
  if (header.size == 0 && header.size_field.empty()) header.size = data.size();
  std::string out = tar_header(header);
  out += data;
  out.resize((out.size() + 511) / 512 * 512, '\0');
  return out;
}

inline std::string tar_end() { return std::string(1024, '\0'); }

}  // namespace quorvel::comparison::compression
