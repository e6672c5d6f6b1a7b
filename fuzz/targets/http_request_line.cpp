// The HTTP request line: a line that reads gives three words of the line with the method and
// version rules kept.

#include <cstdint>

#include "formats/http/request_line.hpp"
#include "driver/fuzz_check.hpp"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = quorvel::fuzz::as_text(data, size);
  const auto request = quorvel::comparison::http::request_line(line);
  if (!request) return 0;
  FUZZ_CHECK(inside(request->method, line) && inside(request->target, line) && inside(request->version, line));
  FUZZ_CHECK(request->method.size() >= 3 && request->method.size() <= 20);
  FUZZ_CHECK(request->method.front() >= 'A' && request->method.front() <= 'Z');
  FUZZ_CHECK(request->version.starts_with("HTTP/"));
  FUZZ_CHECK(!request->target.empty());
  FUZZ_CHECK(request->method.data() < request->target.data() && request->target.data() < request->version.data());
  return 0;
}
