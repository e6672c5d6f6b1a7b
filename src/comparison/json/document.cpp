#include "comparison/json/document.hpp"

#include "comparison/json/reading_errors.hpp"
#include "encodings/utf8.hpp"
#include "value/nesting_refusal.hpp"

namespace quorvel::comparison::json {

namespace {

using encodings::utf8_byte_order_mark;

}  // namespace

std::expected<syntax::Read, errors::AppError> parse_noting_leniency(std::string_view text, std::string_view side_label) {
  if (text.starts_with(utf8_byte_order_mark)) text.remove_prefix(utf8_byte_order_mark.size());
  auto read = syntax::read_value(text);
  if (read) return std::move(*read);
  const syntax::Failure& failure = read.error();
  if (failure.too_deep()) return std::unexpected(value::nesting_refusal(side_label, "JSON", syntax::depth_limit));
  if (failure.invalid_utf8()) return std::unexpected(invalid_utf8_json(text, side_label, failure.position));
  return std::unexpected(invalid_json(text, side_label, failure.position));
}

std::optional<StrictRead> read_strict(std::string_view text) {
  auto read = syntax::read_value(text);
  if (!read || read->lenient) return std::nullopt;
  return StrictRead{std::move(read->value), std::move(read->spellings)};
}

}  // namespace quorvel::comparison::json
