/*
 * Makes gzip, bzip2, xz and Zstandard streams and a one-member TAR archive in memory. The three
 * encoders called directly here share one pattern: a string of worst-case size, one encoding call,
 * then a resize to the bytes written.
 */
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "comparison/zip/zip_test_support.hpp"

// Compressed streams and TAR archives made in memory, for tests.
namespace quorvel::comparison::compression {

// Adding 16 to the window bits is how zlib is asked for a gzip wrapper.
inline std::string gzip_of(std::string_view data) { return zip::deflated(data, 16 + MAX_WBITS); }

inline std::string bzip2_of(std::string data) {
  // bzip2 can enlarge its input slightly, so 200 bytes get 200 + 2 + 1024 = 1226 bytes of room.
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
  // Rounds up to whole 512-byte blocks: 7 bytes become 512, 512 stay 512, and empty content adds
  // no block.
  body.resize((content.size() + 511) / 512 * 512, '\0');
  return header + body + std::string(1024, '\0');
}

}  // namespace quorvel::comparison::compression
