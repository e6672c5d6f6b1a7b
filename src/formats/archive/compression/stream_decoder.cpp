/*
 * Turns compressed input into plain bytes through one pull interface: make_decoder picks a class
 * around ISA-L, bzip2, liblzma or Zstandard, or hands Deflate64 to its own factory. Each read in
 * these classes fills the shared BufferedInput, lends its bytes to the library, consumes just what
 * the library took, and loops until output appears, so 0 comes back only at the end or for an
 * empty buffer. The exact consumption matters because another decoder may go on with the same
 * input. done_ marks the end, and Extent, where the format has a choice, decides whether decoding
 * goes on past a finished stream.
 */
#include "formats/archive/compression/stream_decoder.hpp"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cstring>

#include "formats/archive/compression/internal/deflate64.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::compression {

namespace {

std::unexpected<ReadError> fail(Condition condition, std::string detail) {
  return std::unexpected(read_error(condition, std::move(detail)));
}

std::unexpected<ReadError> premature_end() { return fail(Condition::UnexpectedEnd, "unexpected end of stream"); }

// Gzip members and raw Deflate streams through ISA-L.
class IsalDecoder final : public StreamDecoder {
 public:
  IsalDecoder(std::shared_ptr<BufferedInput> input, bool gzip, Extent extent)
      : input_(std::move(input)), gzip_(gzip), extent_(extent) {
    start();
  }

  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    while (!done_ && !buffer.empty()) {
      if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
      const std::string_view in = input_->available();
      state_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
      state_.avail_in = static_cast<std::uint32_t>(in.size());
      state_.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
      // The library counts in 32 bits, so a larger buffer is filled in part: one of 5 GiB gets at
      // most 4,294,967,295 bytes from a call.
      state_.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
      const std::uint32_t out_before = state_.avail_out;
      const int status = isal_inflate(&state_);
      // avail_in now counts the bytes left unread. With 100 bytes offered and 30 left, 70 are
      // consumed and the 30 stay for the next call or the next decoder.
      input_->consume(in.size() - state_.avail_in);
      const std::size_t produced = out_before - state_.avail_out;
      // ISA-L reports errors as negative codes; a positive one, such as needing more input or more
      // room for output, just lets the loop go on.
      if (status < 0) return fail_with(status);
      // Tested before the end of the input, because a complete stream may use up the last byte and
      // must not count as truncated.
      if (state_.block_state == ISAL_BLOCK_FINISH) {
        if (auto next = next_member(); !next) return std::unexpected(next.error());
      } else if (produced == 0 && in.empty() && input_->at_end()) {
        // Empty input alone proves nothing, since the library may still hold output that did not
        // fit the last buffer. Only a call that gets no input and also yields nothing shows a cut
        // stream.
        return premature_end();
      }
      if (produced > 0) return produced;
    }
    return 0;
  }

 private:
  void start() {
    isal_inflate_init(&state_);
    // Set after the init, which resets the flag. ISAL_GZIP makes the library parse the gzip header
    // and verify the trailer; ISAL_DEFLATE expects a bare stream without either.
    state_.crc_flag = gzip_ ? ISAL_GZIP : ISAL_DEFLATE;
  }

  std::unexpected<ReadError> fail_with(int status) const {
    switch (status) {
      case ISAL_INCORRECT_CHECKSUM:
        return fail(Condition::ChecksumMismatch, "invalid checksum");
      case ISAL_INVALID_WRAPPER:
      case ISAL_UNSUPPORTED_METHOD:
        return fail(Condition::DataDamaged, "invalid gzip header");
      default:
        return fail(gzip_ ? Condition::DataDamaged : Condition::DeflateDamaged, "corrupt deflate stream");
    }
  }

