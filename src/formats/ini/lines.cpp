#include "formats/ini/lines.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::ini {

namespace {

constexpr std::string_view unclosed_header = "the section header on line {} does not end with ]";
constexpr std::string_view value_without_key = "line {} has a value but no key";
// Files whose lines end in a carriage return alone read as one long line; the other two sentences
// would point at the wrong fault.
constexpr std::string_view lone_carriage_return =
    "line {} holds a carriage return without a line feed; INI lines end with a line feed or a carriage return and "
    "a line feed";

bool blank(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) noexcept {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

errors::AppError invalid(std::string_view label, std::string_view content, std::string_view message,
                         std::size_t line) {
  if (content.find('\r') != std::string_view::npos) message = lone_carriage_return;
  return errors::AppError::with_text(errors::AppError::Kind::InvalidIni,
                                     fmt::format("{} INI: {}", label, fmt::format(fmt::runtime(message), line)));
}

// A section header's name, or none when the line does not close it.
std::optional<std::string_view> section_name(std::string_view trimmed_content) {
  const std::size_t close = trimmed_content.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  const std::string_view after = trimmed(trimmed_content.substr(close + 1));
  if (!after.empty() && after.front() != ';' && after.front() != '#') return std::nullopt;
  return trimmed(trimmed_content.substr(1, close - 1));
}

// A line that begins "[" is an entry when the text before its first separator is exactly "[]":
// such a key is an ordinary key, not a header.
bool bracket_key(std::string_view content) {
  const std::size_t separator = content.find_first_of(":=");
  return separator != std::string_view::npos && trimmed(content.substr(0, separator)) == "[]";
}

}  // namespace

std::expected<std::vector<Line>, errors::AppError> lines(std::string_view text, std::string_view label) {
  std::vector<Line> out;
  // One line per line feed and one after the last: the list never moves while it fills.
  file_io::reserve_on_huge_pages(out, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view piece = text.substr(start, end - start);
    start = end;
    Line line;
    std::size_t ending = piece.ends_with("\r\n") ? 2 : piece.ends_with('\n') ? 1 : 0;
    line.content = piece.substr(0, piece.size() - ending);
    line.ending = piece.substr(piece.size() - ending);
    const std::size_t number = out.size() + 1;
    const std::string_view content = trimmed(line.content);
    if (content.empty() || content.front() == '#' || content.front() == ';') {
      out.push_back(line);
      continue;
    }
    if (content.front() == '[' && !bracket_key(line.content)) {
      const auto name = section_name(content);
      if (!name) return std::unexpected(invalid(label, line.content, unclosed_header, number));
      line.kind = Line::Kind::Section;
      line.text = *name;
      out.push_back(line);
      continue;
    }
    line.kind = Line::Kind::Entry;
    const std::size_t separator = line.content.find_first_of(":=");
    if (separator == std::string_view::npos) {
      line.key = content;
      line.value_start = line.content.size();
    } else {
      line.key = trimmed(line.content.substr(0, separator));
      if (line.key.empty()) return std::unexpected(invalid(label, line.content, value_without_key, number));
      std::size_t value_start = separator + 1;
      while (value_start < line.content.size() && blank(line.content[value_start])) ++value_start;
      line.value_start = value_start;
      line.text = trimmed(line.content.substr(value_start));
      line.has_value = true;
    }
    line.key_end = line.content.find(line.key) + line.key.size();
    out.push_back(line);
  }
  return out;
}

}  // namespace quorvel::comparison::ini
