#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::gitignore {

// How a glob text reads. The defaults are those of folder patterns: "*" crosses "/", a
// backslash escapes, braces hold alternates, an unclosed "[" is an error.
struct GlobSyntax {
  bool case_insensitive = false;
  // "*", "?" and classes never match "/" (gitignore lines).
  bool literal_separator = false;
  // "{a,b}" is plain text (gitignore lines).
  bool literal_braces = false;
  // An unclosed "[" is plain text instead of an error (gitignore lines).
  bool lenient_brackets = false;
  // "**" next to other text in a component reads as "*" instead of an error (gitignore lines).
  bool lenient_double_star = false;
};

// Alternates nest at most this deep.
inline constexpr std::size_t brace_nesting_limit = 32;

// The regular expression (RE2 syntax, whole-text match) of a glob, or the reason it cannot be
// read, worded as users see it.
std::expected<std::string, std::string> glob_expression(std::string_view glob, const GlobSyntax& syntax);

// The deepest brace nesting outside bracket classes.
std::size_t brace_depth(std::string_view glob);

// Globs compiled into one matcher: which of them match a whole text. Safe to share between
// threads once built.
class GlobSet {
 public:
  GlobSet();
  ~GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;

  // Compiles the globs; a glob that does not read fails with its reason ("error parsing glob
  // '{}': {}"), a set too large for the matcher's memory with the matcher's own words.
  static std::expected<GlobSet, std::string> build(const std::vector<std::string>& globs, const GlobSyntax& syntax);

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  bool matches(std::string_view text) const;
  // The indices of the globs that match, ascending.
  std::vector<int> matching(std::string_view text) const;

  struct Compiled;

 private:
  std::unique_ptr<Compiled> compiled_;
  std::size_t count_ = 0;
};

}  // namespace quorvel::comparison::gitignore