  // A gzip file may hold further members; anything after the last one must be a member too.
  std::expected<void, ReadError> next_member() {
    // A raw Deflate stream has no header by which a following one could be recognised, so it ends
    // here whatever the extent.
    if (!gzip_ || extent_ == Extent::OneStream) {
      done_ = true;
      return {};
    }
    if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
    if (input_->at_end()) {
      done_ = true;
      return {};
    }
    // Whatever follows a member must be another member.
    if (auto ensured = input_->ensure(2); !ensured) return std::unexpected(ensured.error());
    // The two gzip identification bytes are only looked at, not consumed, because the decoder
    // parses the whole header itself on the next pass.
    if (!input_->available().starts_with("\x1F\x8B")) return fail(Condition::DataDamaged, "invalid gzip header");
    isal_inflate_reset(&state_);
    state_.crc_flag = ISAL_GZIP;
    return {};
  }

  std::shared_ptr<BufferedInput> input_;
  inflate_state state_;  // isal_inflate_init sets what it reads; zeroing its 85 KiB per member costs
                        // more than decoding a small member
  bool gzip_;
  Extent extent_;
  bool done_ = false;
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  Bzip2Decoder(std::shared_ptr<BufferedInput> input, Extent extent) : input_(std::move(input)), extent_(extent) {}
  ~Bzip2Decoder() override {
    if (open_) BZ2_bzDecompressEnd(&stream_);
  }

  // Used for the first stream and again by next_stream for each further one. Zeroing stream_
  // selects the library's default allocator, and open_ records that the library holds memory to be
  // released. The 0 returned on success is no byte count.
  std::expected<std::size_t, ReadError> start() {
    stream_ = bz_stream{};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return fail(Condition::Other, "the bzip2 decoder could not be started");
    open_ = true;
    return 0;
  }

  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    while (!done_ && !buffer.empty()) {
      if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
      const std::string_view in = input_->available();
      // Every bzip2 stream has an end marker, so running out of input before BZ_STREAM_END means
      // truncation. Wholly empty input fails here too.
      if (in.empty()) return premature_end();
      stream_.next_in = const_cast<char*>(in.data());
      stream_.avail_in = static_cast<unsigned>(in.size());
      stream_.next_out = buffer.data();
      stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
      const unsigned out_before = stream_.avail_out;
      const int status = BZ2_bzDecompress(&stream_);
      input_->consume(in.size() - stream_.avail_in);
      const std::size_t produced = out_before - stream_.avail_out;
      if (status == BZ_STREAM_END) {
        // The finished stream's memory is released before next_stream may start another in the
        // same stream_; clearing open_ keeps the destructor from ending it twice.
        BZ2_bzDecompressEnd(&stream_);
        open_ = false;
        if (auto next = next_stream(); !next) return std::unexpected(next.error());
      } else if (status == BZ_MEM_ERROR) {
        return fail(Condition::Other, "the bzip2 decoder ran out of memory");
      } else if (status != BZ_OK) {
        return fail(Condition::DataDamaged, status == BZ_DATA_ERROR_MAGIC ? "missing bzip2 stream header" : "bzip2 data error");
      }
      if (produced > 0) return produced;
    }
    return 0;
  }

 private:
  std::expected<void, ReadError> next_stream() {
    if (extent_ == Extent::OneStream) {
      done_ = true;
      return {};
    }
    if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
    if (input_->at_end()) {
      done_ = true;
      return {};
    }
    // Starting does not look at the input. Bytes that are no bzip2 stream are noticed by the next
    // BZ2_bzDecompress, which reports BZ_DATA_ERROR_MAGIC.
    if (auto started = start(); !started) return std::unexpected(started.error());
    return {};
  }

  std::shared_ptr<BufferedInput> input_;
  Extent extent_;
  bz_stream stream_{};
  bool open_ = false;
  bool done_ = false;
};

class LzmaDecoder final : public StreamDecoder {
 public:
  explicit LzmaDecoder(std::shared_ptr<BufferedInput> input) : input_(std::move(input)) {}
  // lzma_end is valid on a stream that is only initialised, so this also holds when start() failed
  // or was not called.
  ~LzmaDecoder() override { lzma_end(&stream_); }

