/*
 * Carries the changes between two renderings over to a target text that has its own indentation,
 * spacing and comments. keep_layout matches the target's rendering to the target by line content,
 * then turns the difference between the renderings into edits on target lines; if a needed line
 * has no sure place it returns none, and the caller must be ready for that. with_own_comments
 * works apart from this and gives new or replaced lines the comments of another text. The small
 * line functions return views into their argument, so the text must outlive them.
 */
#include "engines/data_merge/layout/layout.hpp"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/merge/lines.hpp"

namespace quorvel::comparison::data_merge::layout {

namespace {

using sequence_diff::EditKind;

std::string_view lo_body(std::string_view line) noexcept { return line.substr(0, line.size() - ending(line).size()); }

// (rendered line, leading white space of its target line), ascending.
using AnchorList = std::vector<std::pair<std::size_t, std::string_view>>;

// Target indentations, looked up by the spaces of a rendered line, first together with is_item.
// Items need their own key: with "l:" and "- 1" both rendered at 0 spaces and the target holding "
// - 1", a new item must get three spaces and a new key none.
struct Anchors {
  std::map<std::pair<std::size_t, bool>, AnchorList> by_form;
  std::map<std::size_t, AnchorList> by_spaces;

  // Swaps the spaces of each line for the indentation of the anchor nearest to rendered line p; a
  // line without an anchor for its space count stays as it is.
  std::string indent(std::span<const std::string_view> lines, std::size_t p) const {
    std::string out;
    for (std::string_view line : lines) {
      const std::size_t n = space_count(line);
      const AnchorList* list = nullptr;
      if (auto found = by_form.find({n, is_item(line)}); found != by_form.end() && !found->second.empty())
        list = &found->second;
      else if (auto spaces = by_spaces.find(n); spaces != by_spaces.end() && !spaces->second.empty())
        list = &spaces->second;
      if (!list) {
        out += line;
        continue;
      }
      std::size_t l = 0;
      while (l < list->size() && (*list)[l].first < p) ++l;
      // l counts the anchors before p. If it is 0, the first anchor is the nearest; otherwise the
      // earlier neighbour wins a tie: for p = 5, anchors 3 and 7 give 3, while 3 and 6 give 6.
      const std::pair<std::size_t, std::string_view>* chosen = &(*list)[0];
      if (l > 0) {
        chosen = &(*list)[l - 1];
        if (l < list->size() && (*list)[l].first - p < p - (*list)[l - 1].first) chosen = &(*list)[l];
      }
      out += chosen->second;
      out += line.substr(n);
    }
    return out;
  }
};

// Replaces the target lines from first up to but not including end; first == end inserts, and an
// empty text deletes.
struct Edit {
  std::size_t first;
  std::size_t end;
  std::string text;
};

// The break a new line gets after a text that ends without one.
std::string_view lo_break_of(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    const std::string_view e = ending(line);
    if (e.empty()) continue;
    if (e == "\r") return "\r";
    if (e == "\r\n") return "\r\n";
    return "\n";
  }
  return "\n";
}

}  // namespace

std::optional<std::size_t> comment_start(data::DataFormat format, std::string_view body) {
  const auto kind = format.kind();
  if (kind == data::DataFormat::Ini || kind == data::DataFormat::Plist) return std::nullopt;
  // Starting with a space lets a # in the first column count as following white space.
  char32_t previous = ' ';
  char32_t open = 0;  // the quote of the open string
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t here = at;
    const char32_t c = encodings::next_code_point(body, at);
    if (open == '"') {
      if (c == '\\') {
        if (at < body.size()) encodings::next_code_point(body, at);
      } else if (c == '"') {
        open = 0;
      }
      previous = c;
      continue;
    }
    if (open == '\'') {
      if (c == '\'') {
        // In YAML two single quotes inside such a string stand for one, so the string stays open;
        // in TOML the first one closes it.
        if (kind == data::DataFormat::Yaml && at < body.size() && body[at] == '\'') ++at;
        else open = 0;
      }
      previous = c;
      continue;
    }
    if (kind == data::DataFormat::Json) {
      if (c == '"') open = c;
      else if (c == '/' && body.substr(here).starts_with("//")) return here;
    } else {
      const bool after_space = encodings::is_unicode_white_space(previous);
      if (c == '#' && after_space) return here;
      if (c == '"' || c == '\'') {
        // In YAML a quote within a plain word is text: in "a: don't # c" the apostrophe opens
        // nothing and the comment is found at 9. In TOML each quote outside a string opens one.
        const bool opens = kind == data::DataFormat::Toml || here == 0 || after_space ||
                           std::u32string_view(U"[{,:-?").find(previous) != std::u32string_view::npos;
        if (opens) open = c;
      }
    }
    previous = c;
  }
  return std::nullopt;
}

