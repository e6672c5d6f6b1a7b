/*
 * Builds the decoders for 7z coders as pull streams: each takes over its input stream, and reading
 * the outermost one draws data through those below. A read that returns 0 for a non-empty buffer
 * means the end, so the decoders loop until they have output, an end or an error. LZMA, LZMA2 and
 * the liblzma filters are set up together by make_lzma_chain, while make_single_coder picks a
 * decoder for the other ids. Stored data can enter a liblzma chain by being wrapped as LZMA2
 * first. Derived AES keys are kept in the caller's CoderContext when it offers a cache.
 */
#include <brotli/decode.h>
#include <lz4frame.h>
#include <lzma.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "formats/archive/compression/stream_decoder.hpp"
#include "formats/archive/seven_zip/internal/coders.hpp"
#include "formats/archive/seven_zip/internal/input_buffer.hpp"

namespace quorvel::comparison::seven_zip::internal {
namespace {

constexpr std::size_t CHUNK = 1 << 16;
// 7z writers stretch keys with at most 2^24 rounds; more is refused rather than run for hours.
constexpr unsigned MAX_KEY_POWER = 24;
// The highest value of the six-bit power field is a marker, not a round count, so make_aes lets it
// past MAX_KEY_POWER.
constexpr unsigned KEY_WITHOUT_STRETCHING = 0x3F;

// Ids are compared as whole byte strings, so length matters: ID_DELTA is the first byte of ID_X86
// but never equals it.
constexpr std::string_view ID_LZMA("\x03\x01\x01", 3);
constexpr std::string_view ID_LZMA2("\x21", 1);
constexpr std::string_view ID_DELTA("\x03", 1);
constexpr std::string_view ID_X86("\x03\x03\x01\x03", 4);
constexpr std::string_view ID_PPC("\x03\x03\x02\x05", 4);
constexpr std::string_view ID_IA64("\x03\x03\x04\x01", 4);
constexpr std::string_view ID_ARM("\x03\x03\x05\x01", 4);
constexpr std::string_view ID_ARMT("\x03\x03\x07\x01", 4);
constexpr std::string_view ID_SPARC("\x03\x03\x08\x05", 4);
constexpr std::string_view ID_ARM64("\x0A", 1);
constexpr std::string_view ID_DEFLATE("\x04\x01\x08", 3);
constexpr std::string_view ID_DEFLATE64("\x04\x01\x09", 3);
constexpr std::string_view ID_BZIP2("\x04\x02\x02", 3);
constexpr std::string_view ID_AES("\x06\xF1\x07\x01", 4);
constexpr std::string_view ID_ZSTD("\x04\xF7\x11\x01", 4);
constexpr std::string_view ID_BROTLI("\x04\xF7\x11\x02", 4);
constexpr std::string_view ID_LZ4("\x04\xF7\x11\x04", 4);

// Reads sizeof(T) bytes at p, lowest byte first, so 00 10 00 00 gives 4096. The caller must have
// checked that many bytes are there. The cast to unsigned char stops bytes from 0x80 up being
// sign-extended into the higher ones.
template <typename T>
T little(const char* p) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i);
  return value;
}

std::optional<lzma_vli> filter_of(std::string_view id) {
  if (id == ID_LZMA) return LZMA_FILTER_LZMA1;
  if (id == ID_LZMA2) return LZMA_FILTER_LZMA2;
  if (id == ID_DELTA) return LZMA_FILTER_DELTA;
  if (id == ID_X86) return LZMA_FILTER_X86;
  if (id == ID_PPC) return LZMA_FILTER_POWERPC;
  if (id == ID_IA64) return LZMA_FILTER_IA64;
  if (id == ID_ARM) return LZMA_FILTER_ARM;
  if (id == ID_ARMT) return LZMA_FILTER_ARMTHUMB;
  if (id == ID_SPARC) return LZMA_FILTER_SPARC;
#ifdef LZMA_FILTER_ARM64
  // Where the liblzma headers lack this filter, the id falls out of the LZMA family and ends in
  // make_single_coder as an unsupported method named ARM64.
  if (id == ID_ARM64) return LZMA_FILTER_ARM64;
#endif
  return std::nullopt;
}

