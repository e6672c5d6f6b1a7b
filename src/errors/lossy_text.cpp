#include "errors/lossy_text.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "encodings/utf8.hpp"

namespace quorvel::errors {

std::string lossy_path(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = encodings::next_code_point(text, i);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else if (c == 0xFFFD) out.append(encodings::replacement_character);
        else out.append(text, start, i - start);
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvel::errors
