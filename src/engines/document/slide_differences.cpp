/*
 * Restates the line differences of two presentation texts as differences of slides.
 * describe_slide_differences numbers each line by the slide markers before it, then passes each
 * difference through the marker rules and the slide rule, in that order because the first can
 * change its kind and drop a line number the second reads. Whole new or removed slides are
 * relabelled next, and slides that merely changed place collapse into one difference each.
 * replace_differences installs the list last, using counts taken before the rewriting began.
 */
#include "engines/document/slide_differences.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/document/lines.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

namespace {

using domain::LineChangeType;
using domain::LineDifference;

// Above this many candidate pairs, moved slides are not looked for: the chain search is quadratic.
constexpr std::size_t moved_slide_pair_limit = 2'000;

// A slide break must equal the marker exactly, whereas pictures and hidden markers are known by
// their prefix because more text may follow it.
bool is_marker(const std::optional<std::string>& preview) { return preview && *preview == SLIDE_LINE; }
bool is_picture(const std::optional<std::string>& preview) { return preview && preview->starts_with(IMAGE_PREFIX); }
bool is_hidden_marker(const std::optional<std::string>& preview) {
  return preview && preview->starts_with(HIDDEN_SLIDE_LINE);
}

// The slide a line of one side belongs to, when it belongs to one.
std::optional<std::uint32_t> slide_of(const std::vector<std::uint32_t>& slides, const std::optional<std::uint64_t>& line) {
  if (!line || *line == 0 || *line > slides.size() || slides[*line - 1] == 0) return std::nullopt;
  return slides[*line - 1];
}

std::string slide_label(std::uint32_t slide) { return "Slide " + std::to_string(slide); }
std::string original_label(std::uint32_t slide) { return "Slide " + std::to_string(slide) + " of the original"; }

std::string slide_count(std::size_t count) {
  return count == 1 ? std::string("1 slide") : std::to_string(count) + " slides";
}

// The marker rules: slide breaks that were added, removed or paired with a line. Returns false
// when the difference is dropped; `held` tells a difference that may explain text moved between
// slides.
bool apply_marker_rules(LineDifference& d, bool marker_flag, bool& held) {
  held = false;
  const bool left_marker = is_marker(d.left_preview);
  const bool right_marker = is_marker(d.right_preview);
  // The left line number moves to left_insert_at, so sort_by_position can still place the
  // difference once it has no left line.
  auto make_added = [&] {
    d.change_type = LineChangeType::Added;
    d.left_insert_at = d.left_line;
    d.left_line.reset();
    d.left_preview.reset();
  };
  // A break with nothing on the other side is noise unless breaks differ on both sides, because a
  // slide that was simply added or removed is told by its lines and by the slide count note.
  if ((right_marker && !d.left_preview) || (left_marker && !d.right_preview)) {
    if (!marker_flag) return false;
    held = true;
  } else if (left_marker && right_marker) {
    if (!marker_flag) return false;
    make_added();
    held = true;
  } else if (left_marker && d.right_preview) {
    // A left break paired with an ordinary right line: only that line is worth telling, so it
    // becomes an addition and the break disappears.
    make_added();
  } else if (right_marker && d.left_preview) {
    d.change_type = LineChangeType::Removed;
    if (d.right_line) d.right_insert_at = *d.right_line - 1;
    d.right_line.reset();
    d.right_preview.reset();
  }
  return true;
}

// Holds references only, so the two vectors must outlive it; they are locals of
// describe_slide_differences.
struct Sides {
  const std::vector<std::uint32_t>& left;
  const std::vector<std::uint32_t>& right;
};

void apply_slide_rule(LineDifference& d, const Sides& slides, bool held) {
  // Picture differences keep the summary they came with and only get a location, taken from the
  // original for a removal and from the updated side otherwise.
  if (is_picture(d.left_preview) || is_picture(d.right_preview)) {
    if (d.change_type == LineChangeType::Removed) {
      auto slide = slide_of(slides.left, d.left_line);
      d.location = slide ? std::optional(original_label(*slide)) : std::nullopt;
    } else {
      auto slide = slide_of(slides.right, d.right_line);
      d.location = slide ? std::optional(slide_label(*slide)) : std::nullopt;
    }
    return;
  }
  const bool removed = d.change_type == LineChangeType::Removed;
  const auto slide = removed ? slide_of(slides.left, d.left_line) : slide_of(slides.right, d.right_line);
  // Text before the first slide keeps its line-based summary and location.
  if (!slide) return;
  const std::string label = removed ? original_label(*slide) : slide_label(*slide);
  const std::string_view word = held                                       ? "moved between slides"
                                : d.change_type == LineChangeType::Added   ? "added"
                                : d.change_type == LineChangeType::Removed ? "removed"
                                                                           : "changed";
  d.summary = slide_summary(label, d, word, false);
  d.location = label;
}

// Slides every non-blank line of which (marker aside) is the line of a difference of one kind.
std::unordered_set<std::uint32_t> whole_slides(std::string_view text, const std::vector<std::uint32_t>& slides,
                                               const std::unordered_set<std::uint64_t>& lines) {
  // Holds true for a slide until one of its lines proves to be missing from `lines`. A slide with
  // only its marker or blank lines never gets an entry and so is never called whole. `slides` must
  // come from slides_by_line on the same text, since both are indexed together.
  std::unordered_map<std::uint32_t, bool> all;
  const std::vector<std::string_view> text_lines = encodings::line_feed_pieces(text);
  for (std::size_t i = 0; i < text_lines.size(); ++i) {
    const std::uint32_t slide = slides[i];
    if (slide == 0 || text_lines[i] == SLIDE_LINE || encodings::trim_unicode_white_space(text_lines[i]).empty()) continue;
    auto [it, fresh] = all.try_emplace(slide, true);
    if (!lines.contains(i + 1)) it->second = false;
  }
  std::unordered_set<std::uint32_t> out;
  for (const auto& [slide, whole] : all)
    if (whole) out.insert(slide);
  return out;
}

// The pairs that keep their place: the longest chain of strictly increasing right slides, most
// pairs in place among equals, the last best ending chosen.
std::vector<bool> kept_in_place(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  const std::size_t n = pairs.size();
  // For the best chain ending at each pair: its length, how many of its pairs have equal slide
  // numbers, and the pair before it, with SIZE_MAX marking the start. The pairs must arrive sorted
  // by left slide, as only the right slides are compared.
  std::vector<std::size_t> length(n, 1), equal(n, 0), before(n, SIZE_MAX);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t own = pairs[i].first == pairs[i].second ? 1 : 0;
    equal[i] = own;
    for (std::size_t j = 0; j < i; ++j) {
      if (pairs[j].second >= pairs[i].second) continue;
      const std::size_t offer_length = length[j] + 1;
      const std::size_t offer_equal = equal[j] + own;
      if (offer_length > length[i] || (offer_length == length[i] && offer_equal > equal[i])) {
        length[i] = offer_length;
        equal[i] = offer_equal;
        before[i] = j;
      }
    }
  }
  std::vector<bool> kept(n, false);
  if (n == 0) return kept;
  // With >= the later of two equal endings wins. For (1,1), (2,3), (3,2) the last two both end
  // chains of length 2 with one pair in place, so (3,2) is kept and (2,3) counts as moved.
  std::size_t end = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (length[i] > length[end] || (length[i] == length[end] && equal[i] >= equal[end])) end = i;
  for (std::size_t i = end; i != SIZE_MAX; i = before[i]) kept[i] = true;
  return kept;
}

