// The formatting reader: the input is a text's length (two bytes), the text the comparison would
// have compared, then the package, read as a Word document or an OpenDocument text (the first
// byte chooses). Either a worded error, no formatting, or lines that agree with the text, each
// with runs that cover its text exactly and name formats of the table.

#include <cstdint>
#include <string_view>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "driver/fuzz_check.hpp"
#include "formats/office/formatting/reader.hpp"

namespace {

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) quorvel::encodings::next_code_point(text, pos);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  namespace formatting = comparison::document::formatting;
  std::string_view input = fuzz::as_text(data, size);
  const bool text_document = (fuzz::take_byte(input) & 1) != 0;
  std::size_t text_length = fuzz::take_byte(input);
  text_length = text_length * 256 + fuzz::take_byte(input);
  const std::string_view text = input.substr(0, std::min(text_length, input.size()));
  input.remove_prefix(text.size());
  const fuzz::InputFile file(input);
  const auto read = formatting::read(file.path(), text_document ? "ODT" : "DOCX", text, nullptr);
  if (!read) {
    FUZZ_CHECK(!read.error().message().empty());
    return 0;
  }
  if (!*read) return 0;
  const formatting::Formatting& result = **read;
  FUZZ_CHECK(formatting::lines_agree(result.lines, text));
  for (const formatting::Line& line : result.lines) {
    FUZZ_CHECK(!line.text.empty());
    FUZZ_CHECK(encodings::is_valid_utf8(line.text));
    FUZZ_CHECK(encodings::trim_unicode_white_space(line.text).size() == line.text.size());
    std::size_t covered = 0;
    for (std::size_t i = 0; i < line.runs.size(); ++i) {
      FUZZ_CHECK(line.runs[i].length > 0);
      FUZZ_CHECK(line.runs[i].format < result.formats.size());
      if (i > 0) FUZZ_CHECK(line.runs[i].format != line.runs[i - 1].format);
      covered += line.runs[i].length;
    }
    FUZZ_CHECK(covered == character_count(line.text));
  }
  return 0;
}
