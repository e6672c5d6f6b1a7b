/*
 * Cuts a text into records by moving one offset forward over it. The span path handles any record
 * and copies bytes only for quoted fields that are not one slice of the text, while the plain path
 * accepts simple records and leaves the offset at the start of any other, so a caller can try it
 * first and fall back to spans. Both paths share the offset and the record count, so their calls
 * can be mixed.
 */
#include "formats/csv/record_reader.hpp"

#include "formats/csv/field_end.hpp"

#include <fmt/format.h>


#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::csv {

RecordReader::RecordReader(std::string_view text, ReaderOptions options) : text_(text), options_(options) {
  constexpr std::string_view byte_order_mark = encodings::utf8_byte_order_mark;
  // The mark is passed by offset and not cut off, so spans stay offsets into the text as it was
  // given.
  if (text_.starts_with(byte_order_mark)) pos_ = byte_order_mark.size();
}

bool RecordReader::at_line_end() const noexcept { return text_[pos_] == '\n' || text_[pos_] == '\r'; }

// Testing CR before LF makes CR LF one line end. At any other byte, or at the end of the text,
// nothing moves.
void RecordReader::skip_line_end() noexcept {
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
}

std::size_t RecordReader::unquoted_end(std::size_t from) const noexcept {
  return unquoted_field_end(text_, from, options_.delimiter);
}

// On return the offset rests on a delimiter, a line end or the end of the text, which is what
// next_spans tests to tell whether another field follows.
FieldSpan RecordReader::read_field(std::string& assembly) {
  if (pos_ >= text_.size() || text_[pos_] != options_.quote) {
    const std::size_t end = unquoted_end(pos_);
    FieldSpan span{pos_, end, false};
    pos_ = end;
    return span;
  }
  ++pos_;
  const std::size_t inner = pos_;
  std::size_t close = text_.find(options_.quote, pos_);
  // The common quoted field: one slice closed by a quote that the record or field end follows.
  if (close == std::string_view::npos) {
    pos_ = text_.size();
    quote_left_open_ = true;
    return FieldSpan{inner, text_.size(), false};
  }
  const std::size_t after = close + 1;
  const bool ends_field = after >= text_.size() || text_[after] == options_.delimiter || text_[after] == '\n' ||
                          text_[after] == '\r';
  if (ends_field) {
    pos_ = after;
    return FieldSpan{inner, close, false};
  }
  // The buffer may already hold earlier fields of this record, so the span starts at its present
  // size. Offsets stay right when the buffer reallocates, where views would not.
  const std::size_t start = assembly.size();
  while (true) {
    if (close == std::string_view::npos) {
      assembly.append(text_.substr(pos_));
      pos_ = text_.size();
      quote_left_open_ = true;
      break;
    }
    // For "x""y" this appends x, the doubled quote adds one quote, the next round appends y, and
    // the buffer gains x"y.
    assembly.append(text_.substr(pos_, close - pos_));
    pos_ = close + 1;
    if (pos_ < text_.size() && text_[pos_] == options_.quote) {
      assembly.push_back(options_.quote);
      ++pos_;
      close = text_.find(options_.quote, pos_);
      continue;
    }
    // Bytes after a closing quote belong to the same field.
    const std::size_t end = unquoted_end(pos_);
    assembly.append(text_.substr(pos_, end - pos_));
    pos_ = end;
    break;
  }
  return FieldSpan{start, assembly.size(), true};
}

// A record counts only once it is read whole, so after an error the count still names the record
// before the bad one.
std::expected<bool, ReadError> RecordReader::next_spans(std::vector<FieldSpan>& fields, std::string& assembly) {
  fields.clear();
  if (options_.skip_blank_lines)
    while (pos_ < text_.size() && at_line_end()) skip_line_end();
  if (pos_ >= text_.size()) return false;
  while (true) {
    const std::size_t raw_start = pos_;
    FieldSpan span = read_field(assembly);
    span.raw_start = raw_start;
    span.raw_end = pos_;
    if (options_.check_utf8) {
      const std::string_view bytes = span.assembled ? std::string_view(assembly).substr(span.start, span.end - span.start)
                                                    : text_.substr(span.start, span.end - span.start);
      if (!encodings::is_valid_utf8(bytes))
        return std::unexpected(ReadError{records_ + 1, fmt::format("field {} of record {} is not valid UTF-8",
                                                                   fields.size() + 1, records_ + 1)});
    }
    fields.push_back(span);
    // A delimiter just before the end of the text still opens one more field, which read_field
    // returns as an empty span.
    if (pos_ < text_.size() && text_[pos_] == options_.delimiter) {
      ++pos_;
      continue;
    }
    skip_line_end();
    break;
  }
  ++records_;
  return true;
}

// Scans with a local offset and commits it only when the whole record is plain. On Other the width
// may hold a partial count and the beginning is not set.
RecordReader::Plain RecordReader::next_plain(std::size_t most, std::size_t& begin, std::size_t& width) noexcept {
  if (options_.skip_blank_lines)
    while (pos_ < text_.size() && at_line_end()) skip_line_end();
  if (pos_ >= text_.size()) return Plain::End;
  if (options_.check_utf8) return Plain::Other;
  const char delimiter = options_.delimiter;
  const char quote = options_.quote;
  const std::size_t size = text_.size();
  std::size_t pos = pos_;
  width = 0;
  while (true) {
    // Tested before a field is read, so a record of exactly the allowed width passes: with a limit
    // of 3, 1,2,3 is taken and 1,2,3,4 is refused on reaching its fourth field.
    if (width == most) return Plain::Other;
    if (pos < size && text_[pos] == quote) {
      const std::size_t close = text_.find(quote, pos + 1);
      if (close == std::string_view::npos) return Plain::Other;
      const std::size_t after = close + 1;
      // A doubled quote ends up here too, since the byte after the first of the pair is a quote.
      if (after < size && text_[after] != delimiter && text_[after] != '\n' && text_[after] != '\r') return Plain::Other;
      if (text_.substr(pos + 1, close - pos - 1).find('\r') != std::string_view::npos) return Plain::Other;
      pos = after;
    } else {
      pos = unquoted_field_end(text_, pos, delimiter);
    }
    ++width;
    if (pos < size && text_[pos] == delimiter) {
      ++pos;
      continue;
    }
    break;
  }
  begin = pos_;
  pos_ = pos;
  skip_line_end();
  ++records_;
  return Plain::Record;
}

// Copies the spans of one record into strings, using a fresh buffer on each call, so the record
// does not depend on the reader afterwards.
std::expected<std::optional<Record>, ReadError> RecordReader::next() {
  std::vector<FieldSpan> spans;
  std::string assembly;
  auto read = next_spans(spans, assembly);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::nullopt;
  Record record;
  record.reserve(spans.size());
  for (const FieldSpan& span : spans) {
    const std::string_view from = span.assembled ? std::string_view(assembly) : text_;
    record.emplace_back(from.substr(span.start, span.end - span.start));
  }
  return record;
}

}  // namespace quorvel::comparison::csv
