// `write_json` on JSON texts (two parts between a NUL byte): a text's own tree written into it
// gives the text byte for byte, and another text's tree written into it reads back as that tree.

#include <cstdint>

#include "driver/fuzz_check.hpp"
#include "engines/data_merge/tree_merge.hpp"
#include "engines/structured_write/json_write_back.hpp"
#include "formats/json/syntax.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  const std::string_view target = parts[0];
  const auto own = comparison::json::syntax::read_document(target);
  if (own && own->duplicates.empty() && !target.starts_with("\xEF\xBB\xBF")) {
    FUZZ_CHECK(comparison::structured_write::write_json(own->document.root(), target, std::nullopt) == target);
  }
  if (parts.size() < 2) return 0;
  const auto other = comparison::json::syntax::read_document(parts[1]);
  if (!other) return 0;
  const std::string written = comparison::structured_write::write_json(other->document.root(), target, parts[1]);
  // A target's byte order mark stays in front of what is written into it.
  std::string_view unmarked = written;
  if (target.starts_with("\xEF\xBB\xBF") && unmarked.starts_with("\xEF\xBB\xBF")) unmarked.remove_prefix(3);
  const auto back = comparison::json::syntax::read_document(unmarked);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(comparison::data_merge::equal(back->document.root(), other->document.root()));
  return 0;
}
