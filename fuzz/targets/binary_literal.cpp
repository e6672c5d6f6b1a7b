// Git binary literals: any bytes written as a literal read back as themselves; any other block
// gives exactly the size it declares, never more than 64 MiB, or nothing.

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "formats/patch/binary/literal.hpp"

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::patch::binary;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::uint8_t mode = quorvel::fuzz::take_byte(input);
  if (mode % 2 == 0) {
    const std::string block = literal(input);
    auto lines = lines_of(block);
    FUZZ_CHECK(lines.size() >= 2 && lines.front().starts_with("literal "));
    const std::string_view size_text = lines.front().substr(8);
    lines.erase(lines.begin());
    // The block ends with its empty line, where readers stop.
    FUZZ_CHECK(!lines.empty() && lines.back().empty());
    lines.pop_back();
    const auto back = read_literal(size_text, lines);
    FUZZ_CHECK(back.has_value() && *back == input);
    return 0;
  }
  auto lines = lines_of(input);
  if (lines.empty()) return 0;
  const std::string_view size_text = lines.front();
  lines.erase(lines.begin());
  const auto read = read_literal(size_text, lines);
  if (!read) return 0;
  FUZZ_CHECK(read->size() <= largest_literal);
  std::string_view digits = size_text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t declared = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), declared);
  FUZZ_CHECK(error == std::errc() && end == digits.data() + digits.size());
  FUZZ_CHECK(read->size() == declared);
  return 0;
}
