/*
 * Opens a member's data as a chain of readers, each pulling from the one below: a range of the
 * archive's bytes, a decryption layer when the entry is encrypted, a decoder for its compression
 * method, and a final layer that checks size and CRC-32. Archive::locate comes first, as it finds
 * where the data starts and compares the local header with the central directory.
 * Archive::open_member then picks the layers from the entry's flags and method. Errors travel up
 * the chain as ReadError values, and the closing checks run when the caller reads on to the end,
 * so content handed out earlier is still unverified.
 */
#include <openssl/evp.h>
#include <openssl/params.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/stream_decoder.hpp"
#include "formats/archive/zip/archive.hpp"
#include "formats/archive/zip/lzma_member.hpp"
#include "base/file_io/little_endian.hpp"

namespace quorvel::comparison::zip {

namespace {

using compression::BufferedInput;
using compression::ByteReader;
using compression::Condition;
using compression::ReadError;
using compression::read_error;

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t traditional_header_size = 12;
constexpr std::size_t aes_verifier_size = 2;
constexpr std::size_t aes_mac_size = 10;
constexpr unsigned aes_iterations = 1'000;
constexpr std::size_t decoder_input_size = 65'536;

// The returned unexpected converts to any expected whose error is a ReadError, so functions with
// different results can share it.
std::unexpected<ReadError> fail(Condition condition, std::string detail) {
  return std::unexpected(read_error(condition, std::move(detail)));
}

// Traditional PKWARE encryption: three keys stirred by the password and by every plain byte.
class TraditionalKeys {
 public:
  // The password goes through the same update as plain bytes do, so its characters and their order
  // both shape the starting keys.
  explicit TraditionalKeys(std::string_view password) {
    for (char c : password) update(static_cast<std::uint8_t>(c));
  }
  // The key byte depends on the plain bytes before it, so bytes must be decrypted once each and in
  // order, with none skipped. temp is at most 65,535, so the product fits in 32 bits.
  std::uint8_t decrypt(std::uint8_t c) {
    const std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    const auto plain = static_cast<std::uint8_t>(c ^ static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8));
    update(plain);
    return plain;
  }

 private:
  // One byte of the usual reflected CRC-32, without the inversions before and after. The
  // subtraction makes a mask: a low bit of 1 gives 0xFFFFFFFF and applies the polynomial, a low
  // bit of 0 gives 0 and leaves a plain shift.
  static std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
  }
  // The order matters: the new first key feeds its low byte into the second, and the new second
  // key feeds its high byte into the third.
  void update(std::uint8_t plain) {
    keys_[0] = crc_step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc_step(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
  }
  std::array<std::uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

// Decrypts in place whatever the source delivers. The keys it is given must already have gone
// through the 12-byte encryption header, since they carry on from there.
class TraditionalReader final : public ByteReader {
 public:
  TraditionalReader(std::unique_ptr<ByteReader> source, TraditionalKeys keys) : source_(std::move(source)), keys_(keys) {}
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    auto n = source_->read(buffer);
    if (!n) return n;
    // Limited to the bytes that arrived: running over the rest of the buffer would advance the
    // keys and garble what follows.
    for (std::size_t i = 0; i < *n; ++i)
      buffer[i] = static_cast<char>(keys_.decrypt(static_cast<std::uint8_t>(buffer[i])));
    return n;
  }

 private:
  std::unique_ptr<ByteReader> source_;
  TraditionalKeys keys_;
};

// One deleter for the three kinds of OpenSSL handle; the overload is chosen by the pointer's type.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};

// WinZip AES: AES in counter mode with a little-endian counter from 1, and HMAC-SHA1 over the
// encrypted bytes whose first 10 bytes end the data.
class AesReader final : public ByteReader {
 public:
  // The range covers the encrypted bytes alone, without salt and verifier before it or the code
  // after it, so the code begins exactly where the range ends. The file is held by reference and
  // has to outlive the reader.
  AesReader(const ByteSource& file, std::uint64_t offset, std::uint64_t size)
      : payload_(file, offset, size), file_(file), mac_offset_(offset + size) {}

