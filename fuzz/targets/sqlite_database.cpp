// The SQLite comparison: the input opened as a database on both sides and compared with itself,
// twice, then once more with every table read in three key ranges at once. Read whole, each side's
// rows are read on a thread of its own beside the walk; split, each range is read and walked on a
// thread of its own. Whatever SQLite makes of it, the comparison fails with a worded error or
// finds nothing added, removed or changed, gives the same answer every time it reads the file
// alike (a damaged file never gives rows one time and the damaged sentence another), and leaves
// nothing beside the file.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engines/sqlite/comparison.hpp"
#include "driver/fuzz_check.hpp"

namespace {

// SQLite opens files by name, so the input is written to a file of this process.
const std::filesystem::path& input_path() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quorvel-fuzz-sqlite-" + std::to_string(getpid()) + ".db");
  return path;
}

// The answer as a text: the error's words, or the summary's counts.
std::string answer_of(const std::filesystem::path& path, quorvel::comparison::sqlite::Limits limits = {}) {
  using namespace quorvel::comparison::sqlite;
  auto left = OpenDatabase::open(path, false);
  if (!left) {
    FUZZ_CHECK(!left.error().message().empty());
    return left.error().message();
  }
  auto right = OpenDatabase::open(path, true);
  if (!right) {
    FUZZ_CHECK(!right.error().message().empty());
    return right.error().message();
  }
  auto answer = compare_cancellable(std::move(*left), std::move(*right), limits);
  if (!answer) {
    FUZZ_CHECK(!answer.error().message().empty());
    return answer.error().message() + ": " + answer.error().text();
  }
  const auto& summary = answer->result.summary;
  FUZZ_CHECK(summary.added == 0 && summary.removed == 0 && summary.changed == 0);
  return "warnings " + std::to_string(summary.warnings) + ", notes " + std::to_string(answer->result.notes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = input_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  const std::string first = answer_of(path);
  FUZZ_CHECK(answer_of(path) == first);
  quorvel::comparison::sqlite::Limits split;
  split.split_rows = 1;
  split.split_cores = 1;
  split.split_ranges = 3;
  // Pages whose rows stand outside their dividing keys read in order from the start, but the seek to
  // the split key lands elsewhere: split, such a file is found damaged.
  const std::string split_answer = answer_of(path, split);
  FUZZ_CHECK(split_answer == first || split_answer.ends_with("the file is damaged, so SQLite cannot read it"));
  for (const char* beside : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path other = path;
    other += beside;
    FUZZ_CHECK(!std::filesystem::exists(other));
  }
  return 0;
}
