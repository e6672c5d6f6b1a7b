/*
 * Merges two changed versions of a base text line by line. Each side is diffed against the base
 * into an ordered edit list, and a two-cursor walk copies untouched base lines, applies edits that
 * stand alone and resolves overlapping ones as one region. The result is checked against the lines
 * both sides share; if these are lost or reordered, or conflicts remain, the walk is repeated with
 * edits slid over equal lines, and at last with widened ones. Runs hold views, so the texts behind
 * them must outlive the final write.
 */
#include "engines/merge/line_merge.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "base/file_io/huge_pages.hpp"
#include "core/sequence_diff/intern.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/merge/word_merge.hpp"

namespace quorvel::comparison::merge {

namespace {

namespace sd = sequence_diff;

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

std::string_view without_mark(std::string_view text) noexcept {
  return text.size() >= UTF8_MARK.size() && text.starts_with(UTF8_MARK) ? text.substr(UTF8_MARK.size()) : text;
}

// A change whose text ends inside a line: what follows it joins that line.
bool ends_inside_line(const Edit& edit) noexcept { return !edit.text.empty() && !ends_with_line_break(edit.text); }

struct EndingCounts {
  std::uint64_t lf = 0;
  std::uint64_t crlf = 0;
  std::uint64_t cr = 0;
};

// Counts feeds and returns in two passes, then takes the returns that stand before a feed off the
// feed count. "a\r\nb\nc\r" has 2 feeds and 1 such return, so crlf, lf and cr each grow by 1.
// Counts are added to, so one struct can total several texts.
void count_line_endings(std::string_view text, EndingCounts& counts) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::uint64_t feeds = 0;
  for (std::size_t pos = 0; pos < size;) {
    const void* at = std::memchr(begin + pos, '\n', size - pos);
    if (at == nullptr) break;
    ++feeds;
    pos = static_cast<std::size_t>(static_cast<const char*>(at) - begin) + 1;
  }
  std::uint64_t returns_before_feed = 0;
  for (std::size_t pos = 0; pos < size;) {
    const void* at = std::memchr(begin + pos, '\r', size - pos);
    if (at == nullptr) break;
    const auto index = static_cast<std::size_t>(static_cast<const char*>(at) - begin);
    if (index + 1 < size && begin[index + 1] == '\n') {
      ++returns_before_feed;
    } else {
      ++counts.cr;
    }
    pos = index + 1;
  }
  counts.crlf += returns_before_feed;
  counts.lf += feeds - returns_before_feed;
}

// The edits of one side, from the line diff of the base to it.
std::vector<Edit> edits_from_script(const sd::EditScript& script, const SplitText& side) {
  // An insertion has no left lines, so start equals end; a deletion has no right lines, so its
  // text is empty. The merge walk relies on the script's order being kept.
  std::vector<Edit> out;
  for (const sd::EditOperation& op : script) {
    if (op.kind == sd::EditKind::Equal) continue;
    out.push_back(Edit{op.left_start, op.left_start + op.left_length,
                       side.joined(op.right_start, op.right_start + op.right_length)});
  }
  return out;
}

// The greedy test of `holds_in_order`, with the common lines given one at a time.
template <typename CommonLine>
bool common_lines_in_order(std::string_view merged, std::size_t count, CommonLine common_line) {
  // Taking the earliest match for each wanted line leaves the most text for later ones, so a
  // failure means no other choice would fit. Merged lines a, b, a hold a, a but not b, b.
  LineCursor cursor(merged);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view wanted = common_line(k);
    while (true) {
      if (cursor.done()) return false;
      if (without_line_break(cursor.next()) == wanted) break;
    }
  }
  return true;
}

// The lines ours and theirs share: the equal runs of their diff, as ranges of ours' lines.
struct CommonRuns {
  const SplitText* ours = nullptr;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // (first line, count)
  std::size_t lines = 0;
};

CommonRuns common_runs_of(const sd::EditScript& script, const SplitText& ours) {
  CommonRuns common;
  common.ours = &ours;
  for (const sd::EditOperation& op : script) {
    if (op.kind != sd::EditKind::Equal || op.left_length == 0) continue;
    common.runs.emplace_back(op.left_start, op.left_length);
    common.lines += op.left_length;
  }
  return common;
}