// Moved slides replace the differences on their lines with one difference each; true when any.
bool describe_moved_slides(std::vector<LineDifference>& main, std::string_view left_text, std::string_view right_text,
                           const Sides& slides) {
  const auto left = slide_contents(left_text, slides.left);
  const auto right = slide_contents(right_text, slides.right);
  const auto pairs = moved_slides::pairs(left, right);
  if (pairs.empty() || pairs.size() > moved_slide_pair_limit) return false;
  const std::vector<bool> kept = kept_in_place(pairs);
  // A pair out of place is reported only if both its slides have differences in the list;
  // otherwise there is nothing to replace.
  std::unordered_set<std::uint32_t> touched_left, touched_right;
  for (const LineDifference& d : main) {
    if (auto s = slide_of(slides.left, d.left_line)) touched_left.insert(*s);
    if (auto s = slide_of(slides.right, d.right_line)) touched_right.insert(*s);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (!kept[i] && touched_left.contains(pairs[i].first) && touched_right.contains(pairs[i].second)) moved.push_back(pairs[i]);
  if (moved.empty()) return false;
  std::unordered_set<std::uint32_t> moved_left, moved_right;
  for (const auto& [l, r] : moved) {
    moved_left.insert(l);
    moved_right.insert(r);
  }
  // This has to run before the new differences are appended, because those lie on moved slides too
  // and would be erased with the rest.
  std::erase_if(main, [&](const LineDifference& d) {
    const auto l = slide_of(slides.left, d.left_line);
    const auto r = slide_of(slides.right, d.right_line);
    return (l && moved_left.contains(*l)) || (r && moved_right.contains(*r));
  });
  for (const auto& [l, r] : moved) {
    // at() and front() cannot fail here: the pairs were built from these same maps, and
    // slide_contents creates an entry only when it has a line to put in it.
    const auto& [left_line, left_first] = left.at(l).front();
    const auto& [right_line, right_first] = right.at(r).front();
    LineDifference d;
    d.change_type = LineChangeType::Changed;
    d.left_line = left_line;
    d.right_line = right_line;
    d.left_preview = std::string(left_first);
    d.right_preview = std::string(right_first);
    d.summary = "Slide " + std::to_string(r) + ": moved from slide " + std::to_string(l) + " of the original";
    d.location = slide_label(r);
    main.push_back(std::move(d));
  }
  return true;
}

// Sorted by right position, then left; an unset position before every set one.
void sort_by_position(std::vector<LineDifference>& list) {
  auto position = [](const std::optional<std::uint64_t>& line, const std::optional<std::uint64_t>& insert_at) {
    const auto& p = line ? line : insert_at;
    return p ? std::pair<int, std::uint64_t>{1, *p} : std::pair<int, std::uint64_t>{0, 0};
  };
  // The leading 0 or 1 of each position puts unset ones first. Differences with equal positions
  // stay in the order they had.
  std::stable_sort(list.begin(), list.end(), [&](const LineDifference& a, const LineDifference& b) {
    return std::pair(position(a.right_line, a.right_insert_at), position(a.left_line, a.left_insert_at)) <
           std::pair(position(b.right_line, b.right_insert_at), position(b.left_line, b.left_insert_at));
  });
}

}  // namespace

