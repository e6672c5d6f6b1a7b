#include "engines/data_merge/layout/layout.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/encodings/white_space.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/merge/lines.hpp"

namespace quorvel::comparison::data_merge::layout {

namespace {

namespace sd = sequence_diff;

// One code point of UTF-8 at `at`, and its length; a malformed byte counts as one character that
// is no white space.
std::pair<char32_t, std::size_t> lk_decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  if (length == 1) return {lead, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

std::string_view lk_body(std::string_view line) noexcept { return line.substr(0, line.size() - ending(line).size()); }

// A change run of a diff: old lines [old_start, old_end) become new lines [new_start, new_end).
struct lk_Change {
  std::size_t old_start, old_end, new_start, new_end;
};

// The diff's runs other than equal ones, neighbouring operations joined into one run.
std::vector<lk_Change> lk_changes(std::span<const std::string_view> old_lines,
                                  std::span<const std::string_view> new_lines) {
  std::vector<lk_Change> out;
  if (old_lines.empty() && new_lines.empty()) return out;
  const sd::EditScript script = sd::renumbered(sd::bounded_diff(old_lines, new_lines));
  bool open = false;
  for (const sd::EditOperation& op : script) {
    if (op.kind == sd::EditKind::Equal) {
      if (op.left_length > 0) open = false;
      continue;
    }
    if (op.left_length == 0 && op.right_length == 0) continue;
    if (!open) out.push_back({op.left_start, op.left_start, op.right_start, op.right_start});
    open = true;
    out.back().old_end = op.left_start + op.left_length;
    out.back().new_end = op.right_start + op.right_length;
  }
  return out;
}

std::vector<std::string_view> lk_contents(data::DataFormat format, std::span<const std::string_view> lines) {
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  for (std::string_view line : lines) out.push_back(content_of(format, line));
  return out;
}

// The ending put before text appended to a result that does not end with one: the merged
// rendering's first ending, as a lone carriage return, a carriage return and line feed, or a
// line feed.
std::string_view lk_join_ending(std::span<const std::string_view> merged) {
  for (std::string_view line : merged) {
    const std::string_view end = ending(line);
    if (end.empty()) continue;
    if (end == "\r") return "\r";
    if (end == "\r\n") return "\r\n";
    return "\n";
  }
  return "\n";
}

// A rendered line changed in place, made from the target line `a`, the rendered line `b` it
// stood for and its new rendering `c`.
std::string lk_changed_line(data::DataFormat format, std::string_view a, std::string_view b, std::string_view c) {
  const std::size_t n_c = space_count(c);
  std::string line;
  if (n_c == space_count(b)) {
    line = leading_space(a);
  } else {
    const std::ptrdiff_t spaces = static_cast<std::ptrdiff_t>(n_c + space_count(a)) - static_cast<std::ptrdiff_t>(space_count(b));
    line.assign(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, spaces)), ' ');
  }
  line += lk_body(c).substr(n_c);
  const std::string_view comment = comment_of(format, a);
  if (!comment.empty() && !comment_start(format, line)) {
    line.resize(encodings::trim_unicode_white_space_end(line).size());
    line += comment;
  }
  line += ending(a);
  return line;
}

struct lk_Edit {
  std::size_t first, end;
  std::string text;
};

}  // namespace

std::optional<std::size_t> comment_start(data::DataFormat format, std::string_view body) {
  const auto kind = format.kind();
  if (kind == data::DataFormat::Ini || kind == data::DataFormat::Plist) return std::nullopt;
  char32_t previous = U' ';
  char quote = 0;  // the quote that opened the string we are in
  for (std::size_t at = 0; at < body.size();) {
    const auto [c, length] = lk_decode(body, at);
    if (quote == '"') {
      if (c == U'\\') {
        at += 1;
        if (at < body.size()) at += lk_decode(body, at).second;
        previous = U'x';
        continue;
      }
      if (c == U'"') quote = 0;
    } else if (quote == '\'') {
      if (c == U'\'') {
        if (kind == data::DataFormat::Yaml && at + 1 < body.size() && body[at + 1] == '\'') {
          at += 2;
          previous = U'\'';
          continue;
        }
        quote = 0;
      }
    } else if (kind == data::DataFormat::Json) {
      if (c == U'"') quote = '"';
      else if (c == U'/' && body.substr(at).starts_with("//")) return at;
    } else {
      const bool after_space = encodings::is_unicode_white_space(previous);
      if (c == U'#' && after_space) return at;
      if (c == U'"' || c == U'\'') {
        const bool opens = kind == data::DataFormat::Toml || after_space ||
                           (previous < 0x80 && std::string_view("[{,:-?").find(static_cast<char>(previous)) !=
                                                   std::string_view::npos);
        if (opens) quote = static_cast<char>(c);
      }
    }
    previous = c;
    at += length;
  }
  return std::nullopt;
}

