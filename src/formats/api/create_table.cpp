/*
 * Recognises the opening words of a CREATE TABLE statement by reading letter runs one after
 * another, without regard to case. One position is passed through all reads, so after TABLE it is
 * already the answer.
 */
#include "formats/api/create_table.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::api {
namespace {

constexpr std::array<std::string_view, 10> table_modifiers = {
    "or", "replace", "temp", "temporary", "local", "global", "unlogged", "external", "transient", "virtual"};
// Three modifiers and TABLE itself; with four modifiers the loop ends before TABLE is read.
constexpr int words_after_create = 4;

// Skips white space, then takes the run of ASCII letters (possibly empty), lower-cased.
std::string next_word(std::string_view text, std::size_t& pos) {
  pos += encodings::leading_space(text.substr(pos));
  std::string word;
  while (pos < text.size() && encodings::is_ascii_letter(text[pos])) {
    // Setting this bit lower-cases an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
    word.push_back(static_cast<char>(text[pos] | 0x20));
    ++pos;
  }
  return word;
}

}  // namespace

std::optional<std::size_t> create_table_at(std::string_view text) {
  constexpr std::string_view byte_order_mark = encodings::utf8_byte_order_mark;
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  std::size_t pos = 0;
  if (next_word(text, pos) != "create") return std::nullopt;
  for (int i = 0; i < words_after_create; ++i) {
    const std::string word = next_word(text, pos);
    if (word == "table") return pos;
    // An empty word, from the end of the text or a character such as "_", is no modifier and ends
    // the search here too.
    if (std::find(table_modifiers.begin(), table_modifiers.end(), word) == table_modifiers.end()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quorvel::comparison::api
