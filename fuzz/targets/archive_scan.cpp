// The archive scan: the input is written as a file of the archive kind its first byte picks (by
// name; the content decides where it carries a signature) and scanned twice. The answer is a table
// of normalised paths with sizes and digests, or a worded error, and the same table both times.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engines/archive/scan/scan.hpp"
#include "driver/fuzz_check.hpp"
#include "driver/scratch_folder.hpp"

namespace {

bool normalised(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view component(path.data() + start, i - start);
    if (component.empty() || component == ".") return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  constexpr std::array names = {"x.zip", "x.tar", "x.tar.gz", "x.tar.bz2", "x.tar.xz", "x.tar.zst",
                                "x.gz",  "x.bz2", "x.xz",     "x.zst",     "x.bin"};
  const std::uint8_t kind = fuzz::take_byte(input);
  const std::filesystem::path path = quorvel::fuzz::scratch_folder() / names[kind % names.size()];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const comparison::archive::CancelCheck never = [] { return false; };
  auto first = comparison::archive::scan(path, "password", never);
  auto second = comparison::archive::scan(path, "password", never);
  FUZZ_CHECK(first.has_value() == second.has_value());
  if (first) {
    FUZZ_CHECK(first->entries == second->entries);
    FUZZ_CHECK(first->warnings == second->warnings);
    for (const auto& [member, entry] : first->entries) {
      FUZZ_CHECK(normalised(member));
      FUZZ_CHECK(entry.kind == "file" || entry.kind == "directory" || entry.kind == "symlink");
      if (entry.sha256) FUZZ_CHECK(entry.sha256->size() == 64);
      FUZZ_CHECK(entry.kind == "file" || !entry.sha256);
    }
  } else {
    FUZZ_CHECK(!first.error().message().empty());
    FUZZ_CHECK(first.error().message() == second.error().message());
  }
  std::filesystem::remove(path);
  return 0;
}
