// The TOML reader on any text: spans lie in the text on character boundaries, an unedited
// document writes back its text, a replaced value lands where the value stood, a document that
// reads always converts, and detection answers as reading does.

#include <cstdint>

#include "formats/toml/read_spans.hpp"
#include "formats/toml/reader.hpp"
#include "formats/toml/reads_as_toml.hpp"
#include "driver/fuzz_check.hpp"
#include "base/value/tree.hpp"

namespace toml = quorvel::comparison::toml;

namespace {

bool lies_in(std::string_view text, toml::Span span) {
  return span.begin <= span.end && span.end <= text.size() && toml::on_character_boundary(text, span.begin) &&
         toml::on_character_boundary(text, span.end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzz::as_text(data, size);
  auto doc = toml::read_document(text);
  const auto parsed = toml::parse_with_kinds(text, "Left");
  const bool has_mark = text.size() > 2 && text.starts_with("\xEF\xBB\xBF");
  FUZZ_CHECK(toml::reads_as_toml(text) == parsed.has_value());
  if (!has_mark) FUZZ_CHECK(doc.has_value() == parsed.has_value());
  if (!doc) {
    const auto error = toml::invalid_toml(text, "Left", doc.error());
    FUZZ_CHECK(!error.text().empty() || error.beyond_limits());
    return 0;
  }
  FUZZ_CHECK(doc->write() == text);
  toml::ItemId last_value = 0;
  for (toml::ItemId id = 0; id < doc->item_count(); ++id) {
    const toml::Item& item = doc->item(id);
    FUZZ_CHECK(lies_in(text, item.span));
    for (const toml::Member& m : doc->members(item)) FUZZ_CHECK(lies_in(text, m.key_span));
    if (item.kind == toml::ItemKind::Value) last_value = id;
  }
  toml::Reader reader(*doc, "Left");
  quorvel::value::TreeBuilder out;
  reader.table(doc->root(), "$", "", out);
  (void)out.finish();
  if (last_value != 0) {
    const toml::Span span = doc->item(last_value).span;
    doc->replace_value(last_value, "X");
    const std::string written = doc->write();
    FUZZ_CHECK(written.size() == text.size() - (span.end - span.begin) + 1 && written[span.begin] == 'X');
  }
  return 0;
}
