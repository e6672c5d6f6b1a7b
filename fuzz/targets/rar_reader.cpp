// The RAR reader on one volume held in memory: open with a fixed password, list, and decode every
// member; each member's output stays within its declared size, or the reader says what failed.

#include <cstdint>
#include <memory>
#include <string>

#include "formats/archive/rar/reader.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel::comparison::rar;

class Bounded final : public Sink {
 public:
  explicit Bounded(std::uint64_t size) : size_(size) {}
  std::expected<void, Error> write(std::span<const char> bytes) override {
    written_ += bytes.size();
    FUZZ_CHECK(written_ <= size_);
    return {};
  }

 private:
  std::uint64_t size_;
  std::uint64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto volume = Volume::open_bytes(std::move(input), "pw");
  if (!volume) {
    FUZZ_CHECK(!volume.error().describe().empty());
    return 0;
  }
  std::vector<Volume> volumes;
  volumes.push_back(std::move(*volume));
  auto members = list(volumes);
  if (!members) return 0;
  auto done = extract_all(volumes, "pw", [](const Member& m) -> std::expected<std::unique_ptr<Sink>, Error> {
    return std::make_unique<Bounded>(m.size);
  });
  if (!done) FUZZ_CHECK(!done.error().describe().empty());
  return 0;
}
