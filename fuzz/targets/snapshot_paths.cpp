// The snapshot's path rule against a plain reading of it, and its times: every text entry_time
// accepts writes back with nine fraction digits and reads to the same nanoseconds.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/value/rfc3339.hpp"
#include "driver/fuzz_check.hpp"
#include "formats/snapshot/reading.hpp"

namespace {

// The rule as written: every condition checked on its own.
bool plainly_safe(std::string_view path) {
  if (path.empty() || path.size() > 4096 || path.find('\0') != std::string_view::npos) return false;
  if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')) return false;
  std::size_t components = 1;
  std::string component;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (component.empty() || component == "." || component == "..") return false;
      component.clear();
      ++components;
    } else {
      component += c;
    }
  }
  return components <= 256 && !component.empty() && component != "." && component != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::folder::snapshot;
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  FUZZ_CHECK(safe_relative_path(input) == plainly_safe(input));
  const auto nanoseconds = entry_time(input);
  if (!nanoseconds) return 0;
  FUZZ_CHECK(!nanoseconds->empty() && (nanoseconds->size() == 1 || nanoseconds->front() != '0'));
  const std::uint64_t count = std::stoull(*nanoseconds);
  const std::string written = quorvel::value::rfc3339_nanoseconds_text(count);
  FUZZ_CHECK(written.size() == 30 && written[19] == '.' && written.back() == 'Z');
  FUZZ_CHECK(entry_time(written) == nanoseconds);
  return 0;
}