// The same test as common_lines_in_order, with the wanted lines read from ours by range, so no
// separate list of them is built.
bool runs_in_order(std::string_view merged, const CommonRuns& common) {
  LineCursor cursor(merged);
  for (const auto& [first, count] : common.runs) {
    for (std::size_t i = first; i < first + count; ++i) {
      const std::string_view wanted = without_line_break(common.ours->line(i));
      while (true) {
        if (cursor.done()) return false;
        if (without_line_break(cursor.next()) == wanted) break;
      }
    }
  }
  return true;
}

// One run of the edit-list merge, kept as the pieces of its text: the base and the sides are
// viewed, not copied, until a run is chosen and written out once.
struct MergeRun {
  std::vector<std::string_view> pieces;
  // A deque leaves its strings in place as more are added, so the views in pieces stay valid. For
  // the same reason a run is moved, not copied: a copy's pieces would still view the strings of
  // the first run.
  std::deque<std::string> made;  // texts of resolved regions and conflict blocks
  std::vector<domain::MergeConflictRegion> regions;
  std::size_t size = 0;

  void add(std::string_view piece) {
    if (piece.empty()) return;
    pieces.push_back(piece);
    size += piece.size();
  }
  void add_made(std::string text) {
    made.push_back(std::move(text));
    add(made.back());
  }
};

void write_run(const MergeRun& run, std::string_view prefix, std::string& out) {
  out.clear();
  file_io::reserve_on_huge_pages(out, prefix.size() + run.size);
  out += prefix;
  for (const std::string_view piece : run.pieces) out += piece;
}

class EditListMerge {
 public:
  EditListMerge(const SplitText& base, std::span<const Edit> ours, std::span<const Edit> theirs,
                const std::optional<ConflictLabels>& labels, bool word_merge, MarkerLineEnding ending)
      : base_(base), ours_(ours), theirs_(theirs), labels_(labels), word_merge_(word_merge), ending_(ending) {}

  // Walks both lists in base order with i_ and j_. pos_ is the first base line not yet written:
  // each step copies the base up to its edit, writes the new text and moves pos_ past the replaced
  // lines. Call it once, since the result is moved out.
  MergeRun run() {
    while (i_ < ours_.size() || j_ < theirs_.size()) {
      if (j_ == theirs_.size()) {
        apply(ours_[i_++]);
      } else if (i_ == ours_.size()) {
        apply(theirs_[j_++]);
      } else if (!edits_overlap(ours_[i_], theirs_[j_])) {
        if (theirs_[j_].start <= ours_[i_].start) {
          apply(theirs_[j_++]);
        } else {
          apply(ours_[i_++]);
        }
      } else {
        merge_region();
      }
    }
    copy_base_to(base_.size());
    return std::move(run_);
  }

 private:
  void copy_base_to(std::size_t next) {
    if (next > pos_) run_.add(base_.joined(pos_, next));
  }

  void apply(const Edit& edit) {
    copy_base_to(edit.start);
    run_.add(edit.text);
    pos_ = std::max(pos_, edit.end);
  }

  // Grows the region of the two overlapping current edits, then resolves it.
  void merge_region() {
    const Edit& a = ours_[i_];
    const Edit& b = theirs_[j_];
    start_ = std::min(a.start, b.start);
    end_ = std::max(a.end, b.end);
    ends_inside_line_ = false;
    std::size_t ours_end = i_;
    std::size_t theirs_end = j_;
    absorb(ours_[ours_end++]);
    absorb(theirs_[theirs_end++]);
    // An edit taken from one side can move end_ far enough to reach the next edit of the other, so
    // both lists are tried until neither adds one. Ours [1,3) and [5,6) with theirs [2,6) start as
    // region [1,6), and the second edit of ours joins since 5 < 6.
    for (bool grew = true; grew;) {
      grew = false;
      while (ours_end < ours_.size() && qualifies(ours_[ours_end])) {
        absorb(ours_[ours_end++]);
        grew = true;
      }
      while (theirs_end < theirs_.size() && qualifies(theirs_[theirs_end])) {
        absorb(theirs_[theirs_end++]);
        grew = true;
      }
    }
    copy_base_to(start_);
    resolve(ours_.subspan(i_, ours_end - i_), theirs_.subspan(j_, theirs_end - j_));
    pos_ = std::max(pos_, end_);
    i_ = ours_end;
    j_ = theirs_end;
  }

