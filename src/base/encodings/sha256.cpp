#include "base/encodings/sha256.hpp"

#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace quorvel::encodings {

namespace {

// Fetched once: a digest named by EVP_sha256() is looked up in the provider store, under its
// lock, at every initialisation. The library is set up first without its configuration file and
// error strings: hashing needs neither, and reading them costs more than the hashing of a small
// input. The built-in default provider gives the same digests.
const EVP_MD* sha256_method() {
  static const EVP_MD* const method = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return method;
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->md == nullptr) throw std::bad_alloc();
  EVP_DigestInit_ex(context_->md, sha256_method(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()); }

Sha256Bytes Sha256::finish() {
  Sha256Bytes digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &size);
  return digest;
}

std::string hex(const Sha256Bytes& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256Bytes digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, sha256_method(), nullptr);
  return hex(digest);
}

}  // namespace quorvel::encodings