  std::expected<void, ReadError> start(Compression compression, Extent extent) {
    // liblzma itself walks from one stream to the next under this flag, so there is no next-stream
    // step as in the other classes. The LzmaAlone decoder takes no flags and stops after one
    // stream whatever the extent.
    const std::uint32_t flags = extent == Extent::AllStreams ? LZMA_CONCATENATED : 0;
    lzma_ret status = LZMA_OK;
    switch (compression) {
      case Compression::LzmaAuto: status = lzma_auto_decoder(&stream_, UINT64_MAX, flags); break;
      case Compression::LzmaAlone: status = lzma_alone_decoder(&stream_, UINT64_MAX); break;
      default: status = lzma_stream_decoder(&stream_, UINT64_MAX, flags); break;
    }
    if (status != LZMA_OK) return std::unexpected(error_of(status));
    return {};
  }

  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    while (!done_ && !buffer.empty()) {
      if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
      const std::string_view in = input_->available();
      stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
      stream_.avail_in = in.size();
      stream_.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
      stream_.avail_out = buffer.size();
      // With LZMA_CONCATENATED the library cannot know that no further stream follows until it is
      // told LZMA_FINISH; without it LZMA_STREAM_END would not come.
      const lzma_ret status = lzma_code(&stream_, input_->at_end() ? LZMA_FINISH : LZMA_RUN);
      input_->consume(in.size() - stream_.avail_in);
      const std::size_t produced = buffer.size() - stream_.avail_out;
      if (status == LZMA_STREAM_END) {
        done_ = true;
      } else if (status != LZMA_OK) {
        // Bytes already written go to the caller first; the lack of input becomes an error in a
        // call that yields nothing.
        if (status == LZMA_BUF_ERROR && produced > 0) return produced;
        return std::unexpected(error_of(status));
      }
      if (produced > 0) return produced;
    }
    return 0;
  }

 private:
  static ReadError error_of(lzma_ret status) {
    switch (status) {
      case LZMA_BUF_ERROR: return read_error(Condition::UnexpectedEnd, "unexpected end of input");
      case LZMA_OPTIONS_ERROR: return read_error(Condition::InvalidOptions, "invalid options");
      case LZMA_FORMAT_ERROR: return read_error(Condition::DataDamaged, "file format not recognized");
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR: return read_error(Condition::Other, "the decoder could not get the memory it needs");
      default: return read_error(Condition::DataDamaged, "compressed data is corrupt");
    }
  }

  std::shared_ptr<BufferedInput> input_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool done_ = false;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  // Takes ownership of the stream, which must be initialised already; the destructor frees it.
  ZstdDecoder(std::shared_ptr<BufferedInput> input, ZSTD_DStream* stream, Extent extent)
      : input_(std::move(input)), stream_(stream), extent_(extent) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    while (!done_ && !buffer.empty()) {
      if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
      const std::string_view in = input_->available();
      if (in.empty()) {
        // Input that ends between frames is a normal end, so wholly empty input decodes to nothing
        // here, while gzip and bzip2 report it as truncated.
        if (frame_open_) return fail(Condition::UnexpectedEnd, "incomplete compressed frame");
        done_ = true;
        break;
      }
      ZSTD_inBuffer source{in.data(), in.size(), 0};
      ZSTD_outBuffer target{buffer.data(), buffer.size(), 0};
      const std::size_t hint = ZSTD_decompressStream(stream_, &target, &source);
      input_->consume(source.pos);
      if (ZSTD_isError(hint)) return std::unexpected(error_of(hint));
      // ZSTD_decompressStream returns 0 once a frame is fully decoded and flushed, and otherwise a
      // hint of how much input it would like next. The next frame needs no restart; the same
      // stream carries on with it.
      frame_open_ = hint != 0;
      if (!frame_open_ && extent_ == Extent::OneStream) done_ = true;
      if (target.pos > 0) return target.pos;
    }
    return 0;
  }

 private:
  // Zstandard packs its error into the size it returns, so the code must be extracted before it
  // can be compared.
  static ReadError error_of(std::size_t code) {
    switch (ZSTD_getErrorCode(code)) {
      case ZSTD_error_memory_allocation: return read_error(Condition::Other, "the decoder could not get the memory it needs");
      case ZSTD_error_frameParameter_windowTooLarge:
      case ZSTD_error_frameParameter_unsupported: return read_error(Condition::InvalidOptions, ZSTD_getErrorName(code));
      default: return read_error(Condition::DataDamaged, ZSTD_getErrorName(code));
    }
  }

  std::shared_ptr<BufferedInput> input_;
  ZSTD_DStream* stream_;
  Extent extent_;
  bool frame_open_ = false;
  bool done_ = false;
};

}  // namespace