  // Whether some edit in the region ends at its end inside a line is kept as the region grows.
  void absorb(const Edit& edit) {
    if (edit.end > end_) {
      end_ = edit.end;
      ends_inside_line_ = ends_inside_line(edit);
    } else if (edit.end == end_) {
      ends_inside_line_ = ends_inside_line_ || ends_inside_line(edit);
    }
  }

  // A region [2,4) takes an edit starting at 3 and an insertion at 4, but leaves [4,5) alone
  // unless the text at its own end stops inside a line. A zero-width region also takes what starts
  // at its point, where start < end_ cannot hold.
  bool qualifies(const Edit& edit) const {
    if (edit.start < end_) return true;
    if (start_ == end_ && edit.start == start_) return true;
    if (edit.start == end_ && ends_inside_line_) return true;
    return start_ != end_ && edit.start == end_ && edit.is_insertion();
  }

  void resolve(std::span<const Edit> ours, std::span<const Edit> theirs) {
    // Both sides are rebuilt over the same base range so the three texts can be compared whole.
    // Word merge is tried only when both sides changed the range differently, and a conflict block
    // is what remains when it is off or gives nothing.
    const std::string_view base_text = base_.joined(start_, end_);
    std::string ours_text = apply_region(base_, start_, end_, ours);
    std::string theirs_text = apply_region(base_, start_, end_, theirs);
    if (ours_text == theirs_text || theirs_text == base_text) {
      run_.add_made(std::move(ours_text));
      return;
    }
    if (ours_text == base_text) {
      run_.add_made(std::move(theirs_text));
      return;
    }
    if (word_merge_) {
      if (auto merged = merge_line_words(base_text, ours_text, theirs_text)) {
        run_.add_made(std::move(*merged));
        return;
      }
    }
    // Numbers start at 1 within each run. The block is built before ours_text and theirs_text are
    // moved into the region.
    const std::uint64_t number = run_.regions.size() + 1;
    std::string block = conflict_marker(number, labels_, ours_text, base_text, theirs_text, ending_);
    run_.regions.push_back(domain::MergeConflictRegion{number, std::string(base_text), std::move(ours_text),
                                                       std::move(theirs_text), block});
    run_.add_made(std::move(block));
  }

  const SplitText& base_;
  std::span<const Edit> ours_;
  std::span<const Edit> theirs_;
  const std::optional<ConflictLabels>& labels_;
  bool word_merge_;
  MarkerLineEnding ending_;
  MergeRun run_;
  std::size_t i_ = 0;
  std::size_t j_ = 0;
  std::size_t pos_ = 0;
  // The region being grown.
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ends_inside_line_ = false;
};

MergeRun run_merge(const SplitText& base, std::span<const Edit> ours, std::span<const Edit> theirs,
                   const std::optional<ConflictLabels>& labels, bool word_merge, MarkerLineEnding ending) {
  return EditListMerge(base, ours, theirs, labels, word_merge, ending).run();
}

// A candidate's standing: one that holds the common lines in order is better, then fewer conflicts.
struct RunScore {
  // The defaulted comparison goes by member order, so {false, 5} is less than, and thus better
  // than, {true, 0}. Swapping the members would change which run is chosen.
  bool out_of_order = false;
  std::size_t conflicts = 0;
  auto operator<=>(const RunScore&) const = default;
  bool perfect() const noexcept { return !out_of_order && conflicts == 0; }
};

// The base after the final line-break adjustment: it gains the marker line ending when both
// sides end with a break and it does not, and loses its last break when neither side has one.
std::string_view adjusted_base(std::string_view base, std::string_view ours, std::string_view theirs,
                               MarkerLineEnding ending, std::string& storage) {
  if (base.empty() || ours.empty() || theirs.empty()) return base;
  const bool ours_break = ends_with_line_break(ours);
  const bool theirs_break = ends_with_line_break(theirs);
  const bool base_break = ends_with_line_break(base);
  // With base "a\nb" and theirs "a\nb\nd\n", the base's last line would differ from theirs only by
  // its break and count as changed; with the break added they match. The result then views
  // storage, which must stay alive and unchanged while it is used.
  if (ours_break && theirs_break && !base_break) {
    storage.reserve(base.size() + 2);
    storage.assign(base);
    storage += line_break_of(ending);
    return storage;
  }
  if (!ours_break && !theirs_break && base_break) {
    // A last line ends with one break: a line feed, a carriage return, or both.
    return base.substr(0, base.size() - (base.ends_with("\r\n") ? 2 : 1));
  }
  return base;
}

