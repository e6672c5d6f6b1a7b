// A PDF's text extracted over its raw bytes, with and without a page limit: the result's page
// offsets start at 0, never decrease and stay inside the text, or the extraction is an error.
// Faults of the extractor never leave it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/pdf/pdf_text.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel;

void check(const std::expected<comparison::document::ExtractedText, errors::AppError>& result) {
  if (!result) return;
  const auto& offsets = result->page_offsets;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    FUZZ_CHECK(offsets[i] <= result->text.size());
    FUZZ_CHECK(i == 0 ? offsets[i] == 0 : offsets[i] >= offsets[i - 1]);
  }
  FUZZ_CHECK(result->format == "PDF");
  FUZZ_CHECK(result->notes.size() <= 2);
}

// The salvage reading reads the file again, so the bytes are written to one file per process.
const std::string& scratch_file() {
  static const std::string path = "/tmp/quorvel-fuzz-pdf-" + std::to_string(::getpid()) + ".pdf";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  const std::string& path = scratch_file();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  check(comparison::document::extract_pdf_bytes(path, bytes, std::nullopt, std::nullopt, {}));
  check(comparison::document::extract_pdf_bytes(path, bytes, 1, std::nullopt, {}));
  return 0;
}
