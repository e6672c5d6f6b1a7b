/*
 * Turns the text of a patch into a plan without writing to disk. The entry point parses the text
 * and stats the target, then either picks one section for a single file or plans the sections of a
 * folder patch in parallel, one slot per section. A problem with one file is stored as a sentence
 * in its preview, while an error return ends the whole plan. For folders, two passes over the
 * finished slots then refuse files that clash with one another. The preview entries are copies of
 * the planned files, so they are filled after those passes and counted last.
 */
#include "engines/patch/plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/encodings/utf8.hpp"
#include "base/threads/scoped_thread.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/name_folding.hpp"
#include "detection/sources/read_source.hpp"
#include "engines/patch/apply_hunks.hpp"
#include "engines/patch/internal/disk.hpp"
#include "formats/patch/binary/literal.hpp"
#include "formats/patch/parse.hpp"

namespace quorvel::patch {

namespace {

using errors::AppError;
using parse::FileOperation;
using parse::FilePatch;
using internal::as_text;
using internal::exists_without_following;
using internal::is_file;

// The second placeholder takes a whole clause, built from one of the two formats below, so the
// three texts have to read as one sentence.
constexpr auto several_files_message =
    "The patch changes {} files, {}; choose the folder they are in, or one of the files it names";
constexpr auto none_named = "and none of them is named {}";
constexpr auto some_named = "and {} of them are named {}";
constexpr auto only_one_note =
    "The patch changes {} files; only the one for {} is applied to this file. Choose its folder to apply them all";
constexpr std::string_view binary_for_a_file =
    "A binary patch is applied to the folder the file is in; choose that folder instead";
constexpr std::string_view deletion_for_a_file =
    "The patch deletes this file; apply it to the folder the file is in instead";
constexpr std::string_view creation_over_content =
    "The patch creates this file, which already has content; it is not changed";
constexpr std::string_view no_binary_contents =
    "The patch does not hold this binary file's contents, only that it changed or how (a Git delta, which `git "
    "apply` applies); copy the file instead";
constexpr std::string_view link_sentence = "Symbolic links are not changed by applying a patch";
constexpr std::string_view submodule_sentence = "Submodules are not changed by applying a patch";
// Git writes a file's mode as octal text in its extended headers, and the modes are compared as
// text: 120000 is a symbolic link, 160000 a submodule entry.
constexpr std::string_view link_mode = "120000";
constexpr std::string_view submodule_mode = "160000";
constexpr auto too_few_folders = "The patch's paths have fewer than {} leading folders to strip";
constexpr auto does_not_exist = "{} does not exist in the target folder";
constexpr std::string_view already_has_contents = "The file already has the contents the patch gives it";
constexpr std::string_view not_the_original =
    "The file is not the one the patch was made from, so it is not changed";
constexpr std::string_view removed_lines_missing =
    "The lines the patch removes were not found, so the file is not deleted";
constexpr std::string_view lines_left_over = "The file has lines the patch does not remove, so it is not deleted";
constexpr auto case_collision =
    "The patch deletes {} and creates {}, which differ only by letter case or Unicode form and are one file on this "
    "disk; rename the file by hand";
constexpr auto changed_twice =
    "The patch changes {} in {} separate sections; apply them as separate patches, one after the other";
constexpr auto nothing_found_note =
    "None of the files the patch changes exist in {}; check that it is the folder the patch was made for";

// These words are also compared later: the collision pass, the search for existing files and the
// filling of preview texts test for "create" or "delete". Changing a word here means changing it
// there too.
std::string operation_name(FileOperation operation) {
  switch (operation) {
    case FileOperation::add: return "create";
    case FileOperation::delete_: return "delete";
    case FileOperation::rename: return "rename";
    case FileOperation::copy: return "copy";
    case FileOperation::modify: break;
  }
  return "modify";
}

// Gives "c.txt" for "a/b/c.txt" and the whole text when there is no slash. Patch paths are split
// as plain text here, not as filesystem paths.
std::string last_piece(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A binary section with its literal: the old file must be the one the patch was made from.
void plan_literal(PlannedFile& file, const FilePatch& section, const std::optional<std::string>& old_path) {
  // A section without an old path on disk, such as a creation, has nothing to compare with and
  // goes straight to "applied" below.
  if (file.old_disk_path) {
    const std::filesystem::path& path = *file.old_disk_path;
    if (!is_file(path)) {
      file.preview.problem = fmt::format(does_not_exist, old_path.value_or(std::string()));
      return;
    }
    struct stat status {};
    // Keeps an oversized file from being opened and read. A failing stat is passed over on
    // purpose: opening the file comes next and gives a proper error sentence.
    if (::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > largest_target) {
      file.preview.problem = target_too_large();
      return;
    }
    auto opened = sources::open_to_read(path);
    if (!opened) {
      file.preview.problem = AppError::for_source(std::move(opened.error()), path.native(), std::nullopt).describe();
      return;
    }
    // Asks for one byte more than the limit, so a file that grew after the stat shows up as too
    // large instead of being cut off unnoticed at the limit.
    auto bytes = opened->read_rest(largest_target + 1);
    if (!bytes) {
      file.preview.problem = AppError::for_source(AppError::io(bytes.error()), path.native(), std::nullopt).describe();
      return;
    }
    if (bytes->size() > largest_target) {
      file.preview.problem = target_too_large();
      return;
    }
    // Taken before the id checks, so a file refused by them still carries its fingerprint.
    file.preview.fingerprint = sources::fingerprint_bytes(*bytes);
    const std::string id = binary::blob_id(*bytes);
    // Patches may abbreviate blob ids, so a given id matches when the file's full id starts with
    // it. An empty id has to be ruled out, because every string starts with the empty one.
    const auto prefixes = [&](const std::optional<std::string>& given) {
      return given && !given->empty() && id.starts_with(*given);
    };
    // Tested before the old id, so that a patch applied earlier is reported as already in place
    // and not as made from another file. A deletion gives the file no new contents, so the test
    // does not concern it.
    if (section.operation != FileOperation::delete_ && prefixes(section.new_id)) {
      file.preview.problem = std::string(already_has_contents);
      return;
    }
    // A section that carries no old id ends here as well, since a missing id matches nothing:
    // without it there is no evidence that the file is the expected one.
    if (!prefixes(section.old_id)) {
      file.preview.problem = std::string(not_the_original);
      return;
    }
  }
  // The preview starts as "failed", so every early return above leaves it that way; success is set
  // here, after the last check.
  file.preview.status = "applied";
  if (section.operation != FileOperation::delete_) file.binary_contents = section.literal;
}

// Plans a section made of hunks. Without an old path on disk the hunks are applied to an empty
// text, which is how a creation gets its contents. A deletion goes through the same steps and must
// then end with an empty text.
void plan_text(PlannedFile& file, const FilePatch& section, const std::optional<std::string>& old_path) {
  std::string text;
  if (file.old_disk_path) {
    if (!is_file(*file.old_disk_path)) {
      file.preview.problem = fmt::format(does_not_exist, old_path.value_or(std::string()));
      return;
    }
    auto read = read_target(*file.old_disk_path);
    // The reader gives either a sentence saying why the file cannot be used or its decoded text.
    // The sentence becomes the file's problem as it is.
    if (auto* sentence = std::get_if<std::string>(&read)) {
      file.preview.problem = std::move(*sentence);
      return;
    }
    TargetText& target = std::get<TargetText>(read);
    file.preview.encoding = std::move(target.encoding);
    file.preview.fingerprint = std::move(target.fingerprint);
    text = std::move(target.text);
  }
  apply_hunks(file, section.hunks, std::move(text));
  // A problem already present after the hunks were applied is kept, so the deletion checks below
  // do not replace it with a less exact sentence.
  if (section.operation != FileOperation::delete_ || file.preview.problem) return;
  const bool any_failed =
      std::ranges::any_of(file.preview.hunks, [](const domain::PatchHunkResult& h) { return h.status == "failed"; });
  // For a file holding "a" and "left", a deletion that removes just "a" leaves "left" and is
  // refused. Failed hunks are named first, because lines left over are then a mere consequence.
  // The hunk results are not touched.
  if (any_failed || !file.patched_text.empty()) {
    file.preview.problem = std::string(any_failed ? removed_lines_missing : lines_left_over);
    file.preview.status = "failed";
  }
}

// The plan of a single-file target: one section, whatever names it carries.
std::expected<PlannedFile, AppError> plan_single_file(std::span<const FilePatch> sections,
                                                       const std::filesystem::path& target,
                                                       std::vector<std::string>& notes) {
  const std::string name = file_name(target);
  std::size_t chosen = 0;
  // With exactly one section its paths are not compared with the target's name, so a patch for
  // another name can be applied to the chosen file. Any other number needs one section that
  // clearly names it, and a note tells the user that the rest is left out.
  if (sections.size() != 1) {
    auto found = single_file_patch(sections, name);
    if (!found) return std::unexpected(found.error());
    chosen = *found;
    notes.push_back(fmt::format(only_one_note, sections.size(), name));
  }
  const FilePatch& section = sections[chosen];
  PlannedFile file;
  file.preview = empty_preview(section, name, std::nullopt);
  // The target is the same file before and after, so the preview says "modify" whatever the
  // section does. Paths of a rename or copy are likewise ignored, and both disk paths are the
  // target.
  file.preview.operation = operation_name(FileOperation::modify);
  file.old_disk_path = target;
  file.new_disk_path = target;
  // The literal has to be tested first: the check for unsupported sections lets binary sections
  // through when they hold their contents.
  if (section.literal) {
    file.preview.problem = std::string(binary_for_a_file);
  } else if (auto refused = unsupported(section)) {
    file.preview.problem = std::move(refused);
  } else if (section.operation == FileOperation::delete_) {
    file.preview.problem = std::string(deletion_for_a_file);
  } else {
    auto read = read_target(target);
    if (auto* sentence = std::get_if<std::string>(&read)) {
      file.preview.problem = std::move(*sentence);
    } else if (TargetText& text = std::get<TargetText>(read); section.operation == FileOperation::add && !text.text.empty()) {
      // An existing but empty file does not reach this branch: a creation fills it like any other
      // edit.
      file.preview.problem = std::string(creation_over_content);
    } else {
      file.preview.encoding = std::move(text.encoding);
      file.preview.fingerprint = std::move(text.fingerprint);
      apply_hunks(file, section.hunks, std::move(text.text));
    }
  }
  // Runs for every outcome above, so a file refused before its hunks were tried still gets a
  // result for each of them.
  reject_whole_file(file, section.hunks);
  return file;
}

// A deletion and a creation whose paths differ but which the disk holds as one file.
void refuse_case_collisions(std::span<PlannedFile> files, const RealPath& real_path) {
  // Maps a real path to the deletions that resolve to it, as indices into the files. Deletions
  // without a disk path or a real path cannot be matched and stay out.
  std::unordered_map<std::string, std::vector<std::size_t>> deleted;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].preview.operation != "delete" || !files[i].old_disk_path) continue;
    if (auto real = real_path(*files[i].old_disk_path)) deleted[real->native()].push_back(i);
  }
  // Without deletions there can be no collision, which saves a real path lookup for each creation.
  if (deleted.empty()) return;
  for (std::size_t c = 0; c < files.size(); ++c) {
    if (files[c].preview.operation != "create" || !files[c].new_disk_path) continue;
    // Where letter case matters, a new README has no real path yet and is passed over. Where it
    // does not, README resolves to the existing readme and meets its deletion in the map.
    const auto real = real_path(*files[c].new_disk_path);
    if (!real) continue;
    const auto found = deleted.find(real->native());
    if (found == deleted.end()) continue;
    for (std::size_t d : found->second) {
      // Identical spellings are no difference of letter case or Unicode form, so this sentence
      // would not fit them.
      if (*files[d].old_disk_path == *files[c].new_disk_path) continue;
      const std::string sentence = fmt::format(case_collision, files[d].preview.path, files[c].preview.path);
      refuse(files[d], sentence);
      refuse(files[c], sentence);
    }
  }
}

