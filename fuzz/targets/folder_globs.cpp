// Folder patterns as users write them and paths to match (parts between NUL bytes: patterns,
// then after an empty part the paths); the first byte chooses letter case. A pattern list builds
// a set or fails with a sentence that quotes a pattern; a set answers for any path; the path
// search of a listing compiles or matches nothing, in each mode.

#include <cstdint>

#include "engines/folder/globs.hpp"
#include "engines/folder/listing.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace folder = quorvel::comparison::folder;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const bool case_insensitive = (quorvel::fuzz::take_byte(input) & 1) != 0;
  const auto parts = quorvel::fuzz::split_at(input, '\0');
  std::vector<std::string> patterns;
  std::size_t i = 0;
  for (; i < parts.size() && !parts[i].empty(); ++i) patterns.emplace_back(parts[i]);
  const auto set = folder::build_globs(patterns, case_insensitive);
  if (!set) {
    FUZZ_CHECK(set.error().text().starts_with("The folder pattern “") || set.error().kind() ==
               quorvel::errors::AppError::Kind::NativeTaskFailed);
    return 0;
  }
  for (; i < parts.size(); ++i) {
    (void)set->matches(parts[i]);
    for (const char* mode : {"glob", "regex", "text"}) {
      if (!patterns.empty()) (void)folder::PathSearch::from(patterns.front(), mode).matches(parts[i]);
    }
  }
  return 0;
}