// Decodes a chain of liblzma filters over the input.
class LzmaStream final : public InStream {
 public:
  LzmaStream(StreamPtr input, std::vector<std::unique_ptr<void, void (*)(void*)>> options)
      : input_(std::move(input)), options_(std::move(options)), buffer_(CHUNK) {}
  // Runs before the members are destroyed, so the option blocks are still there while liblzma
  // closes down.
  ~LzmaStream() override { lzma_end(&stream_); }
  // Lets make_lzma_chain initialise the decoder in place, which has to happen before the first
  // read().
  lzma_stream& stream() { return stream_; }

  std::expected<std::size_t, Error> read(std::span<char> out) override {
    if (ended_ || out.empty()) return 0;
    for (;;) {
      // Input is fetched only when liblzma has used up the last piece, because next_in points into
      // buffer_ and a refill would overwrite unread bytes.
      if (stream_.avail_in == 0 && !input_done_) {
        auto n = input_->read(buffer_);
        if (!n) return std::unexpected(n.error());
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(buffer_.data());
        stream_.avail_in = *n;
        input_done_ = *n == 0;
      }
      stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
      stream_.avail_out = out.size();
      // LZMA_FINISH tells liblzma that no more input will come, so it can flush what its filters
      // still hold.
      const lzma_ret ret = lzma_code(&stream_, input_done_ ? LZMA_FINISH : LZMA_RUN);
      const std::size_t produced = out.size() - stream_.avail_out;
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        return produced;
      }
      if (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
      // LZMA_BUF_ERROR only says that this call could make no progress, so it is not treated as
      // damage; the loop fetches more input or ends below.
      if (ret != LZMA_OK && ret != LZMA_BUF_ERROR) return std::unexpected(damaged_data());
      if (produced > 0) return produced;
      // With no input left and nothing produced, another pass would change nothing. The stream
      // then counts as ended, without an error, even if liblzma has not reported LZMA_STREAM_END.
      if (input_done_) {
        ended_ = true;
        return 0;
      }
    }
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  StreamPtr input_;
  std::vector<std::unique_ptr<void, void (*)(void*)>> options_;
  std::vector<char> buffer_;
  bool input_done_ = false;
  bool ended_ = false;
};

// A stream as the byte reader the shared decoders take; a failure below is kept whole.
class AsByteReader final : public compression::ByteReader {
 public:
  AsByteReader(StreamPtr input, std::shared_ptr<std::optional<Error>> failure) : input_(std::move(input)), failure_(std::move(failure)) {}
  // The shared decoders' error type takes just a condition and a text, so the original Error is
  // also put in failure_, where SharedDecoderStream finds it.
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    auto n = input_->read(buffer);
    if (n) return *n;
    *failure_ = n.error();
    return std::unexpected(compression::read_error(compression::Condition::Other, n.error().text));
  }

 private:
  StreamPtr input_;
  std::shared_ptr<std::optional<Error>> failure_;
};

// Maps errors of a shared decoder back to this module's Error. It holds the same failure slot as
// the AsByteReader at the bottom of the decoder.
class SharedDecoderStream final : public InStream {
 public:
  SharedDecoderStream(std::unique_ptr<compression::StreamDecoder> decoder, std::shared_ptr<std::optional<Error>> failure)
      : decoder_(std::move(decoder)), failure_(std::move(failure)) {}
  std::expected<std::size_t, Error> read(std::span<char> buffer) override {
    auto n = decoder_->read(buffer);
    if (n) return *n;
    // Checked first, because a failed read below also surfaces as a decoder error; reporting that
    // as damaged data would hide the real cause, such as a missing password.
    if (*failure_) return std::unexpected(**failure_);
    if (n.error().condition == compression::Condition::UnexpectedEnd)
      return std::unexpected(coder_error(Error::Kind::Other, "its compressed data ends early"));
    return std::unexpected(damaged_data());
  }

 private:
  std::unique_ptr<compression::StreamDecoder> decoder_;
  std::shared_ptr<std::optional<Error>> failure_;
};