  // Has to succeed before the first read, as the cipher and MAC contexts do not exist until then.
  // A key of 16, 24 or 32 bytes selects AES-128, AES-192 or AES-256.
  std::expected<void, ReadError> start(std::string_view key, std::string_view mac_key) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    cipher_.reset(EVP_CIPHER_CTX_new());
    mac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!cipher_ || !mac_) return fail(Condition::Other, "the AES decryption could not be started");
    mac_context_.reset(EVP_MAC_CTX_new(mac_.get()));
    // A writable array, because the OpenSSL parameter takes a non-const pointer.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    // Counter mode decrypts by encrypting the counter blocks, which an ECB context does in bulk.
    if (!mac_context_ ||
        EVP_EncryptInit_ex(cipher_.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher_.get(), 0) != 1 ||
        EVP_MAC_init(mac_context_.get(), reinterpret_cast<const unsigned char*>(mac_key.data()), mac_key.size(), params) != 1)
      return fail(Condition::Other, "the AES decryption could not be started");
    return {};
  }

  // The end of the payload is reported after the authentication code has matched; a mismatch comes
  // back as an error in place of the end.
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    auto n = payload_.read(buffer);
    if (!n) return n;
    if (*n == 0) {
      if (auto checked = check_mac(); !checked) return std::unexpected(checked.error());
      return 0;
    }
    // The code covers the encrypted bytes, so they must be fed in before the loop below overwrites
    // them with plain ones.
    EVP_MAC_update(mac_context_.get(), reinterpret_cast<const unsigned char*>(buffer.data()), *n);
    for (std::size_t i = 0; i < *n; ++i) {
      // used_ is kept between calls, so the key stream carries on correctly however the caller
      // splits its reads.
      if (used_ == stream_.size()) next_blocks();
      buffer[i] = static_cast<char>(buffer[i] ^ stream_[used_++]);
    }
    return n;
  }

 private:
  // Refills the key stream with 256 blocks of 16 bytes at once. The counter is raised before use,
  // so the first block is number 1. It fills the low 8 bytes of a block, lowest first, and the
  // upper 8 stay zero: block 257 begins 01 01 00.
  void next_blocks() {
    std::array<unsigned char, 4'096> counters{};
    for (std::size_t block = 0; block < counters.size() / 16; ++block) {
      ++counter_;
      for (int i = 0; i < 8; ++i) counters[block * 16 + i] = static_cast<unsigned char>(counter_ >> (8 * i));
    }
    int out = 0;
    EVP_EncryptUpdate(cipher_.get(), stream_.data(), &out, counters.data(), static_cast<int>(counters.size()));
    used_ = 0;
  }

  std::expected<void, ReadError> check_mac() {
    if (mac_checked_) return {};
    mac_checked_ = true;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    std::size_t size = 0;
    // HMAC-SHA1 gives 20 bytes, of which the archive stores the first 10, so just those are
    // compared.
    EVP_MAC_final(mac_context_.get(), digest.data(), &size, digest.size());
    std::array<char, aes_mac_size> stored{};
    // Read from the file directly, as the payload range stops short of the code.
    auto n = file_.read_up_to_at(stored, mac_offset_);
    if (!n) return std::unexpected(compression::io_read_error(n.error()));
    if (*n < stored.size()) return fail(Condition::UnexpectedEnd, "unexpected end of file");
    if (size < aes_mac_size || std::memcmp(digest.data(), stored.data(), aes_mac_size) != 0)
      return fail(Condition::AuthenticationFailed, "the entry's authentication code does not match");
    return {};
  }

  compression::BasicRangeReader<ByteSource> payload_;
  const ByteSource& file_;
  std::uint64_t mac_offset_;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher_;
  std::unique_ptr<EVP_MAC, CipherFree> mac_;
  std::unique_ptr<EVP_MAC_CTX, CipherFree> mac_context_;
  std::array<unsigned char, 4'096> stream_{};
  // Starts as used up, so the first byte read makes the first blocks.
  std::size_t used_ = 4'096;
  std::uint64_t counter_ = 0;
  bool mac_checked_ = false;
};