// Which texts the preview may carry: at most 4 MiB each, 32 MiB for all files in order.
void fill_preview_files(domain::PatchPreview& preview, std::span<const PlannedFile> files,
                        std::span<const std::uint64_t> original_sizes, bool keep_texts) {
  std::uint64_t budget = preview_text_budget;
  preview.files.clear();
  preview.files.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PlannedFile& file = files[i];
    domain::PatchFilePreview entry = file.preview;
    // Refused files, deletions and binary files carry no texts, take nothing from the budget and
    // are not marked as omitted either.
    if (!entry.problem && entry.operation != "delete" && !entry.binary) {
      // Read from the separate list because the original text may already have been dropped to
      // save memory.
      const std::uint64_t original = original_sizes[i];
      const std::uint64_t patched = file.patched_text.size();
      // Four files with two texts of 4 MiB each use up the 32 MiB exactly, and a fifth non-empty
      // one is marked as omitted. A file that does not fit takes nothing, so a smaller one after
      // it may still fit.
      if (original <= largest_preview_text && patched <= largest_preview_text && original + patched <= budget) {
        // Spent even when the texts are not kept, so the omission marks come out the same for both
        // kinds of caller.
        budget -= original + patched;
        if (keep_texts) {
          entry.original = file.original_text;
          entry.patched = file.patched_text;
        }
      } else {
        entry.contents_omitted = true;
      }
    }
    preview.files.push_back(std::move(entry));
  }
}