// Builds from the bottom up: byte reader, buffer, decoder, then the stream around them. The
// failure slot is shared because the reader that fills it disappears inside the decoder while the
// outer stream has to look at it.
std::expected<StreamPtr, Error> shared_decoder(compression::Compression kind, compression::Extent extent, StreamPtr input) {
  auto failure = std::make_shared<std::optional<Error>>();
  auto buffered = std::make_shared<compression::BufferedInput>(std::make_unique<AsByteReader>(std::move(input), failure));
  auto decoder = compression::make_decoder(kind, std::move(buffered), extent);
  if (!decoder) return std::unexpected(coder_error(Error::Kind::Other, "the archive has coder settings that are not supported"));
  return std::make_unique<SharedDecoderStream>(std::move(*decoder), std::move(failure));
}

// Skippable frames (0x184D2A5?) carry the multi-threaded writers' frame headers; they are skipped
// between the frames of the stream proper.
std::expected<bool, Error> skip_skippable_frames(InputBuffer& in) {
  for (;;) {
    auto have = in.ensure(8);
    if (!have) return std::unexpected(have.error());
    // Fewer than eight bytes cannot hold a frame header, so they are left for the decoder to
    // judge.
    if (!*have) return true;
    const auto magic = little<std::uint32_t>(in.available().data());
    // The mask drops the low four bits, so 0x184D2A50 to 0x184D2A5F all count as skippable.
    if ((magic & 0xFFFFFFF0u) != 0x184D2A50u) return true;
    std::uint64_t skip = little<std::uint32_t>(in.available().data() + 4);
    in.consume(8);
    while (skip > 0) {
      auto more = in.ensure(1);
      if (!more) return std::unexpected(more.error());
      // False means that the input ended inside a skippable frame, which the caller reports as
      // data that ends early.
      if (!*more) return false;
      // A frame may be longer than what is buffered, so it is dropped piece by piece.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, in.available().size()));
      in.consume(n);
      skip -= n;
    }
  }
}

// Decodes Brotli streams that follow one another, with skippable frames allowed before each, as
// one output. state_ is null exactly between two streams, and that is the one place where the
// input may end.
class BrotliStream final : public InStream {
 public:
  explicit BrotliStream(StreamPtr input) : in_(std::move(input)) {}
  ~BrotliStream() override {
    if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  }
  std::expected<std::size_t, Error> read(std::span<char> out) override {
    if (out.empty()) return 0;
    for (;;) {
      if (state_ == nullptr) {
        auto whole = skip_skippable_frames(in_);
        if (!whole) return std::unexpected(whole.error());
        if (!*whole) return std::unexpected(coder_error(Error::Kind::Other, "its compressed data ends early"));
        auto more = in_.ensure(1);
        if (!more) return std::unexpected(more.error());
        if (!*more) return 0;
        state_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (state_ == nullptr) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
      }
      // The result may be false here without being an error: Brotli can still have output to hand
      // over after its last input byte, so it is called with an empty input too.
      auto more = in_.ensure(1);
      if (!more) return std::unexpected(more.error());
      const std::string_view held = in_.available();
      std::size_t avail_in = held.size();
      const auto* next_in = reinterpret_cast<const std::uint8_t*>(held.data());
      std::size_t avail_out = out.size();
      auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
      const auto result = BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      // Brotli lowers avail_in to what it left unread. With 1000 bytes held and 200 left, 800 are
      // consumed and the rest is offered again.
      in_.consume(held.size() - avail_in);
      const std::size_t produced = out.size() - avail_out;
      if (result == BROTLI_DECODER_RESULT_ERROR) return std::unexpected(damaged_data());
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        BrotliDecoderDestroyInstance(state_);
        // Sends the next pass back to the search for another stream, instead of feeding its bytes
        // to a finished decoder.
        state_ = nullptr;
      } else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && !*more) {
        return std::unexpected(coder_error(Error::Kind::Other, "its compressed data ends early"));
      }
      // Returning 0 would look like the end to the reader, so a pass that only took in input goes
      // round again.
      if (produced > 0) return produced;
    }
  }

 private:
  InputBuffer in_;
  BrotliDecoderState* state_ = nullptr;
};