// The content of a member: at most its recorded size, and at its end checked against that size
// and its CRC-32 (unless an AE-2 member records none).
class CheckedContent final : public ByteReader {
 public:
  CheckedContent(std::unique_ptr<ByteReader> source, std::uint64_t size, std::optional<std::uint32_t> crc, bool probe_past_end)
      : source_(std::move(source)), left_(size), crc_(crc), probe_past_end_(probe_past_end) {}

  // A caller has to read until 0 comes back for the checks to run. With a recorded size of 7 and a
  // 4-byte buffer the reads give 4, 3 and then 0, and the size and CRC-32 are checked in that
  // third call.
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    // Returns before the checks, so asking for nothing is not taken for reaching the end.
    if (buffer.empty()) return 0;
    if (left_ == 0) {
      // One byte more than recorded would be a member larger than its declared size.
      // (An LZMA stream may lack an end marker, so it is never asked past its size.)
      if (probe_past_end_) {
        // For a stored AES member this extra read is also what takes AesReader to its end, where
        // it compares the authentication code.
        std::array<char, 1> extra{};
        auto n = source_->read(extra);
        if (!n) return n;
        if (*n > 0) return fail(Condition::ZipInconsistent, "an entry is larger than its declared uncompressed size");
        // The source has been seen to end, so further reads here do not ask it again.
        probe_past_end_ = false;
      }
      if (crc_ && *crc_ != running_) return fail(Condition::ChecksumMismatch, "an entry does not match its checksum");
      return 0;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    auto n = source_->read(buffer.first(want));
    if (!n) return n;
    // The source ended while bytes were still owed, so the member is shorter than its recorded
    // size.
    if (*n == 0) return fail(Condition::Other, "the archive entry ends before its recorded size");
    // The same CRC-32 as zlib's, several times faster on small members.
    running_ = libdeflate_crc32(running_, buffer.data(), *n);
    left_ -= *n;
    return n;
  }

 private:
  std::unique_ptr<ByteReader> source_;
  std::uint64_t left_;
  std::optional<std::uint32_t> crc_;
  bool probe_past_end_;
  // The CRC-32 of no bytes is 0, so an empty member recorded with 0 passes without a special case.
  std::uint32_t running_ = 0;
};

// Stored and LZMA members give nullopt here because open_member builds their readers itself. A new
// method needs a case here, or a branch there and a mention in method_supported.
std::optional<compression::Compression> compression_of(std::uint16_t method) {
  using compression::Compression;
  switch (method) {
    case method_deflated: return Compression::Deflate;
    case method_deflate64: return Compression::Deflate64;
    case method_bzip2: return Compression::Bzip2;
    case method_zstd: return Compression::Zstd;
    case method_xz: return Compression::Xz;
    default: return std::nullopt;
  }
}

}  // namespace

// Method 99 itself is not supported by this test; open_member passes the method found under the
// AES record instead.
bool method_supported(std::uint16_t method) noexcept {
  return method == method_stored || method == method_lzma || compression_of(method).has_value();
}

