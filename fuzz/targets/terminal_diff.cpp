// The coloured terminal report of a text comparison, as a terminal shows it by default: any two
// texts, a language and context chosen by the first byte, render without failing; the report is
// valid UTF-8, and with its colour sequences taken out it is the report written without colour,
// which holds no escape byte, so nothing in a text can drive the terminal. Colouring only as far
// as, and only what, the diff shows gives the same report as parsing and styling every line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "face/cli/terminal/internal/diff_colouring.hpp"
#include "face/cli/terminal/text_diff.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/domain/text_options.hpp"
#include "driver/fuzz_check.hpp"
#include "driver/without_colours.hpp"
#include "base/encodings/utf8.hpp"

namespace {

using namespace quorvel;

constexpr std::array<std::string_view, 8> names = {"a.c", "a.py", "a.json", "a.sh", "a.tex", "a.md", "a.yaml", "a.txt"};

// Long texts tell nothing more and only slow the grammars down.
constexpr std::size_t longest_input = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  if (input.size() > longest_input) return 0;
  const std::uint8_t first = fuzz::take_byte(input);
  const auto sides = fuzz::split_at(input, '\0');
  const std::string left = encodings::lossy_utf8(sides[0]);
  const std::string right = sides.size() < 2 ? left : encodings::lossy_utf8(sides[1]);

  domain::TextCompareOptions compare_options;
  compare_options.ignore_whitespace = (first & 0x40) != 0;
  auto rules = comparison::text_rules::TextRules::compile(compare_options, std::nullopt);

  cli::terminal::TerminalDiffOptions options;
  options.left_name = std::string(names[first % names.size()]);
  options.right_name = "b";
  options.context = (first >> 3) & 0x07;
  options.rules = rules ? &*rules : nullptr;
  options.colour = true;
  const std::string coloured = cli::terminal::render_terminal_diff(left, right, options);
  FUZZ_CHECK(coloured == cli::terminal::render_terminal_diff(left, right, options, cli::terminal::Walk::full));
  options.colour = false;
  const std::string plain = cli::terminal::render_terminal_diff(left, right, options);
  FUZZ_CHECK(encodings::is_valid_utf8(coloured));
  FUZZ_CHECK(plain.find('\x1b') == std::string::npos);
  FUZZ_CHECK(fuzz::without_colours(coloured) == plain);
  return 0;
}