// Decodes LZ4 frames in sequence with one context. LZ4F_decompress passes over skippable frames
// itself, so they need no separate step here.
class Lz4Stream final : public InStream {
 public:
  explicit Lz4Stream(StreamPtr input) : in_(std::move(input)) {}
  ~Lz4Stream() override { LZ4F_freeDecompressionContext(context_); }
  // Must succeed before the first read(). It is separate from the constructor so that a failed
  // allocation can be returned as an error.
  bool start() { return !LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION)); }
  std::expected<std::size_t, Error> read(std::span<char> out) override {
    if (out.empty()) return 0;
    for (;;) {
      auto more = in_.ensure(1);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (in_frame_) return std::unexpected(coder_error(Error::Kind::Other, "its compressed data ends early"));
        return 0;
      }
      const std::string_view held = in_.available();
      std::size_t taken = held.size();
      std::size_t produced = out.size();
      // Both sizes go in as capacities and come back as the amounts written and read. The result
      // is 0 once a frame is complete, so in_frame_ tells a proper end of input from a cut-off
      // frame.
      const std::size_t hint = LZ4F_decompress(context_, out.data(), &produced, held.data(), &taken, nullptr);
      if (LZ4F_isError(hint)) return std::unexpected(damaged_data());
      in_.consume(taken);
      in_frame_ = hint != 0;
      if (produced > 0) return produced;
      // Nothing read and nothing written means that the next pass would be the same, so this
      // prevents an endless loop.
      if (taken == 0) return std::unexpected(damaged_data());
    }
  }

 private:
  InputBuffer in_;
  LZ4F_dctx* context_ = nullptr;
  bool in_frame_ = false;
};

// Decrypts AES-CBC in whole 16-byte blocks. Input may arrive in pieces of any length, so the 0 to
// 15 bytes of an unfinished block wait at the front of cipher_ for the next read. The stream owns
// the cipher context.
class AesStream final : public InStream {
 public:
  AesStream(StreamPtr input, EVP_CIPHER_CTX* context) : input_(std::move(input)), context_(context), cipher_(CHUNK), plain_(CHUNK + 32) {}
  ~AesStream() override { EVP_CIPHER_CTX_free(context_); }
  std::expected<std::size_t, Error> read(std::span<char> out) override {
    // Repeats when a short read has not yet completed a block and so gave no plaintext.
    while (used_ == held_) {
      if (ended_) return 0;
      auto n = input_->read(std::span(cipher_).subspan(carry_));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        ended_ = true;
        // Ciphertext consists of full blocks, so leftover bytes at the end mean that it was cut
        // off.
        if (carry_ != 0) return std::unexpected(damaged_data());
        return 0;
      }
      // With 5 bytes carried over and 30 read, 35 are present: 32 are decrypted now and 3 carried
      // on.
      const std::size_t whole = (carry_ + *n) / 16 * 16;
      int length = 0;
      if (whole > 0 && EVP_DecryptUpdate(context_, reinterpret_cast<unsigned char*>(plain_.data()), &length,
                                         reinterpret_cast<const unsigned char*>(cipher_.data()), static_cast<int>(whole)) != 1)
        return std::unexpected(damaged_data());
      carry_ = carry_ + *n - whole;
      std::memmove(cipher_.data(), cipher_.data() + whole, carry_);
      held_ = static_cast<std::size_t>(length);
      used_ = 0;
    }
    const std::size_t n = std::min(out.size(), held_ - used_);
    std::memcpy(out.data(), plain_.data() + used_, n);
    used_ += n;
    return n;
  }

 private:
  StreamPtr input_;
  EVP_CIPHER_CTX* context_;
  std::vector<char> cipher_;
  std::vector<char> plain_;
  std::size_t carry_ = 0;
  std::size_t held_ = 0;
  std::size_t used_ = 0;
  bool ended_ = false;
};

