/*
 * Decompresses gzip, bzip2, xz and Zstandard files piece by piece, so that neither the file nor
 * its output has to fit in memory. open_decoder opens the file and hands it to one of four
 * decoders, each owning a CompressedInput. A read lends the library the unread input and the
 * caller's buffer, consumes what the library took, and repeats until there is some output, because
 * 0 is kept for the end of the data.
 */
#include "comparison/compression/stream_decoder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <array>

#include "file_io/file.hpp"

namespace quorvel::comparison::compression {

namespace {

constexpr std::size_t input_buffer_size = 65'536;

// The compressed bytes of a file, refilled as a decoder consumes them.
class CompressedInput {
 public:
  explicit CompressedInput(file_io::File file) : file_(std::move(file)) {}

  // Refills when empty; false on a read failure (the reason kept in `error`).
  bool fill() {
    // A refill overwrites the buffer, so it waits until every byte is consumed. Once the end has
    // been seen, the file is not read again.
    if (position_ < size_ || ended_) return true;
    auto n = file_.read_some(buffer_);
    if (!n) {
      error = n.error().text;
      return false;
    }
    size_ = *n;
    position_ = 0;
    // Only a read of 0 bytes marks the end, so it is noticed one fill after the last data.
    ended_ = *n == 0;
    return true;
  }
  // Whether more compressed bytes may follow (refilling if needed).
  std::expected<bool, std::string> more() {
    if (!fill()) return std::unexpected(error);
    return position_ < size_;
  }
  const char* data() const { return buffer_.data() + position_; }
  std::size_t available() const { return size_ - position_; }
  void consume(std::size_t n) { position_ += n; }
  bool ended() const { return ended_ && position_ == size_; }

  std::string error;

 private:
  file_io::File file_;
  // Held inline, so each decoder carries these 64 KiB itself; open_decoder makes decoders on the
  // heap.
  std::array<char, input_buffer_size> buffer_{};
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

class GzipDecoder final : public StreamDecoder {
 public:
  explicit GzipDecoder(file_io::File file) : input_(std::move(file)) {
    ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipDecoder() override {
    if (ok_) inflateEnd(&stream_);
  }

  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    if (!ok_) return std::unexpected("the gzip decoder could not be started");
    while (!done_) {
      if (!input_.fill()) return std::unexpected(input_.error);
      // An empty file ends here too, since no member has been finished.
      if (input_.ended()) return std::unexpected("the gzip stream ends early");
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
      stream_.avail_in = static_cast<uInt>(input_.available());
      stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream_.avail_out = static_cast<uInt>(buffer.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      // avail_in now holds what inflate left over: with 1000 bytes offered and 300 left, 700 are
      // consumed.
      input_.consume(input_.available() - stream_.avail_in);
      const std::size_t produced = buffer.size() - stream_.avail_out;
      if (status == Z_STREAM_END) {
        // Another member may follow.
        auto more = input_.more();
        if (!more) return std::unexpected(more.error());
        if (*more)
          inflateReset(&stream_);
        else
          done_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return std::unexpected("the gzip stream is damaged");
      }
      // A call can take input without giving output, for instance when it sees only part of a
      // header; returning 0 then would look like the end.
      if (produced > 0) return produced;
    }
    return 0;
  }

 private:
  CompressedInput input_;
  // zlib's inner state points back at this struct, so it must stay at the address it was
  // initialised at.
  z_stream stream_{};
  bool ok_ = false;
  bool done_ = false;
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  explicit Bzip2Decoder(file_io::File file) : input_(std::move(file)) { ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&stream_);
  }

  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    // After the last stream ok_ is false as well; done_ tells that normal end from a decoder that
    // never started, so later reads give 0.
    if (!ok_ && !done_) return std::unexpected("the bzip2 decoder could not be started");
    while (!done_) {
      if (!input_.fill()) return std::unexpected(input_.error);
      if (input_.ended()) return std::unexpected("the bzip2 stream ends early");
      stream_.next_in = const_cast<char*>(input_.data());
      stream_.avail_in = static_cast<unsigned>(input_.available());
      stream_.next_out = buffer.data();
      stream_.avail_out = static_cast<unsigned>(buffer.size());
      const int status = BZ2_bzDecompress(&stream_);
      input_.consume(input_.available() - stream_.avail_in);
      const std::size_t produced = buffer.size() - stream_.avail_out;
      if (status == BZ_STREAM_END) {
        // Another stream may follow.
        BZ2_bzDecompressEnd(&stream_);
        auto more = input_.more();
        if (!more) return std::unexpected(more.error());
        // bzip2 has no reset, so each further stream needs a new init after the end call above.
        // With no more input ok_ turns false, which keeps the destructor from ending the stream
        // again.
        ok_ = *more && BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        done_ = !*more;
        if (!ok_ && !done_) return std::unexpected("the bzip2 decoder could not be started");
      } else if (status != BZ_OK) {
        return std::unexpected("the bzip2 stream is damaged");
      }
      if (produced > 0) return produced;
    }
    return 0;
  }

