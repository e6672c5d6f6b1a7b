#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::csv {

struct ReaderOptions {
  char delimiter = ',';
  char quote = '"';
  bool skip_blank_lines = true;
  // Off when the caller has checked the whole text already.
  bool check_utf8 = true;
};

struct ReadError {
  std::size_t record;  // counted from 1
  std::string message;
};

using Record = std::vector<std::string>;

// Where one field's bytes are: a slice of the text read, or, for a quoted field whose bytes are
// not one slice of it (a doubled quote, text after the closing quote), a slice of the reader's
// assembly buffer.
struct FieldSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool assembled = false;
  // The field's own bytes in the text, quotes included; a delimiter follows `raw_end` when
  // another field of the record follows.
  std::size_t raw_start = 0;
  std::size_t raw_end = 0;
};

// Reads delimited records from a text. Records end at LF, CR or CR LF; a field that begins with
// the quote byte is quoted, may hold delimiters and line ends, and a doubled quote inside it
// stands for one; records may differ in width; a UTF-8 byte-order mark at the very start is
// skipped. A quote that is never closed takes the rest of the text into its field.
class RecordReader {
 public:
  RecordReader(std::string_view text, ReaderOptions options = {});

  // The next record, none at the end of the text, or why it could not be read.
  std::expected<std::optional<Record>, ReadError> next();

  // The next record as spans, without a string per field: false at the end of the text. The
  // assembled fields of one record are appended to `assembly`, which the caller clears.
  std::expected<bool, ReadError> next_spans(std::vector<FieldSpan>& fields, std::string& assembly);

  // What next_plain found.
  enum class Plain : std::uint8_t { End, Record, Other };

  // The next record when it has at most `most` fields and every one is plain: its bytes, or those
  // of a field quoted whole less its quotes holding no CR. Gives where its first field begins and
  // how many fields it has. Otherwise (Other) the record is left for next_spans; blank lines
  // before it may have been passed over. Only for a text checked as UTF-8 beforehand.
  Plain next_plain(std::size_t most, std::size_t& begin, std::size_t& width) noexcept;

  // Records returned so far.
  std::size_t records_read() const noexcept { return records_; }

  // Whether a quoted field read so far was never closed, and so took the rest of the text.
  bool quote_left_open() const noexcept { return quote_left_open_; }

  std::string_view text() const noexcept { return text_; }

 private:
  bool at_line_end() const noexcept;
  void skip_line_end() noexcept;
  FieldSpan read_field(std::string& assembly);
  std::size_t unquoted_end(std::size_t from) const noexcept;

  std::string_view text_;
  ReaderOptions options_;
  std::size_t pos_ = 0;
  std::size_t records_ = 0;
  bool quote_left_open_ = false;
};

}  // namespace quorvel::comparison::csv