// Parses the coder properties, gets the key from the cache or derives it, and sets up the
// AES-256-CBC stream.
std::expected<StreamPtr, Error> make_aes(std::string_view p, StreamPtr input, const CoderContext& context) {
  if (p.empty()) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
  const auto b0 = static_cast<unsigned char>(p[0]);
  const unsigned power = b0 & 0x3Fu;
  std::size_t salt_size = 0, iv_size = 0;
  if ((b0 & 0xC0) != 0) {
    if (p.size() < 2) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
    const auto b1 = static_cast<unsigned char>(p[1]);
    // Each size is a flag bit from the first byte plus half of the second, so at most 16. With
    // 0x53 and 0x0F the power is 19, the salt has 0 bytes and the IV 1 + 15 = 16, so 18 property
    // bytes are required.
    salt_size = ((b0 >> 7) & 1u) + (b1 >> 4);
    iv_size = ((b0 >> 6) & 1u) + (b1 & 0x0Fu);
    if (p.size() != 2 + salt_size + iv_size) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
  } else if (p.size() != 1) {
    return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
  }
  if (power > MAX_KEY_POWER && power != KEY_WITHOUT_STRETCHING)
    return std::unexpected(coder_error(Error::Kind::Other, "its encryption settings are not supported"));
  if (context.password == nullptr || context.password->empty()) return std::unexpected(coder_error(Error::Kind::PasswordRequired));
  const std::string_view salt = p.substr(2, salt_size);
  std::string iv(p.substr(2 + salt_size, iv_size));
  // A shorter IV is filled up with zeros to the AES block size; as it has at most 16 bytes,
  // nothing is cut off.
  iv.resize(16, '\0');
  // Holds everything the key depends on. The IV is left out because it does not affect the key, so
  // streams that differ only in their IV share one derivation.
  std::string cache_key = std::string(1, static_cast<char>(power)) + std::string(1, static_cast<char>(salt.size())) + std::string(salt) + *context.password;
  std::string key;
  if (context.keys != nullptr) {
    if (auto found = context.keys->find(cache_key); found != context.keys->end()) key = found->second;
  }
  // Empty can only mean not found, since both ways of deriving a key give 32 bytes.
  if (key.empty()) {
    key = seven_zip_aes_key(salt, *context.password, power);
    if (context.keys != nullptr) (*context.keys)[std::move(cache_key)] = key;
  }
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  if (cipher == nullptr) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
  if (EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
    EVP_CIPHER_CTX_free(cipher);
    return std::unexpected(coder_error(Error::Kind::Other, "its encryption settings are not supported"));
  }
  // With padding on, OpenSSL would hold back the last block for a final call, which AesStream
  // never makes. With it off, every block comes out at once, including any filler at the end of
  // the data.
  EVP_CIPHER_CTX_set_padding(cipher, 0);
  return std::make_unique<AesStream>(std::move(input), cipher);
}

// Wraps plain bytes in uncompressed LZMA2 chunks. make_lzma_chain insists on LZMA or LZMA2 as the
// last link, so this lets a filter such as ID_X86 run over data that was not compressed.
class StoredLzma2Stream final : public InStream {
 public:
  explicit StoredLzma2Stream(StreamPtr input) : input_(std::move(input)), chunk_(3 + STORED_CHUNK) {}
  std::expected<std::size_t, Error> read(std::span<char> out) override {
    if (used_ == held_) {
      if (finished_) return 0;
      auto n = compression_read_full(std::span(chunk_).subspan(3, STORED_CHUNK));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        // A zero control byte ends the LZMA2 stream; empty input gives just this one byte.
        chunk_[0] = 0;
        held_ = 1;
        finished_ = true;
      } else {
        // Control byte 1 is an uncompressed chunk that resets the dictionary, as the first chunk
        // must; 2 is one without a reset.
        chunk_[0] = first_ ? 1 : 2;
        // The size is stored less one, high byte first, so 65536 fits in two bytes as FF FF and
        // 300 becomes 01 2B. It is never 0 here, as that case is handled above.
        chunk_[1] = static_cast<char>((*n - 1) >> 8);
        chunk_[2] = static_cast<char>((*n - 1) & 0xFF);
        held_ = 3 + *n;
        first_ = false;
      }
      used_ = 0;
    }
    const std::size_t n = std::min(out.size(), held_ - used_);
    std::memcpy(out.data(), chunk_.data() + used_, n);
    used_ += n;
    return n;
  }

 private:
  static constexpr std::size_t STORED_CHUNK = 65'536;
  // Collects short reads into a full chunk, so that the three header bytes are not spent on every
  // small piece. A result of 0 means that the input has ended.
  std::expected<std::size_t, Error> compression_read_full(std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      auto n = input_->read(buffer.subspan(filled));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      filled += *n;
    }
    return filled;
  }
  StreamPtr input_;
  std::vector<char> chunk_;
  std::size_t held_ = 0;
  std::size_t used_ = 0;
  bool first_ = true;
  bool finished_ = false;
};

