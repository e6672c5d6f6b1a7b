// HTTP messages: reading into the value form, the source layout, the body spellings and the
// masking of credentials. The masking keeps every line that names no credential header byte for
// byte, and leaves a JSON form that names none (and escapes nothing) unchanged.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "comparison/http/credentials.hpp"
#include "value/tree_bridge.hpp"
#include "comparison/http/message.hpp"
#include "comparison/http/source.hpp"
#include "driver/fuzz_check.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"

namespace {

using namespace quorvel;

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    out.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

bool names_credential(std::string_view text) {
  const std::string lowered = encodings::ascii_lower(text);
  return std::any_of(comparison::http::CREDENTIAL_HEADERS.begin(), comparison::http::CREDENTIAL_HEADERS.end(),
                     [&](std::string_view name) { return lowered.find(name) != std::string::npos; });
}

bool json_form(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return encodings::trim_unicode_white_space_start(text).starts_with('{');
}

}  // namespace

value::SpellingTable by_pointer(value::SpellingTable table) {
  std::ranges::sort(table, {}, &value::NumberSpelling::pointer);
  return table;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (auto parsed = comparison::http::parse(text, "Left")) {
    FUZZ_CHECK(parsed->document.root().get("headers") != nullptr && parsed->document.root().get("body") != nullptr);
    const auto spellings = comparison::http::body_spellings(text, value::to_value(parsed->document.root()));
    for (const auto& spelling : spellings) FUZZ_CHECK(spelling.pointer.starts_with("/body"));
    // Reading keeps the spellings the layout finds; a carriage return or a byte-order mark may
    // make the two cut a body differently.
    // Both are looked up by pointer, so their orders may differ (a repeated name's value stands
    // at its first place in the tree).
    if (text.find('\r') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF"))
      FUZZ_CHECK(by_pointer(parsed->spellings) == by_pointer(spellings));
  } else {
    FUZZ_CHECK(parsed.error().text().starts_with("Left "));
  }
  (void)comparison::http::source(text);
  const std::string masked = comparison::http::redact_credentials(text);
  if (json_form(text)) {
    if (!names_credential(text) && text.find('\\') == std::string_view::npos) FUZZ_CHECK(masked == text);
    return 0;
  }
  const auto before = pieces(text);
  const auto after = pieces(masked);
  FUZZ_CHECK(before.size() == after.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!names_credential(before[i])) FUZZ_CHECK(before[i] == after[i]);
  return 0;
}
