#include "comparison/csv/record_reader.hpp"

#include <fmt/format.h>

#include "detection/unicode_text.hpp"

namespace quorvel::comparison::csv {

RecordReader::RecordReader(std::string_view text, ReaderOptions options) : text_(text), options_(options) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text_.starts_with(byte_order_mark)) pos_ = byte_order_mark.size();
}

bool RecordReader::at_line_end() const noexcept { return text_[pos_] == '\n' || text_[pos_] == '\r'; }

void RecordReader::skip_line_end() noexcept {
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
}

void RecordReader::read_quoted(std::string& field) {
  ++pos_;
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c != options_.quote) {
      field.push_back(c);
    } else if (pos_ < text_.size() && text_[pos_] == options_.quote) {
      field.push_back(c);
      ++pos_;
    } else {
      return;
    }
  }
}

void RecordReader::read_unquoted(std::string& field) {
  while (pos_ < text_.size() && text_[pos_] != options_.delimiter && !at_line_end()) field.push_back(text_[pos_++]);
}

std::expected<std::optional<Record>, ReadError> RecordReader::next() {
  if (options_.skip_blank_lines)
    while (pos_ < text_.size() && at_line_end()) skip_line_end();
  if (pos_ >= text_.size()) return std::nullopt;
  Record record;
  while (true) {
    std::string field;
    if (pos_ < text_.size() && text_[pos_] == options_.quote) read_quoted(field);
    // Bytes after a closing quote belong to the same field.
    read_unquoted(field);
    if (!detection::is_valid_utf8(field))
      return std::unexpected(ReadError{records_ + 1, fmt::format("field {} of record {} is not valid UTF-8",
                                                                 record.size() + 1, records_ + 1)});
    record.push_back(std::move(field));
    if (pos_ < text_.size() && text_[pos_] == options_.delimiter) {
      ++pos_;
      continue;
    }
    skip_line_end();
    break;
  }
  ++records_;
  return record;
}

}  // namespace quorvel::comparison::csv