// The line diffs the merge needs, from one intern table for the three texts.
struct LineDiffs {
  sd::EditScript ours;    // base to ours
  sd::EditScript theirs;  // base to theirs
  sd::EditScript shared;  // ours to theirs
};

LineDiffs line_diffs(const SplitText& base, const SplitText& ours, const SplitText& theirs) {
  // The sides mostly hold the base's lines: room for those is enough at first.
  sd::TextInternTable table(std::max({base.size(), ours.size(), theirs.size()}) + 16);
  // One table gives equal lines the same id in all three texts, so ids from any two of them can be
  // compared.
  const auto ids_of = [&](const SplitText& text) {
    return sd::intern(text.size(), [&](std::size_t i) { return text.line(i); }, table);
  };
  const std::vector<sd::Identity> base_ids = ids_of(base);
  const std::vector<sd::Identity> ours_ids = ids_of(ours);
  const std::vector<sd::Identity> theirs_ids = ids_of(theirs);
  LineDiffs diffs;
  diffs.ours = sd::bounded_diff(std::span<const sd::Identity>(base_ids), std::span<const sd::Identity>(ours_ids));
  diffs.theirs = sd::bounded_diff(std::span<const sd::Identity>(base_ids), std::span<const sd::Identity>(theirs_ids));
  diffs.shared = sd::bounded_diff(std::span<const sd::Identity>(ours_ids), std::span<const sd::Identity>(theirs_ids));
  return diffs;
}

// The candidates of the merge after the first run, by their edit lists, in trial order.
class Candidates {
 public:
  Candidates(const SplitText& base, const std::vector<Edit>& ours, const std::vector<Edit>& theirs, EditTexts& texts)
      : base_(base), texts_(texts), ours_plain_(ours), theirs_plain_(theirs) {}

  // (ours, theirs) of trial k, 0 to 7.
  std::pair<const std::vector<Edit>*, const std::vector<Edit>*> pair(int k) {
    enum Form { Plain, Down, Up };
    // The plain pair is not listed because merge_marked has already run it. Trials that slide one
    // side come before those that slide both, and a tie keeps the earlier run.
    static constexpr Form order[8][2] = {{Down, Plain}, {Up, Plain},   {Plain, Down}, {Plain, Up},
                                         {Down, Down},  {Down, Up},    {Up, Down},    {Up, Up}};
    return {form(order[k][0], ours_plain_, ours_down_, ours_up_), form(order[k][1], theirs_plain_, theirs_down_, theirs_up_)};
  }

 private:
  const std::vector<Edit>* form(int which, const std::vector<Edit>& plain, std::optional<std::vector<Edit>>& down,
                                std::optional<std::vector<Edit>>& up) {
    if (which == 0) return &plain;
    std::optional<std::vector<Edit>>& slid = which == 1 ? down : up;
    // Each slid list is made at most once, on first use, so pointers handed out by earlier trials
    // stay valid.
    if (!slid) slid = slid_edits(plain, base_, which == 1, texts_);
    return &*slid;
  }

  const SplitText& base_;
  EditTexts& texts_;
  const std::vector<Edit>& ours_plain_;
  const std::vector<Edit>& theirs_plain_;
  std::optional<std::vector<Edit>> ours_down_;
  std::optional<std::vector<Edit>> ours_up_;
  std::optional<std::vector<Edit>> theirs_down_;
  std::optional<std::vector<Edit>> theirs_up_;
};

constexpr int SLID_CANDIDATES = 8;

}  // namespace

