// A gitignore text and paths to ask it (parts between NUL bytes: the text, then paths; a path
// ending in "/" is asked as a folder); the first byte chooses letter case. Whatever the text,
// asking never fails, a path and its ancestors answer as is_ignored_with_ancestors says, and the
// rules' scopes answer as the rules do.

#include <cstdint>

#include "formats/gitignore/rules.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorvel::comparison::gitignore::GitignoreRules;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const bool case_insensitive = (quorvel::fuzz::take_byte(input) & 1) != 0;
  const auto parts = quorvel::fuzz::split_at(input, '\0');
  if (parts.empty()) return 0;
  GitignoreRules rules(case_insensitive);
  rules.add_contents("", parts[0]);
  if (parts.size() > 1) rules.add_contents("sub", parts[1]);
  auto scope = rules.scope_with(nullptr, "", parts[0]);
  if (parts.size() > 1) scope = rules.scope_with(scope, "sub", parts[1]);
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::string_view path = parts[i];
    const bool folder = path.ends_with('/');
    if (folder) path.remove_suffix(1);
    const bool own = rules.is_ignored(path, folder);
    const bool inherited = rules.is_ignored_with_ancestors(path, folder);
    FUZZ_CHECK(!own || inherited);
    if (!path.empty()) FUZZ_CHECK(rules.is_ignored(scope.get(), path, folder) == own);
  }
  return 0;
}
