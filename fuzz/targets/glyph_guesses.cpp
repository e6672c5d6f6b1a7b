// Text with random glyph-guess markers and page offsets settled against random evidence: the
// offsets stay non-decreasing, inside the text and on character boundaries, and no closed marker
// is left in UTF-8 text. The input is "evidence \x01 text \x01 offset bytes".

#include <cstdint>

#include "formats/prose/glyph_guesses.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  auto parts = fuzz::split_at(fuzz::as_text(data, size), '\x01');
  if (parts.size() < 3) return 0;
  // Short letters stand for the marks so the fuzzer finds markers easily.
  auto expand = [](std::string_view in) {
    std::string out;
    for (char c : in) out += c == '<' ? std::string("\uFDD0") : c == '>' ? std::string("\uFDD1") : std::string(1, c);
    return out;
  };
  std::string evidence = expand(parts[0]);
  std::string text = expand(parts[1]);
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  for (unsigned char c : parts[2]) {
    at += c % 16;
    offsets.push_back(offsets.empty() ? 0 : std::min(at, text.size()));
  }
  // Offsets that split a character in the input may stay split; only whole ones must stay whole.
  bool valid = encodings::is_valid_utf8(text);
  for (std::size_t offset : offsets)
    valid = valid && encodings::is_valid_utf8(std::string_view(text).substr(0, offset));
  auto settled = comparison::document::prose::resolve_glyph_guesses(
      text, offsets, parts[0].empty() ? std::nullopt : std::optional<std::string_view>(evidence));
  FUZZ_CHECK(settled.page_offsets.size() == offsets.size());
  for (std::size_t i = 0; i < settled.page_offsets.size(); ++i) {
    FUZZ_CHECK(settled.page_offsets[i] <= settled.text.size());
    FUZZ_CHECK(i == 0 || settled.page_offsets[i] >= settled.page_offsets[i - 1]);
    if (valid) FUZZ_CHECK(encodings::is_valid_utf8(std::string_view(settled.text).substr(0, settled.page_offsets[i])));
  }
  // A closed marker never survives on its page, unless a guess itself held an opening mark. Text
  // that is not UTF-8 is left out: a guess ending in a stray lead byte can join the bytes after its
  // marker into a new mark, and extracted text is always UTF-8.
  bool nested = !encodings::is_valid_utf8(text);
  for (std::size_t open = text.find("\uFDD0"); open != std::string::npos && !nested; open = text.find("\uFDD0", open + 1)) {
    std::size_t close = text.find("\uFDD1", open);
    std::size_t next = text.find("\uFDD0", open + 1);
    nested = close != std::string::npos && next < close;
  }
  if (!nested) {
    for (std::size_t i = 0; i < settled.page_offsets.size() || i == 0; ++i) {
      std::size_t begin = settled.page_offsets.empty() ? 0 : settled.page_offsets[i];
      std::size_t end = i + 1 < settled.page_offsets.size() ? settled.page_offsets[i + 1] : settled.text.size();
      std::string_view page = std::string_view(settled.text).substr(begin, end - begin);
      std::size_t open = page.find("\uFDD0");
      if (open != std::string_view::npos) FUZZ_CHECK(page.find("\uFDD1", open) == std::string_view::npos);
    }
  }
  return 0;
}
