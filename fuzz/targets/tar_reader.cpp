// The TAR reader: every record of the input is walked and its data read; records end, data never
// passes the member's size (a sparse member's real size), and failures carry a detail.

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/archive/compression/read_error.hpp"
#include "formats/archive/tar/reader.hpp"
#include "driver/fuzz_check.hpp"

namespace {

class MemoryReader final : public quorvel::comparison::compression::ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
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
  using namespace quorvel;
  MemoryReader input(fuzz::as_text(data, size));
  comparison::tar::Reader reader(input);
  constexpr std::uint64_t read_limit = 1 << 20;
  for (int records = 0; records < 10'000; ++records) {
    auto entry = reader.next();
    if (!entry) {
      FUZZ_CHECK(!entry.error().detail.empty());
      return 0;
    }
    if (!*entry) return 0;
    std::array<char, 4096> buffer{};
    std::uint64_t total = 0;
    while (total < read_limit) {
      auto n = reader.read(buffer);
      if (!n) {
        FUZZ_CHECK(!n.error().detail.empty());
        return 0;
      }
      if (*n == 0) break;
      total += *n;
      FUZZ_CHECK(total <= (*entry)->size);
    }
  }
  return 0;
}