// Reverses the bytes of each group of two or four; a last, shorter group stays as it is.
class SwapStream final : public InStream {
 public:
  SwapStream(StreamPtr input, std::size_t width) : in_(std::move(input)), width_(width) {}
  std::expected<std::size_t, Error> read(std::span<char> out) override {
    if (used_ == ready_.size()) {
      auto whole = in_.ensure(width_);
      if (!whole) return std::unexpected(whole.error());
      const std::string_view held = in_.available();
      // Only complete groups are taken while there are any: with a width of 4 and 10 bytes held, 8
      // are swapped and 2 stay for the next pass. Once less than a group remains it is taken
      // unswapped, and an empty rest makes read() return 0.
      const std::size_t n = *whole ? std::min<std::size_t>(held.size(), CHUNK) / width_ * width_ : held.size();
      ready_.assign(held.substr(0, n));
      in_.consume(n);
      used_ = 0;
      if (*whole)
        for (std::size_t i = 0; i < n; i += width_) std::reverse(ready_.begin() + static_cast<std::ptrdiff_t>(i), ready_.begin() + static_cast<std::ptrdiff_t>(i + width_));
    }
    const std::size_t n = std::min(out.size(), ready_.size() - used_);
    std::memcpy(out.data(), ready_.data() + used_, n);
    used_ += n;
    return n;
  }

 private:
  InputBuffer in_;
  std::size_t width_;
  std::string ready_;
  std::size_t used_ = 0;
};

}  // namespace

StreamPtr make_stored_lzma2(StreamPtr input) { return std::make_unique<StoredLzma2Stream>(std::move(input)); }
// Goes last in a chain whose input is make_stored_lzma2. The property byte 12 means a window of 2
// << 17, or 256 KiB, and the maximum size keeps make_lzma_chain from reducing it.
ChainLink stored_lzma2_link() { return ChainLink{ID_LZMA2, std::string_view("\x0C", 1), UINT64_MAX}; }

