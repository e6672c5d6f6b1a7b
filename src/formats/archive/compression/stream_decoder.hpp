#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/read_error.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::compression {

// The compressed-stream kinds a file or an archive member can be read through.
enum class Compression : std::uint8_t {
  Gzip,       // gzip members
  Bzip2,      // bzip2 streams
  Xz,         // xz streams
  Zstd,       // Zstandard frames
  Deflate,    // one raw Deflate stream
  Deflate64,  // one raw Deflate64 stream
  LzmaAuto,   // xz streams, or one stream of the legacy .lzma format
  LzmaAlone,  // one stream of the legacy .lzma format (13-byte header first)
};

// How much a decoder reads: every stream of its input one after the other, or exactly one, leaving
// what follows it in the input.
enum class Extent : std::uint8_t { AllStreams, OneStream };

// A reader of decompressed bytes. Failures carry their condition (truncation, damage, options).
class StreamDecoder : public ByteReader {};

// The decoder of the kind over the input. Liblzma decoders run without a memory limit; a decoder
// that cannot be started fails with its reason.
std::expected<std::unique_ptr<StreamDecoder>, ReadError> make_decoder(Compression compression,
                                                                      std::shared_ptr<BufferedInput> input,
                                                                      Extent extent = Extent::AllStreams);

// Opens the file and puts the decoder of the kind on it. Fails with the I/O error of the open, or
// of a decoder that cannot be made.
std::expected<std::unique_ptr<StreamDecoder>, errors::AppError> open_decoder(const std::filesystem::path& path,
                                                                            Compression compression);

// Whether the reader's output begins with a TAR header: reads exactly its first 512 bytes and
// looks for "ustar" at offset 257. A short or damaged stream answers no.
bool reader_starts_with_tar(ByteReader& reader);

}  // namespace quorvel::comparison::compression
