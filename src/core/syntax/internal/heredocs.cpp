/*
 * Recognizes the opener of a here-document and finds where its body ends. A caller first reads the
 * opener, which yields the marker, the tab rule and the offset behind it, and later passes marker
 * and tab rule back with the offset where the body starts. Nothing is remembered between the two
 * calls.
 */
#include "core/syntax/internal/heredocs.hpp"

#include "core/syntax/internal/characters.hpp"

namespace quorvel::comparison::syntax::internal {
namespace {

// "_", a letter or an alphabetic character, then "_", ASCII letters and digits, and alphabetic or
// numeric characters. Its length in bytes, 0 when no marker starts there.
std::size_t marker_length(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return 0;
  const encodings::CharacterAt first = encodings::character_at(text, offset);
  const char32_t c = first.code_point;
  if (!(c == '_' || is_ascii_letter(c) || (c >= 0x80 && encodings::is_alphabetic(c)))) return 0;
  const std::size_t end = run_end(text, offset + first.length, [](char32_t d) {
    return d == '_' || is_ascii_letter(d) || is_ascii_digit(d) || (d >= 0x80 && encodings::is_alphanumeric(d));
  });
  return end - offset;
}

}  // namespace

std::optional<HeredocOpener> read_heredoc_opener(std::string_view text, std::size_t offset) {
  // The offset may equal the text's length but not exceed it, since substr throws beyond that.
  if (!text.substr(offset).starts_with("<<")) return std::nullopt;
  // Both neighbours are checked because <<<EOF can be tried at either offset: at 0 the third <
  // rejects it, at 1 the one before does.
  if (offset > 0 && text[offset - 1] == '<') return std::nullopt;
  std::size_t pos = offset + 2;
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  if (at(pos) == '<') return std::nullopt;
  HeredocOpener opener;
  if (at(pos) == '-') {
    opener.strip_tabs = true;
    ++pos;
  } else if (at(pos) == '~') {
    ++pos;
  }
  while (at(pos) == ' ' || at(pos) == '\t') ++pos;
  const char quote = at(pos) == '"' || at(pos) == '\'' ? at(pos) : '\0';
  if (quote != '\0') ++pos;
  const std::size_t length = marker_length(text, pos);
  // A marker can't start with a digit, so the shift in 1 << 2 is not an opener.
  if (length == 0) return std::nullopt;
  opener.marker = std::string(text.substr(pos, length));
  pos += length;
  if (quote != '\0') {
    if (at(pos) != quote) return std::nullopt;
    ++pos;
  }
  opener.end = pos;
  return opener;
}

std::size_t heredoc_body_end(std::string_view text, std::size_t start, std::string_view marker, bool strip_tabs,
                             CarriageReturns dropped) {
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    while (line.ends_with('\r')) {
      line.remove_suffix(1);
      if (dropped == CarriageReturns::One) break;
    }
    // Taken before the tabs are stripped, which shortens the line: for two tabs and EOF at offset
    // 0 it is 5, not 3.
    const std::size_t line_end = start + line.size();
    if (strip_tabs)
      while (line.starts_with('\t')) line.remove_prefix(1);
    if (line == marker) return line_end;
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return text.size();
}

}  // namespace quorvel::comparison::syntax::internal
