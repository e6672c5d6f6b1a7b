#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::comparison::merge {

// The lines of a text, each ending just after its line break (a line feed, a carriage return and
// a line feed, or a lone carriage return); text after the last break is a last line without one.
// An empty text has no lines.
std::vector<std::string_view> lines(std::string_view text);

// Where the line that starts at `start` ends, its break included.
std::size_t line_end(std::string_view text, std::size_t start) noexcept;

// Whether the text's last character is a line feed or a carriage return.
bool ends_with_line_break(std::string_view text) noexcept;

// The line without its trailing carriage returns and line feeds.
std::string_view without_line_break(std::string_view line) noexcept;

// Walks the lines of a text, each with its break.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) noexcept : text_(text) {}
  bool done() const noexcept { return pos_ >= text_.size(); }
  std::size_t position() const noexcept { return pos_; }
  // The next line; call only when not done.
  std::string_view next() noexcept;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t feed_ = 0;  // the next line feed at or after pos_ (the text's size when none)
  bool feed_known_ = false;
};

// The lines of one text kept as offsets into it: the merge splits texts of a million lines, and
// views would double what their offsets take.
class SplitText {
 public:
  explicit SplitText(std::string_view text);

  std::string_view text() const noexcept { return text_; }
  std::size_t size() const noexcept { return (wide_ ? wide_starts_.size() : starts_.size()) - 1; }
  std::string_view line(std::size_t index) const noexcept { return joined(index, index + 1); }
  // Lines [from, to) as one stretch of the text.
  std::string_view joined(std::size_t from, std::size_t to) const noexcept {
    return text_.substr(start(from), start(to) - start(from));
  }

 private:
  std::size_t start(std::size_t index) const noexcept { return wide_ ? wide_starts_[index] : starts_[index]; }

  std::string_view text_;
  // One more than there are lines; the last is the text's size. Texts under 4 GiB, all but
  // a few, keep 32-bit offsets.
  bool wide_ = false;
  std::vector<std::uint32_t> starts_;
  std::vector<std::size_t> wide_starts_;
};

}  // namespace quorvel::comparison::merge
