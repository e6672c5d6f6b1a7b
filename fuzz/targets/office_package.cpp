// Office package reading: the input is the file, read as a Word document or an OpenDocument
// text (the first byte chooses). Either the package is refused with an error, or its text is
// lines, none of them empty, and every picture line ends in a blank and 12 hexadecimal digits.

#include <cstdint>
#include <string_view>

#include "base/document/lines.hpp"
#include "formats/office/office_package.hpp"
#include "driver/fuzz_check.hpp"

namespace {

bool picture_line_shaped(std::string_view line) {
  const auto blank = line.rfind(' ');
  if (blank == std::string_view::npos || line.size() - blank - 1 != 12) return false;
  for (const char c : line.substr(blank + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const bool text_document = (fuzz::take_byte(input) & 1) != 0;
  const fuzz::InputFile file(input);
  auto document = comparison::document::extract_office_cancellable(file.path(), text_document ? "odt" : "docx", nullptr);
  if (!document) return 0;
  FUZZ_CHECK(!document->notes.empty());
  std::string_view text = document->text;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    FUZZ_CHECK(!line.empty());
    if (comparison::document::extracted_line_kind(line) == comparison::document::IMAGE_PREFIX)
      FUZZ_CHECK(picture_line_shaped(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    FUZZ_CHECK(!text.empty());
  }
  return 0;
}
