#include "encodings/white_space.hpp"

#include "encodings/utf8.hpp"

namespace quorvel::encodings {

bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space_start(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = utf8_step(text, begin);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  return text.substr(begin);
}

std::string_view trim_unicode_white_space_end(std::string_view text) noexcept {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = utf8_step(text, i);
    i += step.length;
    if (!step.valid || !is_unicode_white_space(step.code_point)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(text));
}

}  // namespace quorvel::encodings
