/*
 * Hashes the bytes with one OpenSSL call and spells each digest byte as two hex digits, high half
 * first, so 0x3A becomes "3a".
 */
#include "encodings/sha256.hpp"

#include <openssl/evp.h>

namespace quorvel::encodings {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += "0123456789abcdef"[digest[i] >> 4];
    out += "0123456789abcdef"[digest[i] & 0xF];
  }
  return out;
}

}  // namespace quorvel::encodings
