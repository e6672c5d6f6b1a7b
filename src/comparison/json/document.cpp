#include "comparison/json/document.hpp"

#include "comparison/json/reading_errors.hpp"
#include "encodings/text_scan.hpp"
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
  // The side is recorded too, so that callers name its path without reading the words.
  const auto on_side = [&](errors::AppError error) {
    return std::unexpected(errors::AppError::on_side(std::move(error), encodings::ascii_lower(side_label)));
  };
  const syntax::Failure& failure = read.error();
  if (failure.too_deep()) return on_side(value::nesting_refusal(side_label, "JSON", syntax::depth_limit));
  if (failure.invalid_utf8()) return on_side(invalid_utf8_json(text, side_label, failure.position));
  return on_side(invalid_json(text, side_label, failure.position));
}

std::optional<StrictRead> read_strict(std::string_view text) {
  auto read = syntax::read_value(text);
  if (!read || read->lenient) return std::nullopt;
  return StrictRead{std::move(read->value), std::move(read->spellings)};
}

bool is_strict(std::string_view text) {
  // The arena reader accepts and refuses exactly what the heap reader does.
  auto read = syntax::read_document(text);
  return read && !read->lenient;
}

}  // namespace quorvel::comparison::json
