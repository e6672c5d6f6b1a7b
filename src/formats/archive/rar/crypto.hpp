#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::comparison::rar {

// What one RAR 5 salt and password give: the AES-256 key, the key that turns checksums into
// MACs, and the password check value stored beside the salt.
struct Rar5Keys {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> hash_key{};
  std::array<std::uint8_t, 8> check{};
};
// PBKDF2-HMAC-SHA256 with 2^log2_count rounds, carried on 16 and 32 rounds further.
Rar5Keys rar5_keys(std::string_view password, std::span<const std::uint8_t> salt, unsigned log2_count);
// The first four bytes of the SHA-256 of the check value: the check value's own checksum.
std::array<std::uint8_t, 4> rar5_check_sum(std::span<const std::uint8_t, 8> check);
// A checksum of an encrypted member keyed by the password.
std::uint32_t rar5_mac_crc(std::span<const std::uint8_t, 32> hash_key, std::uint32_t crc);
std::array<std::uint8_t, 32> rar5_mac_digest(std::span<const std::uint8_t, 32> hash_key,
                                             std::span<const std::uint8_t, 32> digest);

// The AES-128 key and IV of RAR 3 and 4 from the password (as UTF-16LE) and an 8-byte salt,
// or no salt.
struct Rar3Keys {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 16> iv{};
};
Rar3Keys rar3_keys(std::string_view password, std::span<const std::uint8_t> salt);

// AES in CBC mode without padding, decrypting whole 16-byte blocks in place.
class CbcDecryptor {
 public:
  CbcDecryptor(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv);
  ~CbcDecryptor();
  CbcDecryptor(const CbcDecryptor&) = delete;
  CbcDecryptor& operator=(const CbcDecryptor&) = delete;
  // False when the cipher library fails.
  bool decrypt(std::span<char> blocks);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The password's UTF-16 code units, low byte first.
std::string utf16le(std::string_view text);

}  // namespace quorvel::comparison::rar