// The start has to be worked out from the local header, since the name and extra field there set
// how far the data lies behind it. An index out of range throws from at().
std::expected<std::uint64_t, ReadError> Archive::locate(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  if (located_)
    if (const std::uint64_t known = located_[index].load(std::memory_order_relaxed); known != 0) return known;
  // Written as subtractions so that damaged offsets cannot overflow: the first test keeps the
  // second from going below zero. In a file of 1,000 bytes with an entry offset of 900, a base of
  // 200 fails because 200 > 100.
  if (entry.local_header_offset > file_size_ || base_ > file_size_ - entry.local_header_offset)
    return fail(Condition::ZipEntryDamaged, "an entry's local header is missing");
  const std::uint64_t offset = base_ + entry.local_header_offset;
  // The header and, in the same read, the name it should repeat.
  std::string header(local_header_size + entry.name.size(), '\0');
  auto n = file_.read_up_to_at(header, offset);
  if (!n) return std::unexpected(compression::io_read_error(n.error()));
  // Cut to the bytes that were really read, so a header at the very end of the file shows up as
  // too short.
  const std::string_view bytes(header.data(), *n);
  if (bytes.size() < local_header_size || file_io::le32(bytes, 0) != local_header_signature)
    return fail(Condition::ZipEntryDamaged, "an entry's local header is missing");
  const std::size_t name_size = file_io::le16(bytes, 26);
  // The extra field's length is taken from the local header, as it may differ from the
  // directory's. At offset 0, a 5-byte name and no extra field put the data at 35.
  const std::uint64_t start = offset + local_header_size + name_size + file_io::le16(bytes, 28);
  if (start > file_size_ || entry.compressed_size > file_size_ - start || bytes.size() < header.size())
    return fail(Condition::ZipEntryDamaged, "an entry's data runs past the end of the file");
  // The local header repeats what the directory says of the member; a disagreement is damage, or
  // a member made to be read differently by different readers.
  if (name_size != entry.name.size() || bytes.substr(local_header_size) != entry.name ||
      file_io::le16(bytes, 8) != entry.method || ((file_io::le16(bytes, 6) ^ entry.flags) & 1) != 0)
    return fail(Condition::HeaderChecksum, "an entry's local header disagrees with the central directory");
  // Stored after the checks have passed, so a known start implies a sound header. Relaxed order is
  // enough: the number stands alone, and threads that race here store the same one.
  if (located_) located_[index].store(start, std::memory_order_relaxed);
  return start;
}

// The range spans the whole compressed size, so for an encrypted entry it includes the encryption
// header or the salt, verifier and authentication code.
std::expected<std::unique_ptr<ByteReader>, ReadError> Archive::open_raw(std::size_t index) const {
  auto start = locate(index);
  if (!start) return std::unexpected(start.error());
  return std::make_unique<compression::BasicRangeReader<ByteSource>>(file_, *start, entries_.at(index).compressed_size);
}