std::expected<std::unique_ptr<StreamDecoder>, ReadError> make_decoder(Compression compression,
                                                                      std::shared_ptr<BufferedInput> input,
                                                                      Extent extent) {
  switch (compression) {
    case Compression::Gzip: return std::make_unique<IsalDecoder>(std::move(input), true, extent);
    case Compression::Deflate: return std::make_unique<IsalDecoder>(std::move(input), false, Extent::OneStream);
    case Compression::Deflate64: return make_deflate64_decoder(std::move(input));
    case Compression::Bzip2: {
      auto decoder = std::make_unique<Bzip2Decoder>(std::move(input), extent);
      if (auto started = decoder->start(); !started) return std::unexpected(started.error());
      return decoder;
    }
    case Compression::Xz:
    case Compression::LzmaAuto:
    case Compression::LzmaAlone: {
      auto decoder = std::make_unique<LzmaDecoder>(std::move(input));
      // The library is set up here, outside the constructor, so that a failure can be returned as
      // a ReadError; the decoder is then dropped and its destructor cleans up.
      if (auto started = decoder->start(compression, extent); !started) return std::unexpected(started.error());
      return decoder;
    }
    case Compression::Zstd: {
      ZSTD_DStream* stream = ZSTD_createDStream();
      if (stream == nullptr || ZSTD_isError(ZSTD_initDStream(stream))) {
        // Reached both when creation and when initialisation failed; freeing a null stream does
        // nothing.
        ZSTD_freeDStream(stream);
        return std::unexpected(read_error(Condition::Other, "the Zstandard decoder could not be started"));
      }
      return std::make_unique<ZstdDecoder>(std::move(input), stream, extent);
    }
  }
  // Every enumerator returns above, so this answers only a value outside the enumeration.
  return std::unexpected(read_error(Condition::UnsupportedMethod, "unsupported compression method"));
}

std::expected<std::unique_ptr<StreamDecoder>, errors::AppError> open_decoder(const std::filesystem::path& path,
                                                                            Compression compression) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  constexpr std::size_t file_buffer = 65'536;
  auto input = std::make_shared<BufferedInput>(std::make_unique<FileReader>(std::move(*file)), file_buffer);
  // The default extent applies, so a file of several gzip members, for example, reads as one run
  // of bytes.
  auto decoder = make_decoder(compression, std::move(input));
  // AppError takes over only the detail text; callers that need the Condition have to use
  // make_decoder.
  if (!decoder)
    return std::unexpected(errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, decoder.error().detail)));
  return std::move(*decoder);
}

bool reader_starts_with_tar(ByteReader& reader) {
  constexpr std::size_t header_size = 512;
  constexpr std::size_t magic_offset = 257;
  std::array<char, header_size> header{};
  // These bytes are taken from the reader and not put back, so the caller needs a fresh reader to
  // read the archive itself.
  auto n = read_full(reader, header);
  if (!n || *n < header_size) return false;
  // Five characters are compared because POSIX and GNU headers share "ustar" and differ in the
  // bytes after it.
  return std::string_view(header.data() + magic_offset, 5) == "ustar";
}

}  // namespace quorvel::comparison::compression