ChangeCounts count_changes(const std::vector<LineDifference>& differences) {
  ChangeCounts counts;
  for (const LineDifference& d : differences) {
    if (d.change_type == LineChangeType::Added) ++counts.added;
    if (d.change_type == LineChangeType::Removed) ++counts.removed;
    if (d.change_type == LineChangeType::Changed) ++counts.changed;
  }
  return counts;
}

// old_counts must describe the list as it was before rewriting. Whatever the summary counts beyond
// that list is preserved: an added count of 10 with 4 additions listed, rewritten to 2, becomes 8.
void replace_differences(domain::TextComparisonResult& result, ChangeCounts old_counts, std::vector<LineDifference> differences) {
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;
  const ChangeCounts now = count_changes(differences);
  // Adjusted rather than recounted: unsigned arithmetic wraps back to the true counts.
  result.summary.added += now.added - old_counts.added;
  result.summary.removed += now.removed - old_counts.removed;
  result.summary.changed += now.changed - old_counts.changed;
  result.summary.total += (now.added + now.removed + now.changed) - (old_counts.added + old_counts.removed + old_counts.changed);
  result.differences = std::move(differences);
}

std::vector<std::uint32_t> slides_by_line(std::string_view text) {
  std::vector<std::uint32_t> slides;
  std::uint32_t count = 0;
  for (std::string_view line : encodings::line_feed_pieces(text)) {
    // Counted before the push, so a marker line already belongs to the slide it opens. Lines ahead
    // of the first marker get 0.
    if (line == SLIDE_LINE) ++count;
    slides.push_back(count);
  }
  return slides;
}

