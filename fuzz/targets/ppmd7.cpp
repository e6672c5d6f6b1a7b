// The 7z PPMd decoder on random input: the first byte picks the model order and the next two its
// size; the rest is the range-coded stream. The output never exceeds the size asked for, and a
// failure is a worded error.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "formats/archive/seven_zip/internal/coders.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using quorvel::comparison::seven_zip::Error;
using quorvel::comparison::seven_zip::internal::InStream;

class Bytes final : public InStream {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  std::expected<std::size_t, Error> read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace internal = quorvel::comparison::seven_zip::internal;
  std::string_view bytes = quorvel::fuzz::as_text(data, size);
  if (bytes.size() < 3) return 0;
  const unsigned order = 2 + static_cast<unsigned char>(bytes[0]) % 63;
  const std::uint32_t memory = (1u << 11) + ((static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8) |
                                             static_cast<unsigned char>(bytes[2])) * 64u;
  bytes.remove_prefix(3);
  std::string properties(1, static_cast<char>(order));
  for (int i = 0; i < 4; ++i) properties += static_cast<char>((memory >> (8 * i)) & 0xFF);
  constexpr std::uint64_t out_size = 1 << 16;
  auto stream = internal::make_ppmd7(properties, out_size, std::make_unique<Bytes>(bytes), 64u << 20);
  FUZZ_CHECK(stream.has_value());
  std::string out(4096, '\0');
  std::uint64_t total = 0;
  for (;;) {
    auto n = (*stream)->read(out);
    if (!n) {
      FUZZ_CHECK(!n.error().text.empty());
      break;
    }
    if (*n == 0) break;
    total += *n;
    FUZZ_CHECK(total <= out_size);
  }
  return 0;
}
