// The terminal's syntax colouring on any text, with a grammar the first byte chooses: every
// shown line gets its text, and with the colour sequences taken out that text is the line made
// safe for the terminal, whatever the grammar made of it. The fast search of the grammar engine
// must find the same tokens as every pattern's own search, and the walk that stops after the last
// shown line, styling only shown lines, must show what the full walk shows, for a set of shown
// lines the last byte chooses. So must the lines parsed in pieces at once, and a pair of sides
// (the text and the text with its first line left out) where the second takes over the first's
// parse of the lines they share.

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/highlight.hpp"
#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "engines/text/lines.hpp"
#include "driver/fuzz_check.hpp"
#include "driver/without_colours.hpp"

namespace {

using namespace quorvel;

constexpr std::array<std::string_view, 12> left_names = {
    "a.c", "a.cpp", "a.json", "a.py", "a.md", "a.html", "a.sh", "a.rs", "a.yaml", "a.js", "a.xml", "a.txt",
};

// Long texts tell nothing more and only slow the regular expressions down.
constexpr std::size_t longest_input = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (text.size() > longest_input) return 0;
  const auto& grammar = cli::terminal::choose_grammar(left_names[fuzz::take_byte(text) % left_names.size()], "", false);
  const auto lines = comparison::text::split_lines(text);
  std::vector<std::size_t> shown(lines.size());
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = i;
  const auto map = cli::terminal::highlight_document(lines, grammar, true, shown);
  FUZZ_CHECK(map.size() == lines.size());
  std::vector<std::string_view> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  const std::string differing = cli::terminal::compare_searches(texts, grammar);
  if (!differing.empty()) {
    std::fprintf(stderr, "%s\n", differing.c_str());
    FUZZ_CHECK(differing.empty());
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    FUZZ_CHECK(fuzz::without_colours(map.at(i)) == cli::terminal::sanitize_terminal(lines[i].text));
  // Every line from the (pick & 7)th on in a stride of (pick >> 3) % 8 + 1, and at most as many
  // as the top bits say: some lines hidden before, between and after the shown ones.
  const std::uint8_t pick = text.empty() ? 0 : static_cast<std::uint8_t>(text.back());
  std::vector<std::size_t> some;
  const std::size_t stride = (pick >> 3) % 8 + 1;
  const std::size_t most = (pick >> 6) + 1;
  for (std::size_t i = pick & 7; i < lines.size() && some.size() < most; i += stride) some.push_back(i);
  const auto* program = grammar.program();
  const auto& theme = cli::terminal::terminal_theme();
  const auto walked = cli::terminal::highlight_lines(texts, program, theme, some, cli::terminal::Walk::shown);
  FUZZ_CHECK(walked == cli::terminal::highlight_lines(texts, program, theme, some, cli::terminal::Walk::full));
  FUZZ_CHECK(walked.size() == some.size());
  if (program == nullptr) return 0;
  const std::size_t pieces = pick % 5 + 2;
  FUZZ_CHECK(walked == cli::terminal::highlight_lines(texts, program, theme, some, cli::terminal::Walk::shown, pieces));
  if (texts.size() < 2) return 0;
  const std::span<const std::string_view> rest = std::span<const std::string_view>(texts).subspan(1);
  std::vector<std::size_t> rest_shown;
  for (std::size_t line : some)
    if (line > 0) rest_shown.push_back(line - 1);
  if (rest_shown.empty()) return 0;
  const cli::terminal::SameLines same[] = {{1, 0, rest.size()}};
  auto [left, right] = cli::terminal::highlight_pair(texts, rest, same, *program, theme, some, rest_shown, pieces);
  FUZZ_CHECK(left == walked);
  FUZZ_CHECK(right == cli::terminal::highlight_lines(rest, program, theme, rest_shown, cli::terminal::Walk::shown, 1));
  return 0;
}
