// Archive format detection and the compressed-stream decoders: the input is the file whose format
// is detected (leading bytes, a TAR header inside a compressed stream, an embedded archive); then
// each decoder looks for a TAR header and reads on to the end, within a limit. (A Zstandard frame
// may ask for a window of up to 128 MiB, which makes such inputs slow here.)

#include <array>
#include <cstdint>

#include "formats/archive/compression/stream_decoder.hpp"
#include "detection/recognition/archive_format.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel::comparison::compression;

// More output than this from one input is a decompression bomb as far as the target cares.
constexpr std::size_t decoded_limit = 1 << 18;

void read_through(const std::filesystem::path& path, Compression compression) {
  auto decoder = open_decoder(path, compression);
  if (!decoder) return;
  (void)reader_starts_with_tar(**decoder);
  std::array<char, 4096> buffer;
  std::size_t total = 0;
  while (total < decoded_limit) {
    auto n = (*decoder)->read(buffer);
    if (!n) {
      FUZZ_CHECK(!n.error().detail.empty());
      break;
    }
    FUZZ_CHECK(*n <= buffer.size());
    if (*n == 0) break;
    total += *n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const fuzz::InputFile file(fuzz::as_text(data, size));
  const auto format = detection::archive_format(file.path());
  if (!format) FUZZ_CHECK(!format.error().describe().empty());
  (void)detection::has_leading_archive_signature(file.path());
  for (auto compression : {Compression::Gzip, Compression::Bzip2, Compression::Xz, Compression::Zstd})
    read_through(file.path(), compression);
  return 0;
}
