#include "engines/merge/lines.hpp"

#include <cstring>

#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::merge {

std::string_view LineCursor::next() noexcept {
  const char* const begin = text_.data();
  const std::size_t size = text_.size();
  // Line feeds are found fast and remembered; carriage returns are looked for only before the
  // next one, so a text of lone carriage returns is never searched again per line.
  if (!feed_known_ || feed_ < pos_) {
    const void* feed = std::memchr(begin + pos_, '\n', size - pos_);
    feed_ = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) : size;
    feed_known_ = true;
  }
  const std::size_t start = pos_;
  const void* ret = std::memchr(begin + pos_, '\r', feed_ - pos_);
  if (ret == nullptr) {
    pos_ = feed_ < size ? feed_ + 1 : size;
  } else {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(ret) - begin);
    pos_ = at + 1 < size && begin[at + 1] == '\n' ? at + 2 : at + 1;
  }
  return text_.substr(start, pos_ - start);
}

std::size_t line_end(std::string_view text, std::size_t start) noexcept {
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\n') return i + 1;
    if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
  }
  return text.size();
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (LineCursor cursor(text); !cursor.done();) out.push_back(cursor.next());
  return out;
}

bool ends_with_line_break(std::string_view text) noexcept {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

std::string_view without_line_break(std::string_view line) noexcept {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

SplitText::SplitText(std::string_view text) : text_(text), wide_(text.size() > UINT32_MAX) {
  // Lines of some forty bytes are common; the guess saves most of the growing, and a large table,
  // written once and read throughout, lies on huge pages.
  const std::size_t guess = text.size() / 32 + 2;
  if (wide_) {
    file_io::reserve_on_huge_pages(wide_starts_, guess);
    for (LineCursor cursor(text); !cursor.done(); cursor.next()) wide_starts_.push_back(cursor.position());
    wide_starts_.push_back(text.size());
    return;
  }
  file_io::reserve_on_huge_pages(starts_, guess);
  for (LineCursor cursor(text); !cursor.done(); cursor.next())
    starts_.push_back(static_cast<std::uint32_t>(cursor.position()));
  starts_.push_back(static_cast<std::uint32_t>(text.size()));
}

}  // namespace quorvel::comparison::merge