// Returns a 32-byte key. Salt and password are used as the bytes given, so any text conversion has
// to be done before. Apart from the marker value, power must be below 64 for the shift that gives
// the round count.
std::string seven_zip_aes_key(std::string_view salt, std::string_view password, unsigned power) {
  std::string key;
  if (power == KEY_WITHOUT_STRETCHING) {
    key = std::string(salt) + std::string(password);
    // Cuts a longer key to 32 bytes or fills a shorter one with zeros.
    key.resize(32, '\0');
    return key;
  }
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  // One buffer holds salt, password and an eight-byte counter. Each round rewrites just the
  // counter, lowest byte first, and feeds the whole buffer to the same running hash; power 19
  // makes 524288 rounds. The digest is taken once, at the end.
  std::string round = std::string(salt) + std::string(password) + std::string(8, '\0');
  const std::size_t counter_at = round.size() - 8;
  const std::uint64_t rounds = std::uint64_t{1} << power;
  for (std::uint64_t i = 0; i < rounds; ++i) {
    for (int b = 0; b < 8; ++b) round[counter_at + b] = static_cast<char>((i >> (8 * b)) & 0xFF);
    EVP_DigestUpdate(md, round.data(), round.size());
  }
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(md, digest.data(), &length);
  EVP_MD_CTX_free(md);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string method_name(std::string_view id) {
  // The array size has to match the entries: a spare slot would hold an empty id and so match an
  // empty one.
  static const std::array<std::pair<std::string_view, std::string_view>, 15> names{{
      {ID_DEFLATE, "Deflate"},
      {ID_DEFLATE64, "Deflate64"},
      {ID_BZIP2, "BZip2"},
      {std::string_view("\x03\x04\x01", 3), "PPMD"},
      {std::string_view("\x03\x03\x01\x1B", 4), "BCJ2"},
      {ID_AES, "7zAES"},
      {ID_ZSTD, "ZSTD"},
      {ID_BROTLI, "BROTLI"},
      {ID_LZ4, "LZ4"},
      {std::string_view("\x04\xF7\x11\x05", 4), "LZ5"},
      {std::string_view("\x04\xF7\x11\x06", 4), "LIZARD"},
      {ID_ARM64, "ARM64"},
      {std::string_view("\x0B", 1), "RISCV"},
      {std::string_view("\x02\x03\x02", 3), "Swap2"},
      {std::string_view("\x02\x03\x04", 3), "Swap4"},
  }};
  for (const auto& [raw, name] : names)
    if (raw == id) return std::string(name);
  // An id without a name is shown as its bytes, so 03 04 gives [0304].
  std::string hex = "[";
  for (unsigned char c : id) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "]";
}

bool is_aes(std::string_view id) { return id == ID_AES; }
// The explicit length is needed, because a view made from the literal alone would stop at the zero
// byte and be empty.
bool is_copy(std::string_view id) { return id.empty() || id == std::string_view("\0", 1); }
bool is_lzma_family(std::string_view id) { return filter_of(id).has_value(); }
bool is_lzma_last(std::string_view id) { return id == ID_LZMA || id == ID_LZMA2; }

// Turns the links into one liblzma raw decoder. They run from the filter nearest the final output
// to the LZMA or LZMA2 link that reads the input, which must be last.
std::expected<StreamPtr, Error> make_lzma_chain(const std::vector<ChainLink>& chain, StreamPtr input, std::uint64_t memory_limit) {
  if (chain.empty() || chain.size() > LZMA_FILTERS_MAX)
    return std::unexpected(coder_error(Error::Kind::Other, "the archive has a coder graph that is not supported"));
  std::vector<lzma_filter> filters;
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned;
  for (const ChainLink& link : chain) {
    const auto id = filter_of(link.id);
    if (!id) return std::unexpected(coder_error(Error::Kind::UnsupportedMethod, method_name(link.id)));
    lzma_filter filter{*id, nullptr};
    const std::string_view p = link.properties;
    if (*id == LZMA_FILTER_LZMA1 || *id == LZMA_FILTER_LZMA2) {
      // calloc leaves the fields not set below at zero, which for preset_dict means no preset
      // dictionary. Handing the block to owned at once frees it on every early return.
      auto* options = static_cast<lzma_options_lzma*>(std::calloc(1, sizeof(lzma_options_lzma)));
      if (options == nullptr) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
      owned.emplace_back(options, std::free);
      if (*id == LZMA_FILTER_LZMA1) {
        if (p.size() < 5) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
        // One byte packs three settings as lc + 9 * (lp + 5 * pb), so 225 and above are invalid.
        // 0x5D is 93: lc is 93 % 9 = 3, and the remaining 10 gives lp 0 and pb 2.
        unsigned d = static_cast<unsigned char>(p[0]);
        if (d >= 9 * 5 * 5) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
        options->lc = d % 9;
        d /= 9;
        options->lp = d % 5;
        options->pb = d / 5;
        options->dict_size = little<std::uint32_t>(p.data() + 1);
        // With its output size known the decoder ends by itself, so filters above it flush.
        filter.id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options->ext_size_low = static_cast<std::uint32_t>(link.out_size);
        options->ext_size_high = static_cast<std::uint32_t>(link.out_size >> 32);
      } else {
        if (p.empty() || static_cast<unsigned char>(p[0]) > 40) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
        const unsigned b = static_cast<unsigned char>(p[0]);
        // Sizes alternate between 2 and 3 times a power of two: 24 gives 2 << 23, or 16 MiB, and
        // 25 gives 3 << 23, or 24 MiB. 40 is separate because 2 << 31 does not fit in 32 bits.
        options->dict_size = b == 40 ? UINT32_MAX : (2u | (b & 1u)) << (b / 2 + 11);
      }
      // The window never needs to exceed what the coder produces.
      options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(4096, std::min<std::uint64_t>(options->dict_size, link.out_size)));
      filter.options = options;
    } else if (*id == LZMA_FILTER_DELTA) {
      auto* options = static_cast<lzma_options_delta*>(std::calloc(1, sizeof(lzma_options_delta)));
      if (options == nullptr) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
      owned.emplace_back(options, std::free);
      options->type = LZMA_DELTA_TYPE_BYTE;
      // The byte holds the distance less one, so 0 to 255 stand for 1 to 256.
      options->dist = p.empty() ? 1 : static_cast<unsigned char>(p[0]) + 1u;
      filter.options = options;
    } else if (!p.empty()) {
      // The branch filters take either no properties, which leaves their options null, or a
      // four-byte start offset.
      if (p.size() != 4) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
      auto* options = static_cast<lzma_options_bcj*>(std::calloc(1, sizeof(lzma_options_bcj)));
      if (options == nullptr) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
      owned.emplace_back(options, std::free);
      options->start_offset = little<std::uint32_t>(p.data());
      filter.options = options;
    }
    filters.push_back(filter);
  }
  // This has to come before the terminator is added, while back() is still the last real filter.
  if (filters.back().id != LZMA_FILTER_LZMA1EXT && filters.back().id != LZMA_FILTER_LZMA2)
    return std::unexpected(coder_error(Error::Kind::Other, "the archive has a coder graph that is not supported"));
  // liblzma reads the filter array up to this entry.
  filters.push_back({LZMA_VLI_UNKNOWN, nullptr});
  // Checked before the decoder allocates its window. liblzma answers UINT64_MAX for a chain it
  // cannot use, so that also ends here when the limit is lower.
  if (lzma_raw_decoder_memusage(filters.data()) > memory_limit) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
  // The filters point at the option blocks. Moving owned moves just the pointers, so those
  // addresses stay valid for the call below.
  auto stream = std::make_unique<LzmaStream>(std::move(input), std::move(owned));
  const lzma_ret init = lzma_raw_decoder(&stream->stream(), filters.data());
  if (init == LZMA_MEM_ERROR || init == LZMA_MEMLIMIT_ERROR) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
  if (init != LZMA_OK) return std::unexpected(coder_error(Error::Kind::Other, "the archive has coder settings that are not supported"));
  return stream;
}