std::string_view content_of(data::DataFormat format, std::string_view line) {
  const std::string_view body = lk_body(line);
  const auto start = comment_start(format, body);
  return encodings::trim_unicode_white_space(body.substr(0, start.value_or(body.size())));
}

std::string_view comment_of(data::DataFormat format, std::string_view line) {
  const std::string_view body = lk_body(line);
  const auto start = comment_start(format, body);
  if (!start) return {};
  const std::size_t from = encodings::trim_unicode_white_space_end(body.substr(0, *start)).size();
  return body.substr(from);
}

std::string_view ending(std::string_view line) noexcept {
  std::size_t size = line.size();
  while (size > 0 && (line[size - 1] == '\r' || line[size - 1] == '\n')) --size;
  return line.substr(size);
}

std::string_view leading_space(std::string_view line) noexcept {
  return line.substr(0, std::min(line.find_first_not_of(" \t"), line.size()));
}

std::size_t space_count(std::string_view line) noexcept {
  return std::min(line.find_first_not_of(' '), line.size());
}

bool is_item(std::string_view line) noexcept {
  const std::string_view rest = line.substr(space_count(line));
  return rest.starts_with("- ") || (rest.starts_with('-') && ending(rest).size() == rest.size() - 1);
}

void Anchors::add(std::size_t rendered, std::string_view line, std::string_view leading) {
  const std::size_t count = space_count(line);
  by_kind_[{count, is_item(line)}].push_back({rendered, leading});
  by_count_[count].push_back({rendered, leading});
}

std::string Anchors::indent(std::span<const std::string_view> lines, std::size_t position) const {
  std::string out;
  for (std::string_view line : lines) {
    const std::size_t count = space_count(line);
    const std::vector<Anchor>* list = nullptr;
    if (auto found = by_kind_.find({count, is_item(line)}); found != by_kind_.end() && !found->second.empty())
      list = &found->second;
    else if (auto alone = by_count_.find(count); alone != by_count_.end() && !alone->second.empty())
      list = &alone->second;
    if (list == nullptr) {
      out += line;
      continue;
    }
    const auto below = std::partition_point(list->begin(), list->end(),
                                            [&](const Anchor& a) { return a.rendered < position; });
    const std::size_t l = static_cast<std::size_t>(below - list->begin());
    const Anchor* chosen = &(*list)[0];
    if (l > 0) {
      chosen = &(*list)[l - 1];
      if (l < list->size() && (*list)[l].rendered - position < position - (*list)[l - 1].rendered)
        chosen = &(*list)[l];
    }
    out += chosen->leading;
    out += line.substr(count);
  }
  return out;
}

