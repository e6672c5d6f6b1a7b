// Folder snapshot files: any bytes are refused with one of the reader's sentences, or read into
// records that pass validation and whose compact writing reads back as the same records.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/fuzz_check.hpp"
#include "formats/snapshot/reading.hpp"
#include "formats/snapshot/writing.hpp"

namespace {

constexpr std::string_view NAME = "f.qvsnapshot";

bool known_refusal(const std::string& message) {
  const std::string name(NAME);
  for (std::string_view frame : {" is not a Quorvel folder snapshot", " is not a valid folder snapshot: ",
                                 " was saved by a newer version of Quorvel (snapshot version "})
    if (message.starts_with(name + std::string(frame))) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::folder::snapshot;
  const auto read = read_bytes(quorvel::fuzz::as_text(data, size), NAME);
  if (!read) {
    FUZZ_CHECK(read.error().kind() == quorvel::errors::AppError::Kind::NativeTaskFailed);
    FUZZ_CHECK(known_refusal(read.error().describe()));
    return 0;
  }
  FUZZ_CHECK(!validate(*read));
  const auto written = compact_json(*read);
  FUZZ_CHECK(written.has_value());
  const auto again = read_bytes(*written, NAME);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *read);
  FUZZ_CHECK(compact_json(*again) == written);
  return 0;
}