// Picks the decoder for a coder with one input. Copy needs none, so the input itself is returned.
// LZMA family ids are not handled here and would end as unsupported, as does BCJ2, whose decoder
// takes four inputs.
std::expected<StreamPtr, Error> make_single_coder(std::string_view id, std::string_view properties, std::uint64_t,
                                                  StreamPtr input, const CoderContext& context) {
  using compression::Compression;
  using compression::Extent;
  if (is_copy(id)) return input;
  if (id == ID_AES) return make_aes(properties, std::move(input), context);
  if (id == ID_DEFLATE) return shared_decoder(Compression::Deflate, Extent::OneStream, std::move(input));
  if (id == ID_DEFLATE64) return shared_decoder(Compression::Deflate64, Extent::OneStream, std::move(input));
  if (id == ID_BZIP2) return shared_decoder(Compression::Bzip2, Extent::AllStreams, std::move(input));
  if (id == ID_ZSTD) return shared_decoder(Compression::Zstd, Extent::AllStreams, std::move(input));
  if (id == ID_BROTLI) return std::make_unique<BrotliStream>(std::move(input));
  if (id == std::string_view("\x02\x03\x02", 3)) return std::make_unique<SwapStream>(std::move(input), 2);
  if (id == std::string_view("\x02\x03\x04", 3)) return std::make_unique<SwapStream>(std::move(input), 4);
  if (id == ID_LZ4) {
    auto stream = std::make_unique<Lz4Stream>(std::move(input));
    if (!stream->start()) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
    return stream;
  }
  return std::unexpected(coder_error(Error::Kind::UnsupportedMethod, method_name(id)));
}

}  // namespace quorvel::comparison::seven_zip::internal
