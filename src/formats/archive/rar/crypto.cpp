/*
 * Derives the keys of encrypted RAR archives from a password and salt, and decrypts AES-CBC data
 * with them. For RAR 5 the keys come from a chain of HMAC-SHA256 calls, and the resulting hash_key
 * then turns plain checksums into keyed ones. For RAR 3 and 4 the password goes through utf16le
 * and a long SHA-1 run that yields key and IV together. CbcDecryptor keeps its chaining state
 * between calls, so data must be handed over in stream order.
 */
#include "formats/archive/rar/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

namespace quorvel::comparison::rar {

namespace {

using Digest = std::array<std::uint8_t, 32>;

// HMAC-SHA256 under one key, its inner and outer states hashed once and copied for every message.
class Hmac {
 public:
  explicit Hmac(std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, 64> block{};
    // A key longer than one 64-byte hash block is replaced by its 32-byte hash; a shorter one is
    // filled up with zeros.
    if (key.size() > block.size()) {
      SHA256(key.data(), key.size(), block.data());
    } else {
      std::memcpy(block.data(), key.data(), key.size());
    }
    std::array<std::uint8_t, 64> pad{};
    for (std::size_t i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    EVP_DigestInit_ex(inner_, EVP_sha256(), nullptr);
    EVP_DigestUpdate(inner_, pad.data(), pad.size());
    for (std::size_t i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5C;
    EVP_DigestInit_ex(outer_, EVP_sha256(), nullptr);
    EVP_DigestUpdate(outer_, pad.data(), pad.size());
  }
  ~Hmac() {
    EVP_MD_CTX_free(inner_), EVP_MD_CTX_free(outer_), EVP_MD_CTX_free(work_);
  }
  // The object owns raw contexts, so a copy would free them twice.
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;
  Digest operator()(std::span<const std::uint8_t> data) {
    Digest inner{};
    // Works on a copy, so inner_ and outer_ stay at the state just after the key and serve the
    // next message.
    EVP_MD_CTX_copy_ex(work_, inner_);
    EVP_DigestUpdate(work_, data.data(), data.size());
    EVP_DigestFinal_ex(work_, inner.data(), nullptr);
    Digest out{};
    EVP_MD_CTX_copy_ex(work_, outer_);
    EVP_DigestUpdate(work_, inner.data(), inner.size());
    EVP_DigestFinal_ex(work_, out.data(), nullptr);
    return out;
  }

 private:
  EVP_MD_CTX* inner_ = EVP_MD_CTX_new();
  EVP_MD_CTX* outer_ = EVP_MD_CTX_new();
  EVP_MD_CTX* work_ = EVP_MD_CTX_new();
};

}  // namespace

// The chain value u and the running XOR f carry on through three stages, so each output equals
// PBKDF2 with a higher count. For log2_count 15 these are 32768, 32784 and 32800 rounds.
// log2_count must be below 64, the width of the shifted value.
Rar5Keys rar5_keys(std::string_view password, std::span<const std::uint8_t> salt, unsigned log2_count) {
  Hmac hmac({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
  std::vector<std::uint8_t> first(salt.begin(), salt.end());
  // The block number 1, high byte first. One block is enough, as each output is 32 bytes like the
  // digest.
  first.insert(first.end(), {0, 0, 0, 1});
  Digest u = hmac(first);
  Digest f = u;
  Rar5Keys keys;
  Digest check_source{};
  // One less in the first stage, because the HMAC of the salt above was already the first round.
  const std::uint64_t rounds[3] = {(std::uint64_t{1} << log2_count) - 1, 16, 16};
  std::uint8_t* outputs[3] = {keys.key.data(), keys.hash_key.data(), check_source.data()};
  for (int stage = 0; stage < 3; ++stage) {
    for (std::uint64_t i = 0; i < rounds[stage]; ++i) {
      u = hmac(u);
      for (std::size_t k = 0; k < f.size(); ++k) f[k] ^= u[k];
    }
    std::memcpy(outputs[stage], f.data(), f.size());
  }
  // Folds 32 bytes to 8: bytes 0, 8, 16 and 24 all go into check[0].
  for (std::size_t i = 0; i < check_source.size(); ++i) keys.check[i % 8] ^= check_source[i];
  return keys;
}

std::array<std::uint8_t, 4> rar5_check_sum(std::span<const std::uint8_t, 8> check) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(check.data(), check.size(), digest.data());
  return {digest[0], digest[1], digest[2], digest[3]};
}

std::uint32_t rar5_mac_crc(std::span<const std::uint8_t, 32> hash_key, std::uint32_t crc) {
  // The CRC is hashed as four bytes, low byte first, whatever the machine's own order.
  const std::uint8_t raw[4] = {std::uint8_t(crc), std::uint8_t(crc >> 8), std::uint8_t(crc >> 16), std::uint8_t(crc >> 24)};
  Hmac hmac(hash_key);
  const Digest digest = hmac(raw);
  std::uint32_t out = 0;
  // Folds the digest into 32 bits: bytes 0, 4, 8 and so on up to 28 meet in the low byte.
  for (std::size_t i = 0; i < digest.size(); ++i) out ^= std::uint32_t(digest[i]) << ((i & 3) * 8);
  return out;
}

std::array<std::uint8_t, 32> rar5_mac_digest(std::span<const std::uint8_t, 32> hash_key,
                                             std::span<const std::uint8_t, 32> digest) {
  Hmac hmac(hash_key);
  return hmac(digest);
}

// Hashes password, salt and a round counter 262144 times in one running SHA-1. An empty salt
// simply adds nothing.
Rar3Keys rar3_keys(std::string_view password, std::span<const std::uint8_t> salt) {
  std::string raw = utf16le(password);
  raw.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  constexpr std::uint32_t rounds = 0x40000;
  Rar3Keys keys;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  for (std::uint32_t i = 0; i < rounds; ++i) {
    EVP_DigestUpdate(ctx, raw.data(), raw.size());
    // Three bytes are enough, since the last counter is 0x3FFFF.
    const std::uint8_t counter[3] = {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)};
    EVP_DigestUpdate(ctx, counter, 3);
    // True every 16384 rounds, starting with round 0, so exactly the sixteen IV bytes are filled:
    // round 16384 gives iv[1].
    if (i % (rounds / 16) == 0) {
      // Finishing a digest ends its context, so a copy is finished and the main run goes on.
      EVP_MD_CTX_copy_ex(copy, ctx);
      std::uint8_t digest[20];
      EVP_DigestFinal_ex(copy, digest, nullptr);
      keys.iv[i / (rounds / 16)] = digest[19];
    }
  }
  std::uint8_t digest[20];
  EVP_DigestFinal_ex(ctx, digest, nullptr);
  EVP_MD_CTX_free(ctx), EVP_MD_CTX_free(copy);
  // The key is the digest's first four words, each written low byte first.
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) keys.key[4 * w + b] = digest[4 * w + 3 - b];
  return keys;
}

struct CbcDecryptor::Context {
  EVP_CIPHER_CTX* ctx = nullptr;
};

CbcDecryptor::CbcDecryptor(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv)
    : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_CIPHER_CTX_new();
  // Any length other than 32 is taken as AES-128, so the key must then hold 16 bytes.
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
  if (context_->ctx && EVP_DecryptInit_ex(context_->ctx, cipher, nullptr, key.data(), iv.data()) == 1)
    EVP_CIPHER_CTX_set_padding(context_->ctx, 0);
}

CbcDecryptor::~CbcDecryptor() {
  if (context_->ctx) EVP_CIPHER_CTX_free(context_->ctx);
}

bool CbcDecryptor::decrypt(std::span<char> blocks) {
  // A partial block would stay inside the cipher and shift everything that follows.
  if (!context_->ctx || blocks.size() % 16 != 0) return false;
  std::vector<unsigned char> out(blocks.size() + 16);
  int length = 0;
  if (EVP_DecryptUpdate(context_->ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(blocks.data()),
                        static_cast<int>(blocks.size())) != 1 ||
      static_cast<std::size_t>(length) != blocks.size())
    return false;
  // Copied back only after full success, so a failed call leaves the caller's bytes as they were.
  std::memcpy(blocks.data(), out.data(), blocks.size());
  return true;
}

std::string utf16le(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Gives the six payload bits of a following byte, or 0 past the end, so a sequence cut off by
    // the end of the text reads nothing beyond it.
    auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) & 0x3Fu : 0u; };
    // A byte that starts no sequence keeps these values: it becomes U+FFFD and one byte is
    // consumed.
    std::uint32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6) cp = ((c & 0x1Fu) << 6) | next(1), n = 2;
    else if ((c >> 4) == 14) cp = ((c & 0x0Fu) << 12) | next(1) << 6 | next(2), n = 3;
    else if ((c >> 3) == 30) cp = ((c & 0x07u) << 18) | next(1) << 12 | next(2) << 6 | next(3), n = 4;
    i += n;
    auto put = [&](std::uint32_t unit) { out.push_back(char(unit & 0xFF)), out.push_back(char(unit >> 8)); };
    // Above U+FFFF two units are needed. U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00, stored
    // as 3D D8 00 DE.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10)), put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

}  // namespace quorvel::comparison::rar
