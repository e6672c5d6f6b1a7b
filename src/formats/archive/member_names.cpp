/*
 * Brings member names into one form, so that stored and requested names can be compared as
 * strings. validated_name_split does the checks and the splitting, and requested_member adds the
 * rule that a request must name something. Stored names that were absolute are remembered per
 * thread in ABSOLUTE_NAMES.
 */
#include "formats/archive/member_names.hpp"

#include <vector>

#include "formats/archive/plain_reason.hpp"
#include "base/encodings/ascii.hpp"

namespace quorvel::comparison::archive {

thread_local std::map<std::string, std::string> ABSOLUTE_NAMES;

namespace {

bool is_separator(char c, bool backslash_separates) { return c == '/' || (backslash_separates && c == '\\'); }

// Both slashes and drive prefixes count whatever the separator setting; "C:" without a slash after
// it does not.
bool is_absolute(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  return name.size() >= 3 && encodings::is_ascii_letter(static_cast<unsigned char>(name[0])) && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
}

}  // namespace

std::expected<std::string, errors::AppError> validated_name_split(std::string_view name, bool backslash_separates) {
  if (name.empty() || name.size() > max_name_bytes || name.find('\0') != std::string_view::npos)
    return std::unexpected(archive_error("it holds an entry whose name is empty, too long, or holds a NUL character"));
  std::string normalised;
  normalised.reserve(name.size());
  std::size_t components = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the final component is closed too: "a/b" closes
  // "a" at 1 and "b" at 3.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i], backslash_separates)) continue;
    const std::string_view component = name.substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == ".") continue;
    if (++components > max_name_components)
      return std::unexpected(archive_error("The archive contains an entry nested more deeply than is supported"));
    if (!normalised.empty()) normalised += '/';
    normalised += component;
  }
  // Tests the name as stored, since normalising has dropped the leading slash. A later relative
  // name with the same normalised form clears the record, so the latest one decides.
  if (is_absolute(name))
    ABSOLUTE_NAMES.insert_or_assign(normalised, std::string(name));
  else if (!ABSOLUTE_NAMES.empty())
    ABSOLUTE_NAMES.erase(normalised);
  return normalised;
}

std::expected<std::string, errors::AppError> requested_member(std::string_view name) {
  auto normalised = validated_name_split(name, false);
  if (!normalised) return normalised;
  if (normalised->empty()) return std::unexpected(entry_not_found("/"));
  return normalised;
}

errors::AppError entry_not_found(std::string_view name) {
  return errors::AppError::native("Archive entry " + std::string(name) + " was not found");
}

}  // namespace quorvel::comparison::archive
