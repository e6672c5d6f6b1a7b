/*
 * Walks the pseudo-attributes of a leading XML declaration until one is named encoding, and
 * returns its value as a view into the caller's text, which must outlive the result. Nothing is
 * copied or decoded, and malformed syntax met before that point gives none.
 */
#include "formats/xml/declaration.hpp"

namespace quorvel::comparison::xml {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view space = " \t\r\n";

bool is_space(char c) noexcept { return space.find(c) != std::string_view::npos; }

std::string_view skip_space(std::string_view s) noexcept {
  const std::size_t at = s.find_first_not_of(space);
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

}  // namespace

std::optional<std::string_view> declared_encoding(std::string_view text) noexcept {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  // The size test guards text[5]; requiring whitespace there keeps out longer targets such as
  // xml-stylesheet.
  if (!text.starts_with("<?xml") || text.size() < 6 || !is_space(text[5])) return std::nullopt;
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(5, end - 5);
  // Pseudo-attributes: name, "=", a quoted value; the declaration has no other syntax.
  while (true) {
    rest = skip_space(rest);
    const std::size_t equals = rest.find('=');
    if (rest.empty() || equals == std::string_view::npos) return std::nullopt;
    std::string_view name = rest.substr(0, equals);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    rest = skip_space(rest.substr(equals + 1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
    // Only the kind of quote that opened the value closes it, so the other kind may stand inside.
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = rest.substr(1, close - 1);
    if (name == "encoding") return value;
    // Each pass drops one whole pair, so the loop ends.
    rest = rest.substr(close + 1);
  }
}

}  // namespace quorvel::comparison::xml
