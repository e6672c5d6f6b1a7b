// The INI line reader and tree rules on any text: contents and endings rebuild the text, key
// ends and value starts lie within the content, and a text whose lines read builds a tree.

#include <cstdint>
#include <string>

#include "formats/ini/lines.hpp"
#include "formats/ini/tree.hpp"
#include "driver/fuzz_check.hpp"

namespace ini = quorvel::comparison::ini;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzz::as_text(data, size);
  const auto lines = ini::lines(text, "Left");
  const auto parsed = ini::parse(text, "Left");
  const bool has_mark = text.size() > 2 && text.starts_with("\xEF\xBB\xBF");
  if (!has_mark) FUZZ_CHECK(lines.has_value() == parsed.has_value());
  if (!lines) return 0;
  std::string rebuilt;
  for (const ini::Line& line : *lines) {
    rebuilt += line.content;
    rebuilt += line.ending;
    FUZZ_CHECK(line.ending.empty() || line.ending == "\n" || line.ending == "\r\n");
    if (line.kind != ini::Line::Kind::Entry) continue;
    FUZZ_CHECK(line.key_end <= line.content.size() && line.value_start <= line.content.size());
    FUZZ_CHECK(!line.key.empty() && line.key_end >= line.key.size());
    FUZZ_CHECK(line.content.substr(line.key_end - line.key.size(), line.key.size()) == line.key);
    FUZZ_CHECK(!line.has_value || line.key_end <= line.value_start);
  }
  FUZZ_CHECK(rebuilt == text);
  return 0;
}
