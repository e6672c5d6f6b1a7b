/*
 * Turns ignore and include patterns, as users write them, into one glob set. build_globs
 * normalises a pattern, may add a second glob for folder contents, and has compile_glob check each
 * one first, so that an error quotes the pattern as the user typed it.
 */
#include "engines/folder/globs.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::folder {

namespace {

// Stands for "[\]" while the other backslashes become separators.
constexpr std::string_view placeholder = "\xEE\x80\x80";

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

gitignore::GlobSyntax syntax_of(bool case_insensitive) {
  gitignore::GlobSyntax syntax;
  syntax.case_insensitive = case_insensitive;
  return syntax;
}

}  // namespace

std::expected<void, errors::AppError> compile_glob(bool case_insensitive, std::string_view glob, std::string_view pattern) {
  // Checked before the glob is translated, so too deep nesting is refused with its own message.
  if (gitignore::brace_depth(glob) > gitignore::brace_nesting_limit)
    return std::unexpected(errors::AppError::with_text(
        errors::AppError::Kind::InvalidIgnoreRule,
        fmt::format("The folder pattern “{}” cannot be read: its groups in braces are nested more than {} deep", pattern,
                    gitignore::brace_nesting_limit)));
  auto expression = gitignore::glob_expression(glob, syntax_of(case_insensitive));
  if (!expression)
    return std::unexpected(errors::AppError::with_text(
        errors::AppError::Kind::InvalidIgnoreRule,
        fmt::format("The folder pattern “{}” cannot be read: {}", pattern, expression.error())));
  return {};
}

std::expected<GlobSet, errors::AppError> build_globs(const std::vector<std::string>& patterns, bool case_insensitive) {
  std::vector<std::string> globs;
  std::set<std::string> taken;
  for (const std::string& pattern : patterns) {
    // The order matters: "[\]" is set aside before backslashes become slashes, then returns as an
    // escaped backslash. So a\b becomes a/b, while a[\]c becomes a\\c.
    std::string text = replace_all(pattern, "[\\]", placeholder);
    std::replace(text.begin(), text.end(), '\\', '/');
    text = replace_all(std::move(text), placeholder, "\\\\");
    text = encodings::nfc(text);
    text = std::string(encodings::trim_unicode_white_space(text));
    while (text.ends_with('/')) text.pop_back();
    // Repeats are found after normalising, so "build/" and " build" count as one.
    if (text.empty() || !taken.insert(text).second) continue;
    std::vector<std::string> own{text};
    if (text.find('*') == std::string::npos) own.push_back(fmt::format("**/{}/**", text));
    for (const std::string& glob : own) {
      if (auto checked = compile_glob(case_insensitive, glob, pattern); !checked) return std::unexpected(checked.error());
      globs.push_back(glob);
    }
  }
  auto set = GlobSet::build(globs, syntax_of(case_insensitive));
  if (!set) return std::unexpected(errors::AppError::native(set.error()));
  return std::move(*set);
}

}  // namespace quorvel::comparison::folder