// Works on the preview's entries, so they must be filled first. The totals are added to, not
// reset, so it is meant to run once per preview.
void count(domain::PatchPreview& preview) {
  for (const domain::PatchFilePreview& file : preview.files) {
    preview.total_hunks += file.hunks.size();
    preview.failed_hunks += static_cast<std::uint64_t>(
        std::ranges::count_if(file.hunks, [](const domain::PatchHunkResult& h) { return h.status == "failed"; }));
    if (file.problem) ++preview.failed_files;
  }
  // Whatever is not "failed" counts as applied: 3 hunks with 2 failed give 1. Binary sections have
  // no hunks and show up in the count of failed files alone.
  preview.applied_hunks = preview.total_hunks - preview.failed_hunks;
}

// True when the patch changes at least one file that should already exist and none of those is
// there. Creations are left out, so a patch that merely creates files gives false.
bool nothing_found(std::span<const PlannedFile> files) {
  bool any_changed = false;
  for (const PlannedFile& file : files) {
    if (file.preview.operation == "create") continue;
    any_changed = true;
    if (file.old_disk_path && is_file(*file.old_disk_path)) return false;
  }
  return any_changed;
}

// Plans every section on the shared pool; each result lands in its own slot, in section order.
std::expected<void, AppError> plan_sections(std::span<const FilePatch> sections, const TargetFolder& folder,
                                            std::uint64_t strip, bool keep_texts, std::vector<PlannedFile>& files,
                                            std::vector<std::uint64_t>& original_sizes) {
  // Both lists get their full size before the work starts. Tasks then write to different elements
  // without a lock, and nothing may resize the lists while they run.
  files.resize(sections.size());
  original_sizes.assign(sections.size(), 0);
  std::mutex failure_mutex;
  std::optional<AppError> failure;
  const auto plan_one = [&](std::size_t i) {
    // Catching here lets the remaining sections go on. The first exception to arrive is kept,
    // which need not be that of the earliest section.
    try {
      files[i] = plan_folder_file(sections[i], folder, strip);
      original_sizes[i] = files[i].original_text.size();
      // Swapping with a temporary frees the buffer, which clearing might not. Doing it in the task
      // keeps the originals of a large patch from piling up; the size was noted just before.
      if (!keep_texts) std::string().swap(files[i].original_text);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = threads::stopped_by(std::current_exception());
    }
  };
  // Covers exceptions from the parallel loop itself, such as a failed allocation; those of a
  // section are caught inside it.
  try {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, sections.size()), [&](const auto& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) plan_one(i);
    });
  } catch (...) {
    return std::unexpected(threads::stopped_by(std::current_exception()));
  }
  // Read without the lock, since the loop has returned and no task is running any more.
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace

// Goes by the text of the path and does not ask the disk. A trailing slash gives an empty last
// piece, which is skipped, so "src/" gives "src"; ".." is skipped too, so "a/.." gives "a".
std::string file_name(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> last;
  for (const auto& piece : path) {
    if (piece.empty() || piece == "." || piece == ".." || piece == path.root_directory() || piece == path.root_name())
      continue;
    last = piece;
  }
  return as_text(last ? *last : path);
}

// Starting as "failed" means that a refusal need only set its sentence, while success has to be
// stated by the code that reaches it.
domain::PatchFilePreview empty_preview(const FilePatch& section, std::string path, std::optional<std::string> old_path) {
  domain::PatchFilePreview preview;
  preview.path = std::move(path);
  preview.old_path = std::move(old_path);
  preview.operation = operation_name(section.operation);
  preview.status = "failed";
  preview.old_mode = section.old_mode;
  preview.new_mode = section.new_mode;
  preview.binary = section.binary;
  return preview;
}

std::optional<std::string> unsupported(const FilePatch& section) {
  if (section.binary && !section.literal) return std::string(no_binary_contents);
  // One side is enough: a section that turns a regular file into a link, or a link into a regular
  // file, is refused as well.
  const auto is_mode = [&](std::string_view mode) { return section.old_mode == mode || section.new_mode == mode; };
  if (is_mode(link_mode)) return std::string(link_sentence);
  if (is_mode(submodule_mode)) return std::string(submodule_sentence);
  return std::nullopt;
}