std::optional<std::string> keep_layout(data::DataFormat format, std::string_view target,
                                       std::string_view target_rendering, std::string_view merged_rendering) {
  if (target == target_rendering) return std::string(merged_rendering);
  const std::vector<std::string_view> la = merge::lines(target);
  const std::vector<std::string_view> lb = merge::lines(target_rendering);
  const std::vector<std::string_view> lc = merge::lines(merged_rendering);

  // Which target line each rendered line stands for, by content.
  std::vector<std::string_view> target_contents;
  std::vector<std::size_t> target_index;
  for (std::size_t i = 0; i < la.size(); ++i) {
    const std::string_view content = content_of(format, la[i]);
    if (content.empty()) continue;
    target_contents.push_back(content);
    target_index.push_back(i);
  }
  const std::vector<std::string_view> rendered_contents = lk_contents(format, lb);
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> stands_for(lb.size(), NONE);
  if (!rendered_contents.empty() || !target_contents.empty()) {
    for (const sd::EditOperation& op : sd::renumbered(sd::bounded_diff(
             std::span<const std::string_view>(rendered_contents), std::span<const std::string_view>(target_contents)))) {
      if (op.kind != sd::EditKind::Equal) continue;
      for (std::size_t k = 0; k < op.left_length; ++k) stands_for[op.left_start + k] = target_index[op.right_start + k];
    }
  }

  Anchors anchors;
  for (std::size_t j = 0; j < lb.size(); ++j)
    if (stands_for[j] != NONE) anchors.add(j, lb[j], leading_space(la[stands_for[j]]));

  std::vector<lk_Edit> edits;
  for (const lk_Change& change : lk_changes(lb, lc)) {
    const std::span<const std::string_view> added(lc.data() + change.new_start, change.new_end - change.new_start);
    if (change.old_start == change.old_end) {
      std::size_t at = 0;
      if (change.old_start > 0) {
        if (stands_for[change.old_start - 1] == NONE) return std::nullopt;
        at = stands_for[change.old_start - 1] + 1;
      } else {
        if (lb.empty() || stands_for[0] == NONE) return std::nullopt;
        at = stands_for[0];
      }
      edits.push_back({at, at, anchors.indent(added, change.old_start)});
      continue;
    }
    for (std::size_t j = change.old_start; j < change.old_end; ++j)
      if (stands_for[j] == NONE) return std::nullopt;
    if (change.old_end - change.old_start == added.size()) {
      for (std::size_t k = 0; k < added.size(); ++k) {
        const std::size_t i = stands_for[change.old_start + k];
        edits.push_back({i, i + 1, lk_changed_line(format, la[i], lb[change.old_start + k], added[k])});
      }
    } else {
      edits.push_back({stands_for[change.old_start], stands_for[change.old_end - 1] + 1,
                       anchors.indent(added, change.old_start)});
    }
  }

  std::string out;
  std::size_t cursor = 0;
  const std::string_view join_ending = lk_join_ending(lc);
  for (const lk_Edit& edit : edits) {
    if (edit.first < cursor) return std::nullopt;
    for (; cursor < edit.first; ++cursor) out += la[cursor];
    if (!edit.text.empty() && !out.empty() && out.back() != '\n' && out.back() != '\r') out += join_ending;
    out += edit.text;
    cursor = edit.end;
  }
  for (; cursor < la.size(); ++cursor) out += la[cursor];
  return out;
}

std::string with_own_comments(data::DataFormat format, std::string_view text, std::string_view reference,
                              std::string_view own) {
  const std::vector<std::string_view> lt = merge::lines(text);
  const std::vector<std::string_view> lr = merge::lines(reference);
  std::vector<bool> flagged(lt.size(), false);
  for (const lk_Change& change : lk_changes(lr, lt))
    for (std::size_t k = change.new_start; k < change.new_end; ++k) flagged[k] = true;

  // Each content of the own text with its one comment; a content seen with two comments has none.
  std::unordered_map<std::string_view, std::optional<std::string_view>> comments;
  for (std::string_view line : merge::lines(own)) {
    const std::string_view content = content_of(format, line);
    const std::string_view comment = comment_of(format, line);
    auto [at, added] = comments.try_emplace(content, comment);
    if (!added && at->second && *at->second != comment) at->second.reset();
  }

  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < lt.size(); ++k) {
    const std::string_view line = lt[k];
    const std::string_view content = content_of(format, line);
    if (!flagged[k] || content.empty()) {
      out += line;
      continue;
    }
    std::string_view comment;
    if (auto found = comments.find(content); found != comments.end() && found->second) comment = *found->second;
    const std::string_view body = lk_body(line);
    const std::string_view before = body.substr(0, comment_start(format, body).value_or(body.size()));
    out += encodings::trim_unicode_white_space_end(before);
    out += comment;
    out += ending(line);
  }
  return out;
}

}  // namespace quorvel::comparison::data_merge::layout
