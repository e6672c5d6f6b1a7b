/*
 * Splits delimited text into records, one per call of next, without copying the text first. A
 * single position moves forward through the text and is shared by the helpers: next chooses the
 * quoted or unquoted reader for a field, checks its UTF-8, and consumes the delimiter or line end
 * after it. The helpers leave the position just past what they took.
 */
#include "comparison/csv/record_reader.hpp"

#include <fmt/format.h>

#include "encodings/text_scan.hpp"
#include "encodings/utf8.hpp"

namespace quorvel::comparison::csv {

RecordReader::RecordReader(std::string_view text, ReaderOptions options) : text_(text), options_(options) {
  constexpr std::string_view byte_order_mark = encodings::utf8_byte_order_mark;
  if (text_.starts_with(byte_order_mark)) pos_ = byte_order_mark.size();
}

// Needs a position inside the text; callers check that first.
bool RecordReader::at_line_end() const noexcept { return text_[pos_] == '\n' || text_[pos_] == '\r'; }

// Takes one line end: CR LF together, or either character alone.
void RecordReader::skip_line_end() noexcept {
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
}

// Starts on the opening quote and stops after the closing one. Delimiters and line ends inside are
// kept, and a doubled quote stands for one, so "a""b" gives a"b. Without a closing quote, the
// field runs to the end of the text.
void RecordReader::read_quoted(std::string& field) {
  ++pos_;
  while (pos_ < text_.size()) {
    const std::size_t quote = text_.find(options_.quote, pos_);
    if (quote == std::string_view::npos) {
      field.append(text_.substr(pos_));
      pos_ = text_.size();
      return;
    }
    field.append(text_.substr(pos_, quote - pos_));
    pos_ = quote + 1;
    if (pos_ < text_.size() && text_[pos_] == options_.quote) {
      field.push_back(options_.quote);
      ++pos_;
    } else {
      return;
    }
  }
}

void RecordReader::read_unquoted(std::string& field) {
  std::size_t end = pos_;
  while (end < text_.size()) {
    const char c = text_[end];
    if (c == options_.delimiter || c == '\n' || c == '\r') break;
    ++end;
  }
  field.append(text_.substr(pos_, end - pos_));
  pos_ = end;
}

std::expected<std::optional<Record>, ReadError> RecordReader::next() {
  if (options_.skip_blank_lines)
    while (pos_ < text_.size() && at_line_end()) skip_line_end();
  // A line end after the last record therefore adds no empty record.
  if (pos_ >= text_.size()) return std::nullopt;
  Record record;
  while (true) {
    std::string field;
    if (pos_ < text_.size() && text_[pos_] == options_.quote) read_quoted(field);
    // Bytes after a closing quote belong to the same field.
    read_unquoted(field);
    if (!encodings::is_valid_utf8(field))
      return std::unexpected(ReadError{records_ + 1, fmt::format("field {} of record {} is not valid UTF-8",
                                                                 record.size() + 1, records_ + 1)});
    record.push_back(std::move(field));
    if (pos_ < text_.size() && text_[pos_] == options_.delimiter) {
      // A delimiter promises another field, even at the end of the text: "a," gives two fields,
      // the second empty.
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
