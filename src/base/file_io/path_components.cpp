/*
 * Compares paths and picks out their last name by component instead of by character. Each function
 * first lists the components without the empty and "." ones, so doubled or trailing slashes make
 * no difference. Only the text of the path counts: the disk is not consulted, and ".." stays in
 * the list as written.
 */
#include "base/file_io/path_components.hpp"

#include <vector>

namespace quorvel::file_io {

namespace {

// The components as a path iterates them, without the empty and "." ones.
std::vector<std::string> components_of(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& element : path) {
    const std::string& text = element.native();
    if (text.empty() || text == ".") continue;
    parts.push_back(text);
  }
  return parts;
}

}  // namespace

std::optional<std::string> last_component(const std::filesystem::path& path) {
  auto parts = components_of(path);
  if (parts.empty() || parts.back() == ".." || parts.back() == "/") return std::nullopt;
  return std::move(parts.back());
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components_of(a) == components_of(b);
}

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  const auto whole = components_of(path);
  const auto head = components_of(prefix);
  // The size test comes first because std::equal reads as many elements of whole as head has.
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

}  // namespace quorvel::file_io