// Checks go from cheap to costly and the first refusal wins: paths, kind of section, strip count,
// existing destination, then the contents.
PlannedFile plan_folder_file_paths(const FilePatch& section, const TargetFolder& folder, std::uint64_t strip) {
  const auto [old_path, new_path] = stripped_paths(section, strip);
  // Falls back to the unstripped paths, so a section with too few leading folders is still shown
  // under a name the user can find in the patch.
  std::string shown = new_path        ? *new_path
                      : old_path      ? *old_path
                      : section.new_path ? *section.new_path
                                         : section.old_path.value_or(std::string());
  const bool keeps_old_name = section.operation == FileOperation::rename || section.operation == FileOperation::copy;
  PlannedFile file;
  file.preview = empty_preview(section, std::move(shown), keeps_old_name ? old_path : std::nullopt);
  file.removes_old = section.operation == FileOperation::delete_ || section.operation == FileOperation::rename;

  Resolution old_side = resolve_in_target(folder, old_path);
  if (old_side.refusal) {
    file.preview.problem = std::move(old_side.refusal);
    return file;
  }
  Resolution new_side = resolve_in_target(folder, new_path);
  if (new_side.refusal) {
    file.preview.problem = std::move(new_side.refusal);
    return file;
  }
  // Set once both sides are accepted. A section refused for its path keeps no disk paths, so the
  // later passes over all files skip it.
  file.old_disk_path = std::move(old_side.path);
  file.new_disk_path = std::move(new_side.path);

  if (auto refused = unsupported(section)) {
    file.preview.problem = std::move(refused);
    return file;
  }
  // A strip of 0 is worded as 1, since "fewer than 0" would make no sense. For a/x with a strip of
  // 3 the sentence says "fewer than 3".
  if (!old_path && !new_path) {
    file.preview.problem = fmt::format(too_few_folders, strip == 0 ? 1 : strip);
    return file;
  }
  const bool creates = section.operation == FileOperation::add || keeps_old_name;
  // Creations, renames and copies must not land on an existing file. A rename whose two sides are
  // the same disk path is let through, because the file found there is its own source.
  if (creates && file.new_disk_path && exists_without_following(*file.new_disk_path) &&
      !(file.old_disk_path && *file.old_disk_path == *file.new_disk_path)) {
    file.preview.problem = fmt::format(internal::already_exists_sentence, new_path.value_or(std::string()));
    return file;
  }
  if (section.literal) plan_literal(file, section, old_path);
  else plan_text(file, section, old_path);
  return file;
}

// A plain diff can add a new file under the same name on both sides, with "@@ -0,0 +1,2 @@" as the
// sole hint. If that file is missing, the section is planned as a creation. Git sections state
// creations in their headers and are taken at their word.
PlannedFile plan_folder_file(const FilePatch& section, const TargetFolder& folder, std::uint64_t strip) {
  const bool only_insertions_at_top =
      !section.hunks.empty() && std::ranges::all_of(section.hunks, [](const parse::Hunk& h) {
        return h.old_start == 0 && h.old_count == 0;
      });
  if (only_insertions_at_top && section.operation == FileOperation::modify && !section.git) {
    const auto new_path = stripped_paths(section, strip).second;
    const auto relative = new_path ? safe_relative(*new_path) : std::nullopt;
    if (relative && !exists_without_following(folder.path / *relative)) {
      FilePatch created = section;
      created.operation = FileOperation::add;
      // Without this the old side would be looked up on disk and refused as missing, the very case
      // being handled.
      created.old_path.reset();
      created.git = false;
      PlannedFile file = plan_folder_file_paths(created, folder, strip);
      reject_whole_file(file, created.hunks);
      return file;
    }
  }
  PlannedFile file = plan_folder_file_paths(section, folder, strip);
  reject_whole_file(file, section.hunks);
  return file;
}

// Compares just the last piece of the paths, so dir/notes.txt names the target notes.txt. Sections
// for a/notes.txt and b/notes.txt both match, and that is an error, not a guess.
std::expected<std::size_t, AppError> single_file_patch(std::span<const FilePatch> sections, std::string_view name) {
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const FilePatch& s = sections[i];
    for (const auto* path : {&s.new_path, &s.old_path, &s.to_path, &s.from_path}) {
      if (*path && last_piece(**path) == name) {
        named.push_back(i);
        // Counts a section once, even though its old and new paths usually end in the same name.
        break;
      }
    }
  }
  if (named.size() == 1) return named.front();
  const std::string which =
      named.empty() ? fmt::format(none_named, name) : fmt::format(some_named, named.size(), name);
  return std::unexpected(AppError::with_text(AppError::Kind::PatchFailed,
                                             fmt::format(several_files_message, sections.size(), which)));
}

