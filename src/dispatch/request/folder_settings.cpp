/*
 * Turns the folder settings a user gave into the options record of the folder engine. Many values
 * are copied straight across, some switches change sense on the way (skip_hidden becomes
 * include_hidden), and a few options are worked out from several settings at once. Options not
 * assigned here keep the engine's own defaults.
 */
#include "dispatch/request/folder_settings.hpp"

namespace quorvel::comparison::request {

folder::FolderCompareOptions FolderSettings::compare_options(bool warnings_as_differences) const {
  folder::FolderCompareOptions options;
  options.include_hidden = !skip_hidden;
  // Links are followed unless the user keeps them, although a folder comparison's own default
  // is not to follow them.
  options.follow_symbolic_links = !keep_links;
  // Any one of the three settings makes dates count: newer_on = "left" alone gives false here,
  // even with compare_dates off.
  options.ignore_timestamps = !size_and_date_only && !compare_dates && !newer_on;
  options.compare_permissions = compare_permissions;
  options.compare_owners = compare_owners;
  options.compare_extended_attributes = compare_extended_attributes;
  // A read limit switches the hash off as well. The optional is tested, not its number, so a limit
  // of 0 does this too.
  options.compare_hash = !size_and_date_only && !read_up_to;
  options.compare_text_content = !size_and_date_only;
  options.stop_at_first_difference = !read_whole_files;
  options.trust_same_size_and_date = read_when_size_or_date_differ;
  options.semantic_comparison = by_meaning && !size_and_date_only;
  options.detect_moves = !no_moves;
  // Without --exclude nothing is left out by name: the command line replaces the defaults.
  options.ignore_patterns = excludes;
  options.include_patterns = includes;
  // Can only turn case sensitivity off; the engine's default decides otherwise.
  options.case_sensitive = options.case_sensitive && !ignore_name_case;
  options.timestamp_tolerance_seconds = date_tolerance;
  options.ignore_whole_hour_shifts = ignore_whole_hours;
  if (read_up_to) options.maximum_content_size = *read_up_to;
  options.warnings_as_differences = warnings_as_differences;
  options.compare_archive_contents = compare_archive_contents;
  options.respect_gitignore = respect_gitignore;
  options.apply_patterns_inside_archives = apply_patterns_inside_archives;
  options.min_size = min_size;
  options.max_size = max_size;
  options.modified_after = modified_after;
  options.modified_before = modified_before;
  options.newer_side = newer_on;
  options.change_kind = changed_by;
  // No text and an empty text become the same empty string.
  options.containing = containing.value_or(std::string());
  return options;
}

}  // namespace quorvel::comparison::request