 private:
  CompressedInput input_;
  bz_stream stream_{};
  bool ok_ = false;
  bool done_ = false;
};

class XzDecoder final : public StreamDecoder {
 public:
  explicit XzDecoder(file_io::File file) : input_(std::move(file)) {
    // UINT64_MAX sets no memory limit. LZMA_CONCATENATED makes liblzma pass from one stream to the
    // next by itself, so read needs no restart step.
    ok_ = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
  }
  // Needs no check of ok_: lzma_end accepts a stream that was only set to LZMA_STREAM_INIT.
  ~XzDecoder() override { lzma_end(&stream_); }

  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    if (!ok_) return std::unexpected("the xz decoder could not be started");
    while (!done_) {
      if (!input_.fill()) return std::unexpected(input_.error);
      stream_.next_in = reinterpret_cast<const std::uint8_t*>(input_.data());
      stream_.avail_in = input_.available();
      stream_.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
      stream_.avail_out = buffer.size();
      // The end of the input is no error here, unlike in the gzip and bzip2 decoders: with
      // LZMA_CONCATENATED, liblzma reports LZMA_STREAM_END only after it is told LZMA_FINISH.
      const lzma_ret status = lzma_code(&stream_, input_.ended() ? LZMA_FINISH : LZMA_RUN);
      input_.consume(input_.available() - stream_.avail_in);
      const std::size_t produced = buffer.size() - stream_.avail_out;
      if (status == LZMA_STREAM_END) {
        done_ = true;
      } else if (status != LZMA_OK && !(status == LZMA_BUF_ERROR && produced > 0)) {
        // LZMA_BUF_ERROR means no progress was possible; with no output either, the input stopped
        // before the stream was complete.
        return std::unexpected(status == LZMA_BUF_ERROR ? "the xz stream ends early" : "the xz stream is damaged");
      }
      if (produced > 0) return produced;
    }
    return 0;
  }

 private:
  CompressedInput input_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ok_ = false;
  bool done_ = false;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  // Takes ownership of a stream that open_decoder has already initialised.
  ZstdDecoder(file_io::File file, ZSTD_DStream* stream) : input_(std::move(file)), stream_(stream) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    for (;;) {
      if (!input_.fill()) return std::unexpected(input_.error);
      if (input_.ended()) {
        // The input may end only between frames. An empty file has opened none, so it reads as
        // empty data rather than as an error.
        if (frame_open_) return std::unexpected("the Zstandard stream ends early");
        return 0;
      }
      ZSTD_inBuffer in{input_.data(), input_.available(), 0};
      ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
      const std::size_t hint = ZSTD_decompressStream(stream_, &out, &in);
      input_.consume(in.pos);
      if (ZSTD_isError(hint)) return std::unexpected("the Zstandard stream is damaged");
      // The hint is 0 once a frame is fully decoded and flushed. The next call then starts on the
      // following frame, so nothing has to be reset.
      frame_open_ = hint != 0;
      if (out.pos > 0) return out.pos;
    }
  }

 private:
  CompressedInput input_;
  ZSTD_DStream* stream_;
  bool frame_open_ = false;
};

}  // namespace

std::expected<std::unique_ptr<StreamDecoder>, errors::AppError> open_decoder(const std::filesystem::path& path,
                                                                            Compression compression) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  switch (compression) {
    case Compression::Gzip: return std::make_unique<GzipDecoder>(std::move(*file));
    case Compression::Bzip2: return std::make_unique<Bzip2Decoder>(std::move(*file));
    case Compression::Xz: return std::make_unique<XzDecoder>(std::move(*file));
    case Compression::Zstd: {
      ZSTD_DStream* stream = ZSTD_createDStream();
      // Zstandard is set up before its decoder is built, so a failure comes back from
      // open_decoder; the other three report theirs at the first read. Freeing a null stream is
      // allowed.
      if (stream == nullptr || ZSTD_isError(ZSTD_initDStream(stream))) {
        ZSTD_freeDStream(stream);
        return std::unexpected(errors::AppError::io(
            errors::IoError::of_class(errors::IoClass::Other, "the Zstandard decoder could not be started")));
      }
      return std::make_unique<ZstdDecoder>(std::move(*file), stream);
    }
  }
  // Reached only by a value outside the enum, as each case above returns.
  return std::unexpected(errors::AppError::native("unknown compression"));
}

bool reader_starts_with_tar(StreamDecoder& decoder) {
  constexpr std::size_t header_size = 512;
  constexpr std::size_t magic_offset = 257;
  std::array<char, header_size> header{};
  std::size_t filled = 0;
  // A read may give less than asked, so the header is gathered over several: after 200 bytes the
  // next read asks for 312. These bytes are then gone from the decoder, and reading the whole
  // archive takes a new one.
  while (filled < header_size) {
    auto n = decoder.read(std::span<char>(header.data() + filled, header_size - filled));
    if (!n || *n == 0) return false;
    filled += *n;
  }
  // Compares five characters only, so whatever follows "ustar" in the header does not matter.
  return std::string_view(header.data() + magic_offset, 5) == "ustar";
}

}  // namespace quorvel::comparison::compression
