// The Deflate64 decoder: the input is one raw stream; its output is read within a bound, and a
// failure carries its condition and a detail.

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/stream_decoder.hpp"
#include "driver/fuzz_check.hpp"

namespace {

// Drains a Deflate64 decoder fed from memory, until an error, the end of the output or the limit.
// The reader only views the fuzz input, so those bytes must outlive the decoder that pulls from
// it.
class MemoryReader final : public quorvel::comparison::compression::ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  // Shrinks the view by what it copies: 5000 bytes read 4096 at a time give 4096, 904, then 0 at
  // the end.
  std::expected<std::size_t, quorvel::comparison::compression::ReadError> read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.data(), n, buffer.data());
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::compression;
  auto input = std::make_shared<BufferedInput>(std::make_unique<MemoryReader>(quorvel::fuzz::as_text(data, size)), 4096);
  auto decoder = make_decoder(Compression::Deflate64, std::move(input), Extent::OneStream);
  FUZZ_CHECK(decoder.has_value());
  constexpr std::size_t output_limit = 1 << 22;
  std::array<char, 1000> buffer{};
  std::size_t total = 0;
  // Bounds highly compressed input; the total can pass the limit by at most 999 bytes, as it is
  // tested before each read.
  while (total < output_limit) {
    auto n = (*decoder)->read(buffer);
    if (!n) {
      FUZZ_CHECK(!n.error().detail.empty());
      break;
    }
    FUZZ_CHECK(*n <= buffer.size());
    // A zero read adds nothing to the total, so without this exit the loop could spin forever.
    if (*n == 0) break;
    total += *n;
  }
  return 0;
}