MarkerLineEnding marker_line_ending(std::string_view base, std::string_view ours, std::string_view theirs) {
  EndingCounts counts;
  count_line_endings(base, counts);
  count_line_endings(ours, counts);
  count_line_endings(theirs, counts);
  // CRLF must beat LF outright but wins a tie with CR, while CR must beat both. Counts of lf 3,
  // crlf 3 and cr 0 give Lf, as do texts without breaks.
  if (counts.crlf > counts.lf && counts.crlf >= counts.cr) return MarkerLineEnding::CrLf;
  if (counts.cr > counts.crlf && counts.cr > counts.lf) return MarkerLineEnding::Cr;
  return MarkerLineEnding::Lf;
}

std::vector<Edit> edits(std::string_view base, std::string_view side) {
  const SplitText base_lines(base);
  const SplitText side_lines(side);
  sd::TextInternTable table(base_lines.size() + side_lines.size() + 16);
  std::vector<sd::Identity> left;
  std::vector<sd::Identity> right;
  for (std::size_t i = 0; i < base_lines.size(); ++i) left.push_back(table.id_of(base_lines.line(i)));
  for (std::size_t i = 0; i < side_lines.size(); ++i) right.push_back(table.id_of(side_lines.line(i)));
  return edits_from_script(sd::bounded_diff(std::span<const sd::Identity>(left), std::span<const sd::Identity>(right)),
                           side_lines);
}

// Ranges that merely touch, such as [1,2) and [2,3), are apart unless the first one's text stops
// inside a line and would run into what follows. An insertion overlaps a range it stands in or at
// either edge of, so one at 3 overlaps [1,3). Two insertions overlap at the same place.
bool edits_overlap(const Edit& ours, const Edit& theirs) {
  if (ours.end == theirs.start && ends_inside_line(ours)) return true;
  if (theirs.end == ours.start && ends_inside_line(theirs)) return true;
  if (ours.is_insertion() && theirs.is_insertion()) return ours.start == theirs.start;
  if (ours.is_insertion() && ours.start == theirs.end) return true;
  if (ours.start == theirs.start) return true;
  if (ours.start < theirs.end && theirs.start < ours.end) return true;
  return theirs.is_insertion() && theirs.start == ours.end;
}

MergedText merge_edits(const SplitText& base, std::span<const Edit> ours, std::span<const Edit> theirs,
                       const std::optional<ConflictLabels>& labels, bool word_merge, MarkerLineEnding ending) {
  MergeRun run = run_merge(base, ours, theirs, labels, word_merge, ending);
  MergedText merged;
  write_run(run, {}, merged.text);
  merged.regions = std::move(run.regions);
  return merged;
}

std::vector<std::string_view> common_lines(std::string_view ours, std::string_view theirs) {
  const std::vector<std::string_view> ours_lines = lines(ours);
  const std::vector<std::string_view> theirs_lines = lines(theirs);
  std::vector<std::string_view> common;
  for (const sd::EditOperation& op : sd::bounded_diff(std::span<const std::string_view>(ours_lines),
                                                      std::span<const std::string_view>(theirs_lines))) {
    if (op.kind != sd::EditKind::Equal) continue;
    // The break comes off here to suit holds_in_order, which compares lines without theirs.
    for (std::size_t i = op.left_start; i < op.left_start + op.left_length; ++i)
      common.push_back(without_line_break(ours_lines[i]));
  }
  return common;
}

bool holds_in_order(std::string_view merged, std::span<const std::string_view> common) {
  return common_lines_in_order(merged, common.size(), [&](std::size_t k) { return common[k]; });
}

