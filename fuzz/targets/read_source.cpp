// Reading one side of a comparison: the first byte chooses the file's extension (which steers
// format and language detection) and the encoding request, the rest is the file's content. The
// same bytes also go through the extension guess for piped input and the decoding of text bytes.
// Whatever reads as text is valid UTF-8.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "driver/fuzz_check.hpp"
#include "driver/scratch_folder.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "detection/sources/read_source.hpp"
#include "detection/sources/stream_copy.hpp"

namespace {

using namespace quorvel;

constexpr std::array<std::string_view, 16> extensions = {
    "",      ".txt",  ".json", ".jsonc", ".csv",  ".tsv",  ".cpp",   ".py",
    ".yaml", ".toml", ".xml",  ".plist", ".ipynb", ".md", ".qvsnapshot", ".sh",
};

sources::EncodingRequest request_for(std::uint8_t choice) {
  sources::EncodingRequest request;
  switch (choice % 4) {
    case 1: request.encoding = encodings::TextEncoding::utf8(); request.is_explicit = true; break;
    case 2: request.encoding = encodings::TextEncoding(encodings::WhatwgEncoding::ShiftJis); request.is_explicit = true; break;
    case 3: request.fallback = encodings::TextEncoding(encodings::WhatwgEncoding::Windows1252); break;
    default: break;
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t choice = fuzz::take_byte(input);
  const std::filesystem::path path = quorvel::fuzz::scratch_folder() / ("input" + std::string(extensions[choice % extensions.size()]));
  {
    auto file = file_io::File::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!file || !file->write_all(input)) fuzz::check_failed("writing the input file", __FILE__, __LINE__);
  }
  constexpr std::uint64_t limit = 1 << 16;
  auto payload = sources::read_source_with_decoding(path, limit, request_for(choice / extensions.size()));
  if (payload) {
    FUZZ_CHECK(encodings::is_valid_utf8(payload->name));
    FUZZ_CHECK(encodings::is_valid_utf8(payload->path));
    if (payload->text) FUZZ_CHECK(encodings::is_valid_utf8(*payload->text));
  } else {
    FUZZ_CHECK(encodings::is_valid_utf8(payload.error().describe()));
  }
  if (auto extension = sources::stream_copy_extension(path)) FUZZ_CHECK(!extension->empty());
  if (auto decoded = sources::decode_text_bytes(input); decoded && *decoded)
    FUZZ_CHECK(encodings::is_valid_utf8((*decoded)->first));
  ::unlink(path.c_str());
  return 0;
}
