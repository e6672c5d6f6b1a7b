/*
 * Rewrites the summaries of a finished text comparison so that lines with a known prefix, such as
 * comments, links or pictures, are named as such instead of by line number. Changed differences
 * that pair two kinds of line are first split into a removal and an addition, because one name
 * could not fit both sides. Naming then runs over the resulting list and leaves the summary alone
 * where no prefix matches.
 */
#include "engines/document/named_differences.hpp"

#include <algorithm>
#include <array>

#include "engines/document/slide_differences.hpp"
#include "base/document/lines.hpp"

namespace quorvel::comparison::document {

namespace {

using domain::LineChangeType;
using domain::LineDifference;

std::string_view kind_of(const std::optional<std::string>& preview) {
  return extracted_line_kind(preview ? std::optional<std::string_view>(*preview) : std::nullopt);
}

// The name of a picture line: after the prefix, up to its last blank.
std::string_view picture_name(std::string_view line) {
  // Callers check for the prefix first; remove_prefix is undefined on a shorter line. Cutting at
  // the last blank keeps blanks inside a name: "my cat.png 123" gives "my cat.png".
  line.remove_prefix(IMAGE_PREFIX.size());
  const std::size_t blank = line.rfind(' ');
  return blank == std::string_view::npos ? line : line.substr(0, blank);
}

std::string number_text(const std::optional<std::uint64_t>& line) { return std::to_string(line.value_or(0)); }

void split(domain::TextComparisonResult& result) {
  // Counted before the loop, which moves the entries out of the list.
  const ChangeCounts old_counts = count_changes(result.differences);
  std::vector<LineDifference> list;
  list.reserve(result.differences.size() + 8);
  for (LineDifference& d : result.differences) {
    if (d.change_type != LineChangeType::Changed || kind_of(d.left_preview) == kind_of(d.right_preview)) {
      list.push_back(std::move(d));
      continue;
    }
    // A copy, because d is still needed for the added half, which then takes it over by move.
    LineDifference removed = d;
    removed.change_type = LineChangeType::Removed;
    removed.right_line.reset();
    removed.right_insert_at = d.right_line;
    removed.summary = "Line " + number_text(d.left_line) + " removed";
    removed.right_preview.reset();
    removed.inline_changes.reset();
    LineDifference added = std::move(d);
    added.change_type = LineChangeType::Added;
    // The line number has to be copied before the reset below clears it.
    added.left_insert_at = added.left_line;
    added.left_line.reset();
    added.summary = "Line " + number_text(added.right_line) + " added";
    added.left_preview.reset();
    added.inline_changes.reset();
    list.push_back(std::move(removed));
    list.push_back(std::move(added));
  }
  replace_differences(result, old_counts, std::move(list));
}

struct Naming {
  std::string_view prefix;
  std::string_view added, removed, changed;
};
constexpr std::array<Naming, 4> namings{{{COMMENT_PREFIX, "Comment added", "Comment removed", "Comment changed"},
                                         {NOTES_PREFIX, "Speaker notes added", "Speaker notes removed", "Speaker notes changed"},
                                         {LINK_PREFIX, "Link added", "Link removed", "Link target changed"},
                                         {ALT_TEXT_PREFIX, "Alt text added", "Alt text removed", "Alt text changed"}}};

void name(LineDifference& d) {
  const auto begins = [](const std::optional<std::string>& preview, std::string_view prefix) {
    return preview && preview->starts_with(prefix);
  };
  // An addition is judged by its right line, the others by their left. A change must also have the
  // same prefix on the right, or it keeps its summary.
  const std::optional<std::string>& judged = d.change_type == LineChangeType::Added ? d.right_preview : d.left_preview;
  const bool changed = d.change_type == LineChangeType::Changed;
  if (begins(judged, IMAGE_PREFIX) && (!changed || begins(d.right_preview, IMAGE_PREFIX))) {
    const std::string_view name = picture_name(*judged);
    if (d.change_type == LineChangeType::Added) {
      d.summary = "Picture " + std::string(name) + " added";
    } else if (d.change_type == LineChangeType::Removed) {
      d.summary = "Picture " + std::string(name) + " removed";
    } else {
      const std::string_view other = picture_name(*d.right_preview);
      // Equal names in a changed pair mean the lines differ outside the name, so the name is given
      // once.
      d.summary = name == other ? "Picture " + std::string(name) + " replaced"
                                : "Picture " + std::string(name) + " replaced by " + std::string(other);
    }
    return;
  }
  for (const Naming& naming : namings) {
    if (!begins(judged, naming.prefix) || (changed && !begins(d.right_preview, naming.prefix))) continue;
    d.summary = d.change_type == LineChangeType::Added     ? naming.added
                : d.change_type == LineChangeType::Removed ? naming.removed
                                                           : naming.changed;
    return;
  }
}

}  // namespace

void name_comment_and_picture_differences(domain::TextComparisonResult& result) {
  if (result.differences.empty()) return;
  // Looks ahead so that the list and its counts are rebuilt only when there is something to split.
  const bool mixed = std::any_of(result.differences.begin(), result.differences.end(), [](const LineDifference& d) {
    return d.change_type == LineChangeType::Changed && kind_of(d.left_preview) != kind_of(d.right_preview);
  });
  if (mixed) split(result);
  for (LineDifference& d : result.differences) name(d);
}

}  // namespace quorvel::comparison::document