// Moves pure deletions and insertions through equal base lines as far as they go. The side's text
// stays the same, but the edit's new place can decide whether it overlaps an edit of the other
// side. Replacements pass through unchanged.
std::vector<Edit> slid_edits(std::span<const Edit> edits, const SplitText& base, bool forward, EditTexts& texts) {
  std::vector<Edit> out;
  out.reserve(edits.size());
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // The lower bound is the previous edit after its slide and the upper bound is the next edit
    // before its own, so edits stay in order and do not cross.
    const std::size_t lower = i == 0 ? 0 : out.back().end;
    const std::size_t upper = i + 1 < edits.size() ? edits[i + 1].start : base.size();
    Edit edit = edits[i];
    if (edit.text.empty() && edit.start < edit.end) {
      if (forward) {
        while (edit.end < upper && base.line(edit.start) == base.line(edit.end)) {
          ++edit.start;
          ++edit.end;
        }
      } else {
        while (lower < edit.start && base.line(edit.start - 1) == base.line(edit.end - 1)) {
          --edit.start;
          --edit.end;
        }
      }
    } else if (edit.is_insertion() && !edit.text.empty()) {
      // The inserted lines turn round as they slide: the one passed over goes to the other end.
      const std::vector<std::string_view> inserted = lines(edit.text);
      const std::size_t count = inserted.size();
      std::size_t first = 0;
      std::size_t at = edit.start;
      if (forward) {
        while (at < upper && inserted[first] == base.line(at)) {
          first = (first + 1) % count;
          ++at;
        }
      } else {
        // Adding count before subtracting 1 keeps the unsigned index from wrapping when first is
        // 0.
        while (lower < at && inserted[(first + count - 1) % count] == base.line(at - 1)) {
          first = (first + count - 1) % count;
          --at;
        }
      }
      if (first != 0) {
        std::string turned;
        turned.reserve(edit.text.size());
        for (std::size_t k = 0; k < count; ++k) turned += inserted[(first + k) % count];
        texts.push_back(std::move(turned));
        edit.text = texts.back();
      }
      edit.start = at;
      edit.end = at;
    }
    out.push_back(edit);
  }
  return out;
}

// Moves each end of an edit outward while the base lines on its two sides are equal, then rebuilds
// the text to include the lines now covered. In base a, x, x, b the deletion [2,3) becomes [1,3)
// with one x as its text, so it can meet a change the other side made to the first x.
std::vector<Edit> widened_edits(std::span<const Edit> edits, const SplitText& base, EditTexts& texts) {
  struct Group {
    std::size_t start;
    std::size_t end;
    std::size_t first;  // the edits of the group, [first, last)
    std::size_t last;
  };
  const std::size_t count = base.size();
  std::vector<Group> groups;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    std::size_t start = edits[i].start;
    while (start > 0 && start < count && base.line(start - 1) == base.line(start)) --start;
    std::size_t end = edits[i].end;
    // An insertion before the first line has end 0, where end - 1 would wrap; an end at the base's
    // size has no line after it.
    if (end > 0 && end < count) {
      while (end < count && base.line(end) == base.line(end - 1)) ++end;
    }
    // Widening can make neighbouring edits of one side run into each other, while the merge walk
    // needs separate ranges in order, so such edits share a group. Groups that only touch stay
    // apart.
    if (!groups.empty() && start < groups.back().end) {
      groups.back().end = std::max(groups.back().end, end);
      groups.back().last = i + 1;
    } else {
      groups.push_back(Group{start, end, i, i + 1});
    }
  }
  std::vector<Edit> out;
  out.reserve(groups.size());
  for (const Group& g : groups) {
    texts.push_back(apply_region(base, g.start, g.end, edits.subspan(g.first, g.last - g.first)));
    out.push_back(Edit{g.start, g.end, texts.back()});
  }
  return out;
}

// Gives one side's text for base lines [start, end). The edits must be in base order and lie in
// that range. Over lines a, b, c, the edit [1,2) to x gives a, x, c; with no edits the base lines
// come back as they are.
std::string apply_region(const SplitText& base, std::size_t start, std::size_t end, std::span<const Edit> edits) {
  std::string out;
  std::size_t pos = start;
  for (const Edit& edit : edits) {
    if (edit.start > pos) out += base.joined(pos, edit.start);
    out += edit.text;
    pos = std::max(pos, edit.end);
  }
  if (end > pos) out += base.joined(pos, end);
  return out;
}

