// The SQLite comparison: the input opened as a database on both sides and compared with itself.
// Whatever SQLite makes of it, the comparison fails with a worded error or finds nothing added,
// removed or changed, and leaves nothing beside the file.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "comparison/sqlite/comparison.hpp"
#include "driver/fuzz_check.hpp"

namespace {

// SQLite opens files by name, so the input is written to a file of this process.
const std::filesystem::path& input_path() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quorvel-fuzz-sqlite-" + std::to_string(getpid()) + ".db");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::sqlite;
  const auto& path = input_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  auto left = OpenDatabase::open(path, false);
  if (!left) {
    FUZZ_CHECK(!left.error().message().empty());
  } else if (auto right = OpenDatabase::open(path, true); !right) {
    FUZZ_CHECK(!right.error().message().empty());
  } else if (auto answer = compare_cancellable(std::move(*left), std::move(*right)); !answer) {
    FUZZ_CHECK(!answer.error().message().empty());
  } else {
    const auto& summary = answer->result.summary;
    FUZZ_CHECK(summary.added == 0 && summary.removed == 0 && summary.changed == 0);
  }
  for (const char* beside : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path other = path;
    other += beside;
    FUZZ_CHECK(!std::filesystem::exists(other));
  }
  return 0;
}
