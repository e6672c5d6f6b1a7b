/*
 * Recognises a request line by its shape and cuts it into three views without copying. A line that
 * fails a test gives nullopt rather than an error, so a caller can go on to treat it as something
 * else.
 */
#include "formats/http/request_line.hpp"

#include <algorithm>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::http {
namespace {

constexpr std::size_t min_method_length = 3;
constexpr std::size_t max_method_length = 20;

bool is_method(std::string_view word) {
  if (word.size() < min_method_length || word.size() > max_method_length) return false;
  if (word.front() < 'A' || word.front() > 'Z') return false;
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || encodings::is_ascii_digit(c) || c == '-'; });
}

}  // namespace

std::optional<RequestLine> request_line(std::string_view line) {
  // Up to four words are asked for, so that a line with a fourth is told apart from one with
  // exactly three.
  const auto words = encodings::words(line, 4);
  if (words.size() != 3) return std::nullopt;
  if (!is_method(words[0]) || !words[2].starts_with("HTTP/")) return std::nullopt;
  return RequestLine{words[0], words[1], words[2]};
}

}  // namespace quorvel::comparison::http
