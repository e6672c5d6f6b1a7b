/*
 * Derives a display name for the content of a lone compressed file by cutting a known suffix from
 * the last path component.
 */
#include "formats/archive/single_entry_name.hpp"

#include <string_view>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::comparison::archive {

using namespace std::string_view_literals;

std::string single_entry_name(const std::filesystem::path& path) {
  constexpr std::string_view fallback = "compressed-content";
  const auto name = file_io::last_component(path);
  if (!name || name->empty() || !encodings::is_valid_utf8(*name)) return std::string(fallback);
  const std::string lower = encodings::ascii_lower(*name);
  // The match is made on the lowered copy and the cut on the original, so the kept part retains
  // its letter case.
  for (std::string_view suffix : {".zstd"sv, ".bz2"sv, ".zst"sv, ".xz"sv, ".gz"sv})
    if (lower.ends_with(suffix)) return name->substr(0, name->size() - suffix.size());
  return std::string(fallback);
}

}  // namespace quorvel::comparison::archive
