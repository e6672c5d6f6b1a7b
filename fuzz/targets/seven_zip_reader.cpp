// The 7z reader: an archive opened from the input with a fixed password, every block decoded
// within a limit: each member's bytes stay within its recorded size, and failures are worded.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/archive/seven_zip_open.hpp"
#include "formats/archive/seven_zip/reader.hpp"
#include "driver/fuzz_check.hpp"
#include "base/file_io/file.hpp"

namespace {

// Borrows the input through a view and copies nothing, so the bytes must outlive the archive that
// owns this source. They do here, because both live within one call of the entry point.
class MemorySource final : public quorvel::comparison::seven_zip::Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::expected<void, quorvel::errors::IoError> read_exact_at(std::uint64_t offset, std::span<char> buffer) override {
    // The offset is tested first so that the subtraction cannot wrap. With 10 bytes, a read of 3
    // at offset 8 fails since 3 > 2, while an empty read at offset 10 succeeds.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) return std::unexpected(quorvel::file_io::unexpected_end());
    std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return {};
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison;
  const std::string_view bytes = quorvel::fuzz::as_text(data, size);
  // The explicit length keeps the embedded NULs; without it the string would end after the p. The
  // four bytes spell "pw" in UTF-16LE.
  const std::string password("p\0w\0", 4);
  auto archive = seven_zip::Archive::open(std::make_unique<MemorySource>(bytes), bytes.size(), password);
  if (!archive) {
    const auto error = archive::seven_zip_error(archive.error(), true);
    FUZZ_CHECK(!error.message().empty());
    return 0;
  }
  archive->set_memory_limit(256u << 20);
  constexpr std::uint64_t read_limit = 1 << 20;
  const auto& entries = archive->entries();
  for (std::size_t folder = 0; folder < archive->folder_count(); ++folder) {
    std::vector<std::uint64_t> seen(entries.size());
    std::uint64_t total = 0;
    // Returned from the callback below to end a folder's decoding once more than 1 MiB has come
    // out of it. The total starts again at zero for each folder.
    const seven_zip::Error stop{seven_zip::Error::Kind::Other, "stop", 0, 0, {}};
    auto decoded = archive->decode_folder(folder, [&](std::size_t index, std::span<const char> piece) -> std::expected<void, seven_zip::Error> {
      FUZZ_CHECK(index < entries.size());
      // A member may arrive in several pieces, so the running sum is held against its size, not
      // the single piece.
      seen[index] += piece.size();
      FUZZ_CHECK(seen[index] <= entries[index].size);
      total += piece.size();
      if (total > read_limit) return std::unexpected(stop);
      return {};
    });
    if (!decoded) FUZZ_CHECK(!archive::seven_zip_error(decoded.error(), true).message().empty());
  }
  return 0;
}
