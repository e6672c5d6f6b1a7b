// The markup passes of prose tidying over any bytes: Markdown, HTML, character references and
// delimited fields give a result for every text, the HTML and field passes one ending in a line
// feed (the field pass may give its text back unchanged instead).

#include <cstdint>
#include <string>

#include "formats/prose/prose.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::document;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::uint8_t choice = quorvel::fuzz::take_byte(input);
  const std::string markdown = prose::without_markdown(input);
  FUZZ_CHECK(markdown.size() <= 2 * input.size() + 1);
  const std::string html = prose::without_html(input);
  FUZZ_CHECK(!html.empty() && html.back() == '\n');
  const std::string decoded = prose::decode_entities(input);
  FUZZ_CHECK(decoded.size() <= 4 * input.size());
  const char delimiter = choice % 3 == 0 ? ',' : choice % 3 == 1 ? ';' : '\t';
  const std::string fields = prose::delimited_fields(input, delimiter);
  FUZZ_CHECK(fields == input || (!fields.empty() && fields.back() == '\n'));
  const std::string inline_text = prose::markdown_inline(input);
  FUZZ_CHECK(inline_text.size() <= 2 * input.size());
  return 0;
}
