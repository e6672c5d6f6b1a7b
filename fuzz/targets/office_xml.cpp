// The office XML text reader on one part: the text has no empty line; a part the damage check
// passes reads as it says; the capitals pass changes bytes only inside text events; comment
// anchors stay within 60 characters and the ellipsis.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/comments_links.hpp"
#include "formats/office/xml_text.hpp"
#include "formats/office/word_caps/word_caps.hpp"
#include "formats/xml/pull/reader.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

namespace {

namespace pull = quorvel::comparison::xml::pull;

// The events of a text as (kind, bytes) with text events' bytes left out; none on an error.
std::vector<std::pair<pull::EventKind, std::string>> markup(std::string_view text, std::size_t limit) {
  std::vector<std::pair<pull::EventKind, std::string>> events;
  pull::Reader reader(text);
  while (events.size() < limit) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    const bool text_event = event->kind == pull::EventKind::text;
    events.emplace_back(event->kind, text_event ? std::string() : std::string(text.substr(event->begin, event->end - event->begin)));
  }
  return events;
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) (void)quorvel::encodings::next_code_point(text, at);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::document;
  const std::string part = quorvel::encodings::lossy_utf8(quorvel::fuzz::as_text(data, size));

  const std::string text = extract_xml_text_within(part);
  FUZZ_CHECK(text.find("\n\n") == std::string::npos && !text.starts_with('\n') && !text.ends_with('\n'));
  if (!xml_error(part)) FUZZ_CHECK(text.empty() || has_run_elements(part) || text.find_first_not_of(' ') != std::string::npos);

  const auto styles = word_caps::CapsStyles::read(part);
  const std::string capitals = word_caps::in_capitals(part, styles);
  // Upper-casing changes only text events, so the markup before the first error is the same.
  const auto before = markup(part, SIZE_MAX);
  const auto after = markup(capitals, before.size());
  FUZZ_CHECK(after.size() == before.size());
  for (std::size_t i = 0; i < before.size(); ++i) FUZZ_CHECK(after[i] == before[i]);

  for (const auto& [id, anchor] : word_comment_anchors(part)) {
    FUZZ_CHECK(!anchor.empty());
    FUZZ_CHECK(characters(anchor) <= 61);
  }
  (void)word_comment_lines(part, {});
  (void)opendocument_comment_lines(part);
  (void)opendocument_link_lines(part);
  return 0;
}
