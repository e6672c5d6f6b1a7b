// Reading one named member into memory: the input is written as an archive of the kind its first
// byte picks (by file name: the content decides where it carries a signature), and a member name
// the second byte picks is read; the answer is bytes within 128 MiB or a worded error.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engines/archive/scan/member_read.hpp"
#include "driver/fuzz_check.hpp"
#include "driver/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  constexpr std::array names = {"x.zip", "x.tar", "x.tar.gz", "x.tar.bz2", "x.tar.xz", "x.tar.zst",
                                "x.gz",  "x.bz2", "x.xz",     "x.zst",     "x.bin",    "x"};
  constexpr std::array members = {"x", "a.txt", "docs/.gitignore", "compressed-content", "a", "./a//b"};
  const std::uint8_t kind = fuzz::take_byte(input);
  const std::uint8_t member = fuzz::take_byte(input);
  const std::filesystem::path path = quorvel::fuzz::scratch_folder() / names[kind % names.size()];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  auto bytes = comparison::archive::read_member(path, members[member % members.size()], "password");
  if (bytes)
    FUZZ_CHECK(bytes->size() <= comparison::archive::member_memory_limit);
  else
    FUZZ_CHECK(!bytes.error().message().empty());
  std::filesystem::remove(path);
  return 0;
}
