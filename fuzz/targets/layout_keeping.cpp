// Layout keeping on three texts between NUL bytes (the first byte picks the format):
// `keep_layout(A, A, C)` is C and `keep_layout(A, B, B)` is A; `keep_layout(A, B, C)` and
// `with_own_comments` never fail, and a text compared with itself as the reference keeps every
// line.

#include <cstdint>

#include "driver/fuzz_check.hpp"
#include "engines/data_merge/layout/layout.hpp"

using namespace quorvel;
namespace layout = comparison::data_merge::layout;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<comparison::data::DataFormat::Kind>(data[0] % 5);
  const auto parts = fuzz::split_at(fuzz::as_text(data + 1, size - 1), '\0');
  if (parts.size() < 3) return 0;
  const std::string_view a = parts[0], b = parts[1], c = parts[2];
  FUZZ_CHECK(layout::keep_layout(format, a, a, c) == std::string(c));
  FUZZ_CHECK(layout::keep_layout(format, a, b, b) == std::string(a));
  (void)layout::keep_layout(format, a, b, c);
  FUZZ_CHECK(layout::with_own_comments(format, a, a, c) == a);
  (void)layout::with_own_comments(format, a, b, c);
  for (std::string_view line : {a, b, c}) {
    const std::string_view body = line.substr(0, line.size() - layout::ending(line).size());
    if (const auto start = layout::comment_start(format, body)) FUZZ_CHECK(*start < body.size());
    FUZZ_CHECK(layout::content_of(format, line).size() <= line.size());
  }
  return 0;
}
