#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::encodings {

// A SHA-256 digest in its 32 bytes.
using Sha256Bytes = std::array<unsigned char, 32>;

// One SHA-256 digest fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed; call once.
  Sha256Bytes finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The digest's bytes in lowercase hexadecimal.
std::string hex(const Sha256Bytes& digest);

// The lowercase hexadecimal SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorvel::encodings