// The order of the layers is fixed: data is compressed before it is encrypted, so it is decrypted
// first, then decompressed, then checked. An unsupported method is refused before the file is
// touched.
std::expected<std::unique_ptr<ByteReader>, ReadError> Archive::open_member(std::size_t index,
                                                                          std::optional<std::string_view> password) const {
  const Entry& entry = entries_.at(index);
  const std::uint16_t method = entry.data_method();
  if (!method_supported(method)) return fail(Condition::UnsupportedMethod, "unsupported compression method");
  auto start = locate(index);
  if (!start) return std::unexpected(start.error());
  std::optional<std::uint32_t> crc = entry.crc32;
  std::unique_ptr<ByteReader> data;
  if (!entry.encrypted()) {
    data = std::make_unique<compression::BasicRangeReader<ByteSource>>(file_, *start, entry.compressed_size);
  } else if (!password) {
    return fail(Condition::Other, "the entry is encrypted and no password was given");
  } else if (entry.method == method_aes) {
    const std::size_t key_size = entry.aes_strength == 1 ? 16 : entry.aes_strength == 2 ? 24 : entry.aes_strength == 3 ? 32 : 0;
    if (key_size == 0 || (entry.aes_version != 1 && entry.aes_version != 2))
      return fail(Condition::UnsupportedMethod, "unsupported encryption method");
    const std::size_t salt_size = key_size / 2;
    // Salt, verifier and code must fit, which takes at least 20 bytes at strength 1 (8 + 2 + 10)
    // and 28 at strength 3. Without this test the payload size below could wrap around.
    if (entry.compressed_size < salt_size + aes_verifier_size + aes_mac_size)
      return fail(Condition::ZipEntryDamaged, "an encrypted entry is too short");
    std::string head(salt_size + aes_verifier_size, '\0');
    auto n = file_.read_up_to_at(head, *start);
    if (!n) return std::unexpected(compression::io_read_error(n.error()));
    // One derivation yields the AES key, the MAC key and the 2-byte verifier in that order: 32 +
    // 32 + 2 = 66 bytes at strength 3.
    std::string keys(2 * key_size + aes_verifier_size, '\0');
    if (PKCS5_PBKDF2_HMAC_SHA1(password->data(), static_cast<int>(password->size()),
                               reinterpret_cast<const unsigned char*>(head.data()), static_cast<int>(salt_size), aes_iterations,
                               static_cast<int>(keys.size()), reinterpret_cast<unsigned char*>(keys.data())) != 1)
      return fail(Condition::Other, "the AES key could not be derived");
    // Two bytes let about one wrong password in 65,536 through, so a match here does not prove the
    // password right.
    if (keys.substr(2 * key_size) != head.substr(salt_size)) return fail(Condition::AuthenticationFailed, "incorrect password");
    auto reader = std::make_unique<AesReader>(file_, *start + head.size(),
                                              entry.compressed_size - head.size() - aes_mac_size);
    if (auto started = reader->start(std::string_view(keys).substr(0, key_size), std::string_view(keys).substr(key_size, key_size));
        !started)
      return std::unexpected(started.error());
    data = std::move(reader);
    // Version 2 relies on the authentication code, so the recorded CRC-32 is not compared.
    if (entry.aes_version == 2) crc.reset();
  } else {
    if (entry.compressed_size < traditional_header_size) return fail(Condition::ZipEntryDamaged, "an encrypted entry is too short");
    std::array<char, traditional_header_size> header{};
    auto n = file_.read_up_to_at(header, *start);
    if (!n) return std::unexpected(compression::io_read_error(n.error()));
    TraditionalKeys keys(*password);
    std::uint8_t last = 0;
    // Decrypting the header does two jobs: it yields the check byte, its last, and it brings the
    // keys to the state the data needs. They are handed on only after this loop.
    for (char c : header) last = keys.decrypt(static_cast<std::uint8_t>(c));
    // The check byte is the top byte of the CRC-32, so 0x9AF31C07 expects 0x9A. With a data
    // descriptor the high byte of the modified time is accepted as well, since a writer may not
    // have known the CRC-32 yet. One byte still passes some wrong passwords, which the CRC-32
    // check at the end can expose.
    const bool matches = last == static_cast<std::uint8_t>(entry.crc32 >> 24) ||
                         (entry.has_data_descriptor() && last == static_cast<std::uint8_t>(entry.modified_time >> 8));
    if (!matches) return fail(Condition::AuthenticationFailed, "incorrect password");
    data = std::make_unique<TraditionalReader>(
        std::make_unique<compression::BasicRangeReader<ByteSource>>(file_, *start + traditional_header_size,
                                                   entry.compressed_size - traditional_header_size),
        keys);
  }

  std::unique_ptr<ByteReader> content;
  if (method == method_stored || (entry.compressed_size == 0 && entry.uncompressed_size == 0 && !entry.encrypted())) {
    // (Some writers store an empty member as compressed data of no bytes at all.)
    content = std::move(data);
  } else if (method == method_lzma) {
    auto decoder = lzma_member_decoder(std::move(data), entry.uncompressed_size);
    if (!decoder) return std::unexpected(decoder.error());
    content = std::move(*decoder);
  } else {
    // No larger than the member needs: most members are small, and one is opened after another.
    const auto capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(entry.compressed_size, 4'096, decoder_input_size));
    auto input = std::make_shared<BufferedInput>(std::move(data), capacity);
    // The optional holds a value here: method_supported has passed, and the stored and LZMA
    // methods were dealt with above.
    auto decoder = compression::make_decoder(*compression_of(method), std::move(input), compression::Extent::OneStream);
    if (!decoder) return std::unexpected(decoder.error());
    content = std::move(*decoder);
  }
  return std::make_unique<CheckedContent>(std::move(content), entry.uncompressed_size, crc, method != method_lzma);
}

}  // namespace quorvel::comparison::zip
