/*
 * Turns the paths a patch names into paths below the target folder, or into a sentence saying why
 * one is refused. A section's sides are chosen and stripped first, then checked as text for parent
 * and .git pieces, and last checked on disk for where links lead. The folder's real path is
 * resolved once, in target_folder, and later checks compare against it. Strip detection uses the
 * same stripping and text check, and counts what each strip finds on disk.
 */
#include "engines/patch/paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "engines/patch/internal/disk.hpp"

namespace quorvel::patch {

namespace {

using parse::FileOperation;
using parse::FilePatch;
using internal::exists_without_following;
using internal::is_file;
using internal::is_folder;
using internal::through_link_sentence;

constexpr auto outside_folder_sentence = "The path {} is outside the target folder or inside a .git folder; it is not changed";

bool is_git_folder_name(std::string_view piece) {
  // Setting bit 0x20 folds an ASCII capital to its small letter ('G' 0x47 to 'g' 0x67). The size
  // test lets .github through.
  return piece.size() == 4 && piece[0] == '.' && (piece[1] | 0x20) == 'g' && (piece[2] | 0x20) == 'i' &&
         (piece[3] | 0x20) == 't';
}

// Visits the pieces in order; the visitor can't stop the walk, so callers keep their own flag or
// count. "/x/" yields just x.
template <typename Visit>
void for_each_piece(std::string_view path, Visit visit) {
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    if (!piece.empty() && piece != ".") visit(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> stripped_by(const std::optional<std::string>& path, std::uint64_t count) {
  if (!path) return std::nullopt;
  return strip_path(*path, count);
}

std::string path_refusal(const char* sentence, std::string_view path) { return fmt::format(fmt::runtime(sentence), path); }

}  // namespace

std::optional<std::filesystem::path> real_path_on_disk(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
  // It fails for a path that doesn't exist.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

std::optional<std::string> strip_path(std::string_view path, std::uint64_t count) {
  std::string out;
  std::uint64_t seen = 0;
  for_each_piece(path, [&](std::string_view piece) {
    if (seen++ < count) return;
    if (!out.empty()) out += '/';
    out += piece;
  });
  // Exactly count pieces leave nothing: "a/b" at 2 has seen 2 and gives none.
  if (seen <= count) return std::nullopt;
  return out;
}

std::pair<std::optional<std::string>, std::optional<std::string>> stripped_paths(const FilePatch& section,
                                                                                 std::uint64_t strip) {
  // Strip 0 stays 0 here, as subtracting would wrap to a huge count.
  const std::uint64_t header_strip = strip == 0 ? 0 : strip - 1;
  std::optional<std::string> old_path = stripped_by(section.from_path, header_strip);
  // The header path steps in when the rename or copy line is absent or too short for the strip.
  if (!old_path) old_path = stripped_by(section.old_path, strip);
  std::optional<std::string> new_path = stripped_by(section.to_path, header_strip);
  if (!new_path) new_path = stripped_by(section.new_path, strip);
  switch (section.operation) {
    case FileOperation::modify: {
      // Both sides get one path, the new one if there is one, so a modification never turns into a
      // move.
      std::optional<std::string> one = new_path ? new_path : old_path;
      return {one, one};
    }
    case FileOperation::add: return {std::nullopt, new_path};
    case FileOperation::delete_: return {old_path, std::nullopt};
    case FileOperation::rename:
    case FileOperation::copy: break;
  }
  return {old_path, new_path};
}

std::optional<std::filesystem::path> safe_relative(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path out;
  bool refused = false;
  for_each_piece(path, [&](std::string_view piece) {
    if (piece == ".." || is_git_folder_name(piece)) refused = true;
    // Pieces hold no slash, so appending can't replace what is already in out, as an absolute path
    // would.
    out /= std::filesystem::path(piece);
  });
  if (refused || out.empty()) return std::nullopt;
  return out;
}

TargetFolder target_folder(const std::filesystem::path& path, RealPath real_path) {
  if (!real_path) real_path = real_path_on_disk;
  TargetFolder folder{path, std::nullopt, std::move(real_path)};
  // Called through the folder's member, because the parameter has been moved from. Without a real
  // path, stays_inside refuses everything.
  folder.real = folder.real_path(path);
  return folder;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (const auto& piece : outer) {
    if (piece.empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != piece) return false;
    ++i;
  }
  return true;
}

bool stays_inside(const TargetFolder& folder, const std::filesystem::path& joined) {
  if (!folder.real) return false;
  std::filesystem::path at = joined;
  // A dangling link counts as existing here, so the climb stops at it and its failed resolution
  // refuses the path, instead of going on to the parent.
  while (!exists_without_following(at)) {
    std::filesystem::path parent = at.parent_path();
    // The root is its own parent and a single relative piece has an empty one; either would keep
    // the loop from ending.
    if (parent.empty() || parent == at) return false;
    at = std::move(parent);
  }
  const auto real = folder.real_path(at);
  return real && is_within(*real, *folder.real);
}

Resolution resolve_in_target(const TargetFolder& folder, const std::optional<std::string>& stripped_path) {
  // Neither path nor refusal is set, which tells an absent side from a refused one.
  if (!stripped_path) return {};
  const auto relative = safe_relative(*stripped_path);
  if (!relative) return Resolution{std::nullopt, path_refusal(outside_folder_sentence, *stripped_path)};
  std::filesystem::path joined = folder.path / *relative;
  if (!stays_inside(folder, joined)) return Resolution{std::nullopt, path_refusal(through_link_sentence, *stripped_path)};
  return Resolution{std::move(joined), std::nullopt};
}

std::uint64_t detect_strip(std::span<const FilePatch> sections, const std::filesystem::path& folder) {
  const bool any_git = std::ranges::any_of(sections, [](const FilePatch& s) { return s.git; });
  const bool prefixed_paths = std::ranges::all_of(sections, [](const FilePatch& s) {
    return (!s.old_path || s.old_path->starts_with("a/")) && (!s.new_path || s.new_path->starts_with("b/"));
  });
  const bool prefixed = any_git || prefixed_paths;
  const bool all_created =
      std::ranges::all_of(sections, [](const FilePatch& s) { return s.operation == FileOperation::add; });
  // Files yet to be created can't be looked up, so the prefix alone decides.
  if (all_created && prefixed) return 1;

  std::array<std::uint64_t, largest_detected_strip + 1> found{};
  for (std::uint64_t strip = 0; strip <= largest_detected_strip; ++strip) {
    for (const FilePatch& section : sections) {
      const auto [old_path, new_path] = stripped_paths(section, strip);
      if (old_path) {
        const auto relative = safe_relative(*old_path);
        if (relative && is_file(folder / *relative)) ++found[strip];
      } else if (new_path) {
        const auto relative = safe_relative(*new_path);
        // A bare file name is not counted: its parent would be the target folder itself, which
        // says nothing about the strip.
        if (relative && relative->has_parent_path() && is_folder(folder / relative->parent_path())) ++found[strip];
      }
    }
  }
  const std::uint64_t best = *std::ranges::max_element(found);
  if (best == 0) return prefixed ? 1 : 0;
  // On a tie a prefixed patch prefers 1; otherwise the smallest strip wins. Counts 0, 1, 2, 2 give
  // 2 either way, as strip 1 is below the best.
  if (prefixed && found[1] == best) return 1;
  return static_cast<std::uint64_t>(std::ranges::find(found, best) - found.begin());
}

}  // namespace quorvel::patch