void refuse_files_changed_twice(std::span<PlannedFile> files, const RealPath& real_path) {
  struct Key {
    std::vector<std::size_t> indices;
  };
  // Kept in the order the paths are first seen, with the map holding positions in it, so the
  // refusals do not depend on the order of a hash map.
  std::vector<Key> keys;
  std::unordered_map<std::string, std::size_t> slots;
  const auto key_of = [&](const std::filesystem::path& path) {
    // A file yet to be created has no real path, so its folder's real path plus its own name
    // stands in. If the folder is missing too, the path is used as written.
    std::optional<std::filesystem::path> real = real_path(path);
    if (!real) {
      if (auto parent = real_path(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path()))
        real = *parent / path.filename();
    }
    return sources::name_as_disk_holds_it(as_text(real ? *real : path));
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A refused file will not be changed, so it does not count against another section for the
    // same path.
    if (files[i].preview.problem) continue;
    // Both sides count: a rename from a to b clashes with a section that changes either one, and a
    // copy clashes with one that changes its source.
    for (const auto* path : {&files[i].old_disk_path, &files[i].new_disk_path}) {
      if (!*path) continue;
      const auto [slot, added] = slots.try_emplace(key_of(**path), keys.size());
      if (added) keys.emplace_back();
      std::vector<std::size_t>& indices = keys[slot->second].indices;
      // Indices arrive in ascending order, so looking at the last one is enough to keep a section
      // whose two sides share a key from being counted twice.
      if (indices.empty() || indices.back() != i) indices.push_back(i);
    }
  }
  for (const Key& key : keys) {
    if (key.indices.size() < 2) continue;
    const std::string sentence = fmt::format(changed_twice, files[key.indices.front()].preview.path, key.indices.size());
    for (std::size_t i : key.indices) refuse(files[i], sentence);
  }
}

std::expected<Plan, AppError> plan(std::string_view patch_text, std::string patch_name,
                                   const std::filesystem::path& target, std::optional<std::uint64_t> strip,
                                   const PlanOptions& options) {
  // Parsed before the target is looked at, so an unreadable patch is reported even when the target
  // is missing too.
  auto sections = parse::parse(patch_text);
  if (!sections) return std::unexpected(std::move(sections.error()));
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0)
    return std::unexpected(
        AppError::for_source(AppError::io(errors::IoError::from_errno(errno)), target.native(), std::nullopt));

  Plan result;
  domain::PatchPreview& preview = result.preview;
  preview.patch_name = std::move(patch_name);
  preview.target_path = as_text(target);
  preview.target_is_folder = S_ISDIR(status.st_mode);
  std::vector<std::uint64_t> original_sizes;

  if (!preview.target_is_folder) {
    // Recorded for the preview alone; planning a single file strips no paths.
    preview.strip = strip.value_or(0);
    auto file = plan_single_file(*sections, target, preview.notes);
    if (!file) return std::unexpected(std::move(file.error()));
    original_sizes.push_back(file->original_text.size());
    if (!options.keep_texts) std::string().swap(file->original_text);
    result.files.push_back(std::move(*file));
  } else {
    const TargetFolder folder = target_folder(target, options.real_path);
    // A given strip of 0 is a choice like any other; detection runs only when the caller gives
    // none.
    preview.strip = strip ? *strip : detect_strip(*sections, target);
    preview.strip_detected = !strip;
    auto planned = plan_sections(*sections, folder, preview.strip, options.keep_texts, result.files, original_sizes);
    if (!planned) return std::unexpected(std::move(planned.error()));
    // Has to come first: the next pass skips files that already have a problem, and its folded
    // keys would also match a deletion and creation that differ by letter case, giving the less
    // helpful sentence.
    refuse_case_collisions(result.files, folder.real_path);
    refuse_files_changed_twice(result.files, folder.real_path);
  }

  // Copies the previews, so refusals made after this point would be missing from the result.
  fill_preview_files(preview, result.files, original_sizes, options.keep_texts);
  count(preview);
  // A strip that was detected may mean the wrong folder was chosen, hence the hint. A caller that
  // gave the strip gets just the problems of the files.
  if (preview.target_is_folder && preview.strip_detected && nothing_found(result.files))
    preview.notes.push_back(fmt::format(nothing_found_note, file_name(target)));
  return result;
}

}  // namespace quorvel::patch
