// The tracked-changes Word document of two texts, read back with our own readers: the package
// opens with the ZIP reader, every part is one well-formed element for the XML pull reader, and
// accepting every revision gives the right text's paragraphs, rejecting every one the left's
// (less the characters XML cannot carry; invalid UTF-8 as U+FFFD).
// Input: the left text, a NUL byte, the right text.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "engines/redline/docx.hpp"
#include "engines/redline/redline_test_support.hpp"

namespace {

namespace redline = quorvel::redline;

std::vector<std::string> carried_paragraphs(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string_view paragraph : redline::paragraphs(text)) out.push_back(redline::testing::carried_text(paragraph));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::size_t split = input.find('\0');
  quorvel::domain::ExportRequest request;
  request.left_name = "left & <old>";
  request.right_name = "right";
  request.left_content = std::string(input.substr(0, split));
  request.right_content = split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1));
  const auto bytes = redline::docx(request);
  FUZZ_CHECK(bytes.has_value());
  const auto parts = redline::testing::package_parts(*bytes);
  FUZZ_CHECK(parts.has_value() && parts->size() == 7);
  for (const auto& [name, content] : *parts) FUZZ_CHECK(redline::testing::well_formed(content).has_value());
  const std::string& document = (*parts)[3].second;
  FUZZ_CHECK((*parts)[3].first == "word/document.xml");
  const auto accepted = redline::testing::resolved_paragraphs(document, true);
  const auto rejected = redline::testing::resolved_paragraphs(document, false);
  FUZZ_CHECK(accepted.has_value() && rejected.has_value());
  FUZZ_CHECK(*accepted == carried_paragraphs(*request.right_content));
  FUZZ_CHECK(*rejected == carried_paragraphs(*request.left_content));
  return 0;
}