domain::ThreeWayMergeResult merge_marked(std::string_view base, std::string_view ours, std::string_view theirs,
                                         const std::optional<ConflictLabels>& labels, bool word_merge) {
  // The result takes the mark of ours or none. Marks are cut before the texts are compared, so a
  // mark on one side alone does not count as a change.
  const bool ours_mark = ours.size() >= UTF8_MARK.size() && ours.starts_with(UTF8_MARK);
  const std::string_view mark = ours_mark ? UTF8_MARK : std::string_view();
  base = without_mark(base);
  ours = without_mark(ours);
  theirs = without_mark(theirs);

  domain::ThreeWayMergeResult result;
  const auto take_whole = [&](std::string_view text) {
    file_io::reserve_on_huge_pages(result.merged, mark.size() + text.size());
    result.merged.append(mark).append(text);
    return std::move(result);
  };
  if (ours == theirs) return take_whole(ours);
  if (ours == base) return take_whole(theirs);
  if (theirs == base) return take_whole(ours);

  const MarkerLineEnding ending = marker_line_ending(base, ours, theirs);
  // Declared before base_lines because the adjusted base may be a view of this string.
  std::string base_storage;
  const SplitText base_lines(adjusted_base(base, ours, theirs, ending, base_storage));
  const SplitText ours_lines(ours);
  const SplitText theirs_lines(theirs);
  std::vector<Edit> ours_edits;
  std::vector<Edit> theirs_edits;
  CommonRuns common;
  {
    const LineDiffs diffs = line_diffs(base_lines, ours_lines, theirs_lines);
    ours_edits = edits_from_script(diffs.ours, ours_lines);
    theirs_edits = edits_from_script(diffs.theirs, theirs_lines);
    common = common_runs_of(diffs.shared, ours_lines);
  }

  // Every run is written into this one buffer, which ends up holding the chosen one.
  std::string buffer;
  // Reads the buffer, so write_run has to come before each call. The mark is skipped, or it would
  // count as part of the first line.
  const auto in_order = [&] { return runs_in_order(std::string_view(buffer).substr(mark.size()), common); };
  MergeRun best = run_merge(base_lines, ours_edits, theirs_edits, labels, word_merge, ending);
  write_run(best, mark, buffer);
  bool buffer_holds_best = true;
  RunScore best_score{!in_order(), best.regions.size()};

  if (!best_score.perfect()) {
    // Slid and widened edits view strings kept here, and so may the pieces of best. The last write
    // of best therefore has to happen inside this block.
    EditTexts texts;
    Candidates candidates(base_lines, ours_edits, theirs_edits, texts);
    std::vector<std::pair<const std::vector<Edit>*, const std::vector<Edit>*>> tried{{&ours_edits, &theirs_edits}};
    for (int k = 0; k < SLID_CANDIDATES && !best_score.perfect(); ++k) {
      const auto pair = candidates.pair(k);
      // The same edit lists merge to the same text: only a new pair can do better.
      const bool seen = std::any_of(tried.begin(), tried.end(), [&](const auto& earlier) {
        // Lists are compared by content: when nothing can slide, a slid list equals the plain one
        // and the trial is skipped.
        return *earlier.first == *pair.first && *earlier.second == *pair.second;
      });
      if (seen) continue;
      tried.push_back(pair);
      MergeRun run = run_merge(base_lines, *pair.first, *pair.second, labels, word_merge, ending);
      write_run(run, mark, buffer);
      buffer_holds_best = false;
      const RunScore score{!in_order(), run.regions.size()};
      if (score < best_score) {
        best = std::move(run);
        best_score = score;
        buffer_holds_best = true;
      }
    }
    // A widened run is taken whenever it holds the shared lines in order, even with more conflicts
    // than best. It is merged without word merging, so regions changed differently by both sides
    // become conflict blocks.
    if (best_score.out_of_order) {
      const std::vector<Edit> ours_wide = widened_edits(ours_edits, base_lines, texts);
      const std::vector<Edit> theirs_wide = widened_edits(theirs_edits, base_lines, texts);
      MergeRun run = run_merge(base_lines, ours_wide, theirs_wide, labels, false, ending);
      write_run(run, mark, buffer);
      buffer_holds_best = false;
      if (in_order()) {
        best = std::move(run);
        buffer_holds_best = true;
      }
    }
    // A trial that was not chosen has overwritten the buffer, so the chosen run is written again
    // from its pieces.
    if (!buffer_holds_best) write_run(best, mark, buffer);
  }

  result.merged = std::move(buffer);
  result.conflict_regions = std::move(best.regions);
  result.conflicts = result.conflict_regions.size();
  result.clean = result.conflicts == 0;
  return result;
}

}  // namespace quorvel::comparison::merge
