// File inspection: the input as a file, then its bytes under an extension its first byte chooses,
// whole and cut: the facts keep their members in order and tell the file's size and digest, frames
// stay within 1 to 10,000 and pages within 1 to 65,535, an icon's images are sorted digests, one
// per image it announces.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/binary/inspection.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/little_endian.hpp"

namespace {

using namespace quorvel::comparison::binary;

constexpr std::array<std::string_view, 8> EXTENSIONS{"png", "gif", "jpg", "tif", "ico", "bmp", "txt", ""};

void check_counts(const FileInspection& inspection) {
  FUZZ_CHECK(inspection.frames >= 1 && inspection.frames <= MAXIMUM_FRAMES);
  FUZZ_CHECK(inspection.pages >= 1 && inspection.pages <= 65'535);
  if (inspection.dimensions) FUZZ_CHECK(inspection.format == "PNG" || inspection.format == "GIF" || inspection.format == "JPEG");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view input = fuzz::as_text(data, size);
  const fuzz::InputFile file(input);
  auto inspection = inspect(file.path());
  FUZZ_CHECK(inspection.has_value());
  FUZZ_CHECK(inspection->bytes == input);
  check_counts(*inspection);
  const value::Value& facts = inspection->facts;
  const auto* members = facts.if_object();
  FUZZ_CHECK(members != nullptr && members->size() == 6);
  const std::array<std::string_view, 6> keys{"format", "sizeBytes", "width", "height", "colorProfile", "sha256"};
  std::size_t at = 0;
  for (const auto& member : *members) FUZZ_CHECK(member.first == keys[at++]);
  FUZZ_CHECK(facts.get("sizeBytes")->as_number().raw_u64() == size);
  FUZZ_CHECK(facts.get("sha256")->as_string() == encodings::sha256_hex(input));
  FUZZ_CHECK(inspection->warnings.size() <= 1);

  const std::string_view extension = input.empty() ? "" : EXTENSIONS[static_cast<unsigned char>(input[0]) % EXTENSIONS.size()];
  for (const bool whole : {true, false}) {
    FileInspection bytes_only;
    bytes_only.bytes = std::string(input);
    inspect_bytes(bytes_only, extension, whole);
    check_counts(bytes_only);
    if (!whole) FUZZ_CHECK(!bytes_only.truncated);
  }

  if (const auto images = icon_images(input)) {
    FUZZ_CHECK(images->size() == file_io::le16(input, 4));
    FUZZ_CHECK(std::is_sorted(images->begin(), images->end()));
    for (const std::string& digest : *images) FUZZ_CHECK(digest.size() == 64);
  }
  (void)reads_as_text(input);
  return 0;
}
