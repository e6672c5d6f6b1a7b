// Property lists of any bytes, in any of the three forms: reading never fails but with a worded
// error, and what reads holds nothing deeper than 500 levels. The read budget bounds the work
// the binary form's references can cause.

#include <cstdint>
#include <utility>
#include <vector>

#include "formats/property_list/reading.hpp"
#include "driver/fuzz_check.hpp"
#include "base/errors/app_error.hpp"

namespace plist = quorvel::comparison::property_list;
namespace value = quorvel::value;
using Kind = quorvel::errors::AppError::Kind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = quorvel::fuzz::as_text(data, size);
  auto read = plist::read(bytes, "Left");
  if (!read) {
    const Kind kind = read.error().kind();
    FUZZ_CHECK(kind == Kind::InvalidPlist || kind == Kind::ComparisonIncomplete);
    if (kind == Kind::InvalidPlist) FUZZ_CHECK(read.error().text().starts_with("Left plist: "));
    return 0;
  }
  std::vector<std::pair<const value::Node*, std::size_t>> stack{{&read->value.root(), 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    FUZZ_CHECK(depth <= 500);
    for (const value::Node& item : node->items()) stack.emplace_back(&item, depth + 1);
    for (const value::Field& field : node->fields()) stack.emplace_back(&field.value, depth + 1);
  }
  return 0;
}
