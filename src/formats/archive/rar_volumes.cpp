/*
 * Finds the files that belong to the same RAR set as a given path and returns them in volume
 * order. It reads the folder and compares names without regard to ASCII case, first by the
 * ".partN.rar" scheme and then by the older one of ".rar", ".r00" and so on. The first scheme that
 * finds a file decides; if neither does, the path stands alone. Only names are examined here, so
 * whether the files really form one set shows when they are opened.
 */
#include "formats/archive/rar_volumes.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::archive {
namespace {

// Matching uses the lowered text, while paths are built from the name exactly as the folder gave
// it; the lowered one might not exist on disk.
struct Listed {
  std::string lower;
  std::string name;
};

// Changes ASCII letters only and keeps the length, so the result does not depend on the locale and
// positions in it also hold for the input.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Invalid bytes become U+FFFD, so such names never match a prefix of valid text by accident.
std::string lossy(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    // Each round copies the valid start and replaces one bad byte, so the input shrinks every time
    // and the loop ends.
    const std::size_t valid = encodings::valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (!bytes.empty()) {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(1);
    }
  }
  return out;
}

std::expected<std::vector<Listed>, errors::AppError> list_folder(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::unexpected(errors::AppError::io(errors::IoError::from_errno(errno)));
  std::vector<Listed> listed;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it has
    // to be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errors::AppError::io(errors::IoError::from_errno(errno)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listed.push_back({lower_ascii(lossy(name)), std::string(name)});
  }
  return listed;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One or more digits, optionally after one "+", below 2^64.
std::optional<std::uint64_t> part_number(std::string_view text) {
  // from_chars does not accept a plus sign, so it is removed first. Leading zeros are fine: "01"
  // and "1" both give 1.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Too many digits for 64 bits end here as no number, so the file is left out of the set instead
  // of getting a wrapped position.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Places the suffixes in one sequence: "rar" is 0, "r00" is 1, "r99" is 100, "s00" is 101 and
// "s99" is 200.
std::optional<std::uint64_t> old_style_number(std::string_view suffix) {
  if (suffix == "rar") return 0;
  if (suffix.size() != 3 || !is_digit(suffix[1]) || !is_digit(suffix[2])) return std::nullopt;
  const std::uint64_t dd = static_cast<std::uint64_t>((suffix[1] - '0') * 10 + (suffix[2] - '0'));
  if (suffix[0] == 'r') return 1 + dd;
  if (suffix[0] == 's') return 101 + dd;
  return std::nullopt;
}

bool old_style_name(std::string_view lower) {
  if (lower.ends_with(".rar")) return true;
  const std::size_t dot = lower.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view suffix = lower.substr(dot + 1);
  return suffix.size() == 3 && (suffix[0] == 'r' || suffix[0] == 's') && is_digit(suffix[1]) && is_digit(suffix[2]);
}

std::vector<std::filesystem::path> in_order(std::vector<std::pair<std::uint64_t, std::string>> found,
                                            const std::filesystem::path& folder) {
  // Sorting by number, not by text, puts part 10 after part 2. Files with equal numbers, such as
  // "part1" and "part01", stay in the order the folder listed them.
  std::ranges::stable_sort(found, {}, &std::pair<std::uint64_t, std::string>::first);
  std::vector<std::filesystem::path> paths;
  for (const auto& [number, name] : found) paths.push_back(folder / name);
  return paths;
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, errors::AppError> rar_volume_paths(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !encodings::is_valid_utf8(name))
    return std::unexpected(errors::AppError::native("The RAR volume name is not valid Unicode"));
  std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent, and an empty path cannot be opened as a folder.
  if (folder.empty()) folder = ".";
  const std::string lower = lower_ascii(name);

  // The folder is read at most once successfully, and only when a scheme needs it; both schemes
  // then share the listing.
  std::optional<std::vector<Listed>> listed;
  const auto listing = [&]() -> std::expected<const std::vector<Listed>*, errors::AppError> {
    if (!listed) {
      auto entries = list_folder(folder);
      if (!entries) return std::unexpected(entries.error());
      listed = std::move(*entries);
    }
    return &*listed;
  };

  if (const std::size_t at = lower.rfind(".part"); at != std::string::npos) {
    // Keeps ".part" itself: for "a.part2.rar" the prefix is "a.part", and the digits between it
    // and ".rar" are the number.
    const std::string prefix = lower.substr(0, at + 5);
    auto entries = listing();
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const Listed& entry : **entries) {
      // The length check comes first so that prefix and ".rar" cannot overlap, which would make
      // the length computed below wrap around.
      if (entry.lower.size() < prefix.size() + 4 || !entry.lower.starts_with(prefix) || !entry.lower.ends_with(".rar")) continue;
      const std::string_view middle = std::string_view(entry.lower).substr(prefix.size(), entry.lower.size() - prefix.size() - 4);
      if (auto number = part_number(middle)) found.emplace_back(*number, entry.name);
    }
    // Finding nothing is not an error: for "a.partial.rar" the middle part "ial" is no number, and
    // the older scheme gets its turn.
    if (!found.empty()) return in_order(std::move(found), folder);
  }

  if (old_style_name(lower)) {
    // Every suffix accepted by old_style_name is a dot and three characters, so cutting four
    // always leaves the base: "set.r00" becomes "set.".
    const std::string base = lower.substr(0, lower.size() - 4) + ".";
    auto entries = listing();
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const Listed& entry : **entries) {
      // The exact length keeps out longer names with the same start, such as "set.old.rar" for the
      // base "set.".
      if (entry.lower.size() != base.size() + 3 || !entry.lower.starts_with(base)) continue;
      if (auto number = old_style_number(std::string_view(entry.lower).substr(base.size()))) found.emplace_back(*number, entry.name);
    }
    if (!found.empty()) return in_order(std::move(found), folder);
  }
  return std::vector<std::filesystem::path>{path};
}

}  // namespace quorvel::comparison::archive