std::map<std::uint32_t, SlideLines> slide_contents(std::string_view text, const std::vector<std::uint32_t>& slides) {
  std::map<std::uint32_t, SlideLines> contents;
  const std::vector<std::string_view> lines = encodings::line_feed_pieces(text);
  for (std::size_t i = 0; i < lines.size() && i < slides.size(); ++i) {
    if (slides[i] == 0) continue;
    // The marker is the first line of its slide.
    if (lines[i] == SLIDE_LINE && (i == 0 || slides[i - 1] != slides[i])) continue;
    // The entry is created by the first line stored, so a slide with nothing but its marker is
    // absent from the map. Blank lines are stored.
    contents[slides[i]].emplace_back(i + 1, lines[i]);
  }
  return contents;
}

// Either side's prefix is enough and the order of the checks decides a mix: a comment replaced by
// speaker notes is reported as "speaker notes". Pictures fall through to "text".
std::string_view slide_content(const LineDifference& d) {
  const auto begins = [&](std::string_view prefix) {
    return (d.left_preview && d.left_preview->starts_with(prefix)) || (d.right_preview && d.right_preview->starts_with(prefix));
  };
  if (begins(NOTES_PREFIX)) return "speaker notes";
  if (begins(COMMENT_PREFIX)) return "comments";
  if (begins(LINK_PREFIX)) return "link targets";
  if (begins(ALT_TEXT_PREFIX)) return "alt text";
  return "text";
}

std::string slide_summary(std::string_view label, const LineDifference& d, std::string_view change_word, bool removed_slide) {
  std::string out(label);
  // The hidden wordings ignore change_word. removed_slide matters only for a removed marker: on a
  // slide that is gone it "was hidden", on one that remains it is shown again.
  if (is_hidden_marker(d.left_preview) || is_hidden_marker(d.right_preview)) {
    if (d.change_type == LineChangeType::Added) return out + ": hidden in the slide show";
    if (d.change_type == LineChangeType::Removed)
      return out + (removed_slide ? ": was hidden in the slide show" : ": shown in the slide show again");
    return out.append(": ").append(slide_content(d)).append(" changed");
  }
  return out.append(": ").append(slide_content(d)).append(" ").append(change_word);
}

