#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "errors/app_error.hpp"

namespace quorvel::comparison::compression {

// The compressed-stream kinds a file can be read through.
enum class Compression : std::uint8_t { Gzip, Bzip2, Xz, Zstd };

// A reader of a file's decompressed bytes. Gzip reads every member, bzip2 every stream, xz
// concatenated streams and Zstandard every frame.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // Up to buffer.size() decompressed bytes; 0 at the end of the data; a failure is a plain reason.
  virtual std::expected<std::size_t, std::string> read(std::span<char> buffer) = 0;
};

// Opens the file and puts the decoder of the kind on it. Fails with the I/O error of the open, or
// of a decoder that cannot be made.
std::expected<std::unique_ptr<StreamDecoder>, errors::AppError> open_decoder(const std::filesystem::path& path,
                                                                            Compression compression);

// Whether the decoder's output begins with a TAR header: reads exactly its first 512 bytes and
// looks for "ustar" at offset 257. A short or damaged stream answers no.
bool reader_starts_with_tar(StreamDecoder& decoder);

}  // namespace quorvel::comparison::compression