std::string_view ending(std::string_view line) noexcept {
  std::size_t n = line.size();
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  return line.substr(n);
}

std::string_view content_of(data::DataFormat format, std::string_view line) {
  std::string_view body = lo_body(line);
  if (auto start = comment_start(format, body)) body = body.substr(0, *start);
  return encodings::trim_unicode_white_space(body);
}

// The gap before the comment belongs to it, so appending the result to a trimmed line restores the
// spacing.
std::string_view comment_of(data::DataFormat format, std::string_view line) {
  const std::string_view body = lo_body(line);
  const auto start = comment_start(format, body);
  if (!start) return {};
  const std::size_t from = encodings::trim_unicode_white_space_end(body.substr(0, *start)).size();
  return body.substr(from);
}

std::string_view leading_space(std::string_view line) noexcept {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return line.substr(0, n);
}

std::size_t space_count(std::string_view line) noexcept {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

bool is_item(std::string_view line) noexcept {
  const std::string_view rest = line.substr(space_count(line));
  if (rest.starts_with("- ")) return true;
  return rest.starts_with('-') && ending(rest).size() == rest.size() - 1;
}

std::optional<std::string> keep_layout(data::DataFormat format, std::string_view target,
                                       std::string_view target_rendering, std::string_view merged_rendering) {
  if (target == target_rendering) return std::string(merged_rendering);
  const std::vector<std::string_view> la = merge::lines(target);
  const std::vector<std::string_view> lb = merge::lines(target_rendering);
  const std::vector<std::string_view> lc = merge::lines(merged_rendering);

  // Which target line each rendered line stands for, by content.
  std::vector<std::size_t> filled;
  std::vector<std::string_view> target_contents;
  for (std::size_t i = 0; i < la.size(); ++i) {
    // Blank and comment lines have no content to match, so they are skipped and filled keeps the
    // real indexes: "# c\na: 1" gives filled = {1}.
    const std::string_view content = content_of(format, la[i]);
    if (content.empty()) continue;
    filled.push_back(i);
    target_contents.push_back(content);
  }
  std::vector<std::string_view> rendered_contents;
  rendered_contents.reserve(lb.size());
  for (std::string_view line : lb) rendered_contents.push_back(content_of(format, line));
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> stands_for(lb.size(), none);
  for (const auto& op : sequence_diff::bounded_diff(std::span<const std::string_view>(rendered_contents),
                                                    std::span<const std::string_view>(target_contents)))
    if (op.kind == EditKind::Equal)
      for (std::size_t k = 0; k < op.left_length; ++k) stands_for[op.left_start + k] = filled[op.right_start + k];

  // j rises, so each list is sorted by rendered line, which the search in Anchors::indent needs.
  Anchors anchors;
  for (std::size_t j = 0; j < lb.size(); ++j) {
    if (stands_for[j] == none) continue;
    const std::pair<std::size_t, std::string_view> anchor{j, leading_space(la[stands_for[j]])};
    const std::size_t n = space_count(lb[j]);
    anchors.by_form[{n, is_item(lb[j])}].push_back(anchor);
    anchors.by_spaces[n].push_back(anchor);
  }

  std::vector<Edit> edits;
  const std::span<const std::string_view> new_lines(lc);
  for (const auto& op : sequence_diff::bounded_diff(std::span<const std::string_view>(lb), new_lines)) {
    if (op.kind == EditKind::Equal) continue;
    const std::size_t os = op.left_start, oe = os + op.left_length;
    const std::size_t ns = op.right_start, ne = ns + op.right_length;
    const auto replacement = new_lines.subspan(ns, ne - ns);
    // A pure insertion goes right below the target line of the rendered line before it. At the
    // very start it goes above the first rendered line's target, so a comment heading the file
    // stays on top.
    if (os == oe) {
      std::size_t at;
      if (os > 0) {
        if (stands_for[os - 1] == none) return std::nullopt;
        at = stands_for[os - 1] + 1;
      } else {
        if (lb.empty() || stands_for[0] == none) return std::nullopt;
        at = stands_for[0];
      }
      edits.push_back({at, at, anchors.indent(replacement, os)});
      continue;
    }
    std::vector<std::size_t> idx;
    // One line without a place in the target gives up the whole attempt, since there is no telling
    // which target line to change.
    for (std::size_t j = os; j < oe; ++j) {
      if (stands_for[j] == none) return std::nullopt;
      idx.push_back(stands_for[j]);
    }
    // Lines cannot be paired when the counts differ, so the block is replaced as a whole, with the
    // comment and blank lines in between. A deletion comes this way too, with an empty text.
    if (oe - os != ne - ns) {
      edits.push_back({idx.front(), idx.back() + 1, anchors.indent(replacement, os)});
      continue;
    }
    for (std::size_t k = 0; k < idx.size(); ++k) {
      const std::string_view a = la[idx[k]], b = lb[os + k], c = lc[ns + k];
      const std::size_t nc = space_count(c);
      std::string line;
      if (nc == space_count(b)) {
        line = leading_space(a);
      } else {
        // The change of depth is applied to the target's own depth: rendered 2 to 4 over a target
        // at 6 gives 4 + 6 - 2 = 8. The sum is signed because it can fall below 0, which becomes
        // no indentation.
        const long spaces = static_cast<long>(nc) + static_cast<long>(space_count(a)) - static_cast<long>(space_count(b));
        line.assign(spaces > 0 ? static_cast<std::size_t>(spaces) : 0, ' ');
      }
      line += lo_body(c).substr(nc);
      const std::string_view comment = comment_of(format, a);
      // The target's comment survives unless the new line brings its own. Trailing white space
      // goes first, as the comment carries its gap.
      if (!comment.empty() && !comment_start(format, line)) {
        line.resize(encodings::trim_unicode_white_space_end(line).size());
        line += comment;
      }
      line += ending(a);
      edits.push_back({idx[k], idx[k] + 1, std::move(line)});
    }
  }

  std::string out;
  out.reserve(target.size() + merged_rendering.size() / 8);
  std::size_t cursor = 0;
  const std::string_view line_break = lo_break_of(lc);
  for (const Edit& edit : edits) {
    // Edits must rise through the target; one that starts before the cursor would touch lines
    // already passed.
    if (edit.first < cursor) return std::nullopt;
    for (; cursor < edit.first; ++cursor) out += la[cursor];
    // A target without a final line break would otherwise run into the added text, as in "a: 1b:
    // 2".
    if (!edit.text.empty() && !out.empty() && out.back() != '\n' && out.back() != '\r') out += line_break;
    out += edit.text;
    cursor = edit.end;
  }
  for (; cursor < la.size(); ++cursor) out += la[cursor];
  return out;
}

// Flagged lines lose the comment they came with, even if own offers none in its place; the others
// are copied unchanged.
std::string with_own_comments(data::DataFormat format, std::string_view text, std::string_view reference,
                              std::string_view own) {
  const std::vector<std::string_view> lt = merge::lines(text);
  const std::vector<std::string_view> lr = merge::lines(reference);
  std::vector<bool> flagged(lt.size(), false);
  for (const auto& op : sequence_diff::bounded_diff(std::span<const std::string_view>(lr),
                                                    std::span<const std::string_view>(lt)))
    if (op.kind == EditKind::Insert || op.kind == EditKind::Replace)
      for (std::size_t k = 0; k < op.right_length; ++k) flagged[op.right_start + k] = true;
  // content -> (comment of its first line, whether a later line disagrees)
  std::unordered_map<std::string_view, std::pair<std::string_view, bool>> comments;
  bool any_flagged = false;
  for (bool f : flagged) any_flagged = any_flagged || f;
  if (any_flagged) {
    for (std::string_view line : merge::lines(own)) {
      const std::string_view content = content_of(format, line);
      const std::string_view comment = comment_of(format, line);
      // The first line of a content sets its comment; a later one with another comment, or with
      // none where the first had one, marks the content as ambiguous.
      auto [at, fresh] = comments.try_emplace(content, comment, false);
      if (!fresh && at->second.first != comment) at->second.second = true;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lt.size(); ++i) {
    const std::string_view line = lt[i];
    const std::string_view content = flagged[i] ? content_of(format, line) : std::string_view();
    if (content.empty()) {
      out += line;
      continue;
    }
    std::string_view own_comment;
    if (auto found = comments.find(content); found != comments.end() && !found->second.second)
      own_comment = found->second.first;
    std::string_view body = lo_body(line);
    if (auto start = comment_start(format, body)) body = body.substr(0, *start);
    out += encodings::trim_unicode_white_space_end(body);
    out += own_comment;
    out += ending(line);
  }
  return out;
}

}  // namespace quorvel::comparison::data_merge::layout