std::map<std::vector<std::string_view>, std::optional<std::uint32_t>> moved_slides::unique(
    const std::map<std::uint32_t, SlideLines>& contents) {
  std::map<std::vector<std::string_view>, std::optional<std::uint32_t>> out;
  for (const auto& [slide, lines] : contents) {
    std::vector<std::string_view> key;
    key.reserve(lines.size());
    for (const auto& line : lines) key.push_back(line.second);
    // A repeated line list empties the value but keeps the key, so a third slide with the same
    // lines cannot make it look unique again. The keys view the compared text, which must outlive
    // the map.
    auto [it, fresh] = out.try_emplace(std::move(key), slide);
    if (!fresh) it->second.reset();
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> moved_slides::pairs(const std::map<std::uint32_t, SlideLines>& left,
                                                                         const std::map<std::uint32_t, SlideLines>& right) {
  const auto left_unique = unique(left);
  const auto right_unique = unique(right);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& [lines, slide] : left_unique) {
    if (!slide) continue;
    auto found = right_unique.find(lines);
    if (found != right_unique.end() && found->second) out.emplace_back(*slide, *found->second);
  }
  // The map is ordered by line text, while kept_in_place relies on ascending left slides.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> describe_slide_differences(domain::TextComparisonResult& result, std::string_view left_text,
                                                      std::string_view right_text) {
  const std::vector<std::uint32_t> left_slides = slides_by_line(left_text);
  const std::vector<std::uint32_t> right_slides = slides_by_line(right_text);
  const Sides slides{left_slides, right_slides};
  auto& differences = result.differences;
  // True when slide breaks show up in the differences of both sides, a hint that lines crossed a
  // break. It is read here because the list is moved out below.
  const bool marker_flag =
      std::any_of(differences.begin(), differences.end(), [](const LineDifference& d) { return is_marker(d.left_preview); }) &&
      std::any_of(differences.begin(), differences.end(), [](const LineDifference& d) { return is_marker(d.right_preview); });
  const ChangeCounts old_counts = count_changes(differences);
  std::vector<LineDifference> list = std::move(differences);
  differences.clear();

  std::vector<LineDifference> main, held_back;
  for (LineDifference& d : list) {
    bool held = false;
    if (!apply_marker_rules(d, marker_flag, held)) continue;
    apply_slide_rule(d, slides, held);
    (held ? held_back : main).push_back(std::move(d));
  }

  // Collected after the marker rules, so a line that had been paired with a break now counts as
  // added or removed.
  std::unordered_set<std::uint64_t> added_lines, removed_lines;
  for (const LineDifference& d : main) {
    if (d.change_type == LineChangeType::Added && d.right_line) added_lines.insert(*d.right_line);
    if (d.change_type == LineChangeType::Removed && d.left_line) removed_lines.insert(*d.left_line);
  }
  const auto new_slides = whole_slides(right_text, right_slides, added_lines);
  const auto removed_slides = whole_slides(left_text, left_slides, removed_lines);
  for (LineDifference& d : main) {
    if (d.change_type == LineChangeType::Added) {
      const auto slide = slide_of(right_slides, d.right_line);
      if (!slide || !new_slides.contains(*slide)) continue;
      const std::string label = slide_label(*slide) + ", a new slide";
      // This overwrites the wording from apply_slide_rule. The final argument has no effect on an
      // addition, since it is read only for removals.
      d.summary = slide_summary(label, d, "added", true);
      d.location = label;
    } else if (d.change_type == LineChangeType::Removed) {
      const auto slide = slide_of(left_slides, d.left_line);
      if (!slide || !removed_slides.contains(*slide)) continue;
      const std::string label = original_label(*slide) + ", a removed slide";
      d.summary = slide_summary(label, d, "removed", true);
      d.location = label;
    }
  }

  std::vector<LineDifference> final_list;
  // Moved slides are appended at the end of the list, hence the sort. The held-back breaks are
  // used only when nothing else is left to tell; with any other difference present they are
  // dropped. An empty `main` touches no slides, so it always takes the second branch.
  if (describe_moved_slides(main, left_text, right_text, slides)) {
    final_list = std::move(main);
    if (final_list.size() >= 2) sort_by_position(final_list);
  } else {
    final_list = main.empty() ? std::move(held_back) : std::move(main);
  }
  replace_differences(result, old_counts, std::move(final_list));

  // The numbering never decreases, so the last line's number is the slide count.
  const auto markers = [](const std::vector<std::uint32_t>& s) { return s.empty() ? 0u : s.back(); };
  const std::size_t left_count = markers(left_slides);
  const std::size_t right_count = markers(right_slides);
  if (left_count == right_count) return std::nullopt;
  return "The original has " + slide_count(left_count) + " and the updated presentation has " + slide_count(right_count);
}

}  // namespace quorvel::comparison::document
