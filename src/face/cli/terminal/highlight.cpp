#include "face/cli/terminal/highlight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "face/cli/terminal/internal/embedded_syntax.hpp"
#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "face/cli/terminal/internal/theme.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "base/encodings/utf8.hpp"
#include "base/threads/cores.hpp"
#include "base/threads/late_release.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::cli::terminal {

namespace {

// Cancels bold, dim, italic and underline before each span, so that the row's background stays.
constexpr std::string_view span_reset = "\x1b[22;23;24m";

Theme load_theme() {
  if (auto theme = Theme::read(embedded::theme_document)) return std::move(*theme);
  // The built-in document is fixed and its reading is tested; this only keeps a damaged build going.
  return *Theme::read(R"({"name": "base16-ocean.dark", "settings": [{"settings": {"foreground": "#c0c5ce"}}]})");
}

// Printable ASCII and tabs are their own safe form; anything else goes through the sanitizer.
void append_safe(std::string& out, std::string_view text) {
  bool plain = std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
  if (plain)
    out += text;
  else
    out += sanitize_terminal(text);
}

// Turns tokens into coloured text, with the style of each scope path worked out once.
class Painter {
 public:
  Painter(const Theme& theme, const textmate::ScopeTree& scopes) : theme_(theme), scopes_(scopes) {}

  std::string paint(std::string_view text, const std::vector<textmate::Token>& tokens) {
    std::string out;
    out.reserve(text.size() + 32 * tokens.size());
    std::size_t start = 0;
    std::size_t run_start = 0;
    std::int32_t run_style = -1;
    for (const textmate::Token& token : tokens) {
      std::size_t end = std::min<std::size_t>(token.end, text.size());
      if (end <= start) continue;
      std::int32_t style = style_of(token.scope);
      if (style != run_style) {
        flush(out, text, run_style, run_start, start);
        run_style = style;
        run_start = start;
      }
      start = end;
    }
    flush(out, text, run_style, run_start, start);
    return out;
  }

 private:
  void flush(std::string& out, std::string_view text, std::int32_t style, std::size_t from, std::size_t to) {
    if (style < 0 || to <= from) return;
    out += prefixes_[style];
    append_safe(out, text.substr(from, to - from));
  }

  std::int32_t style_of(textmate::ScopeId id) {
    if (style_of_node_.size() <= id) style_of_node_.resize(scopes_.size(), -1);
    if (style_of_node_[id] >= 0) return style_of_node_[id];
    path_.clear();
    for (textmate::ScopeId n = id; n != textmate::ScopeTree::empty; n = scopes_.parent(n))
      path_.push_back(scopes_.scope(n));
    std::reverse(path_.begin(), path_.end());
    Style s = theme_.style(path_);
    auto it = std::find(styles_.begin(), styles_.end(), s);
    if (it == styles_.end()) {
      styles_.push_back(s);
      std::string prefix(span_reset);
      prefix += fmt::format("\x1b[38;2;{};{};{}m", s.red, s.green, s.blue);
      if (s.bold) prefix += "\x1b[1m";
      if (s.italic) prefix += "\x1b[3m";
      if (s.underline) prefix += "\x1b[4m";
      prefixes_.push_back(std::move(prefix));
      it = styles_.end() - 1;
    }
    return style_of_node_[id] = static_cast<std::int32_t>(it - styles_.begin());
  }

  const Theme& theme_;
  const textmate::ScopeTree& scopes_;
  std::vector<std::int32_t> style_of_node_;
  std::vector<Style> styles_;
  std::vector<std::string> prefixes_;
  std::vector<std::string_view> path_;
};

}  // namespace

const Theme& terminal_theme() {
  static const Theme theme = load_theme();
  return theme;
}

namespace {

// Lines a piece of a side must have for a thread of its own to pay.
constexpr std::size_t min_piece_lines = 1'000;
constexpr std::size_t max_pieces = 8;
// Lines a thread that has finished its piece takes over, at least, from the end of one still
// being parsed: lines cost unevenly, and the dearest piece would otherwise hold up the others.
// Each piece cut off costs a join, and the other side's walk a place where it may have to parse
// again: a long side is cut no finer than its share of lines below, while a short one, whose
// last piece would otherwise stand alone for a large share of its time, is cut finer.
constexpr std::size_t max_min_taken_lines = 200;
constexpr std::size_t min_min_taken_lines = 50;
constexpr std::size_t taken_share = 80;  // of the lines to parse

std::size_t min_taken_lines_for(std::size_t stop) {
  return std::clamp(stop / taken_share, min_min_taken_lines, max_min_taken_lines);
}

// A run of a side's lines parsed by a parser of its own.
struct Piece {
  Piece(const textmate::Program& program, const Theme& theme, bool from_first_line)
      : parser(program, textmate::Search::filtered, from_first_line), painter(theme, parser.scopes()) {}
  textmate::LineParser parser;
  Painter painter;
  textmate::StateLog log;  // the state before each of its lines, when it starts from a guess
  HighlightMap map;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next_shown = 0;  // index into the shown lines of the first at or after `begin`
  bool failed = false;
  // Where the parser of the true state, joining the piece, parsed lines again or took over the
  // piece's states: its state before each such line, and per line of the piece the entry.
  textmate::StateLog truth_log;
  std::vector<std::int32_t> truth_at;
  // The first line from which its own log holds the true states: the end when the states never met.
  std::size_t met = 0;
  // While a thread parses the piece: the line it is at, and whether it is still going. A thread
  // left without work may take the second half of what remains (see SideParse::split_dearest).
  std::mutex range;
  std::size_t at = 0;
  bool running = false;
};

// Parses lines [from, to) with the piece's parser, painting those shown (every line when full).
void parse_lines(Piece& piece, std::span<const std::string_view> lines, const std::vector<std::size_t>& shown,
                 std::size_t& next, std::size_t from, std::size_t to, bool full, bool record,
                 std::vector<textmate::Token>& tokens) {
  for (std::size_t n = from; n < to; ++n) {
    while (next < shown.size() && shown[next] < n) ++next;
    const bool show = next < shown.size() && shown[next] == n;
    std::string_view text = lines[n];
    std::vector<textmate::Token>* wanted = show || full ? &tokens : nullptr;
    bool parsed = false;
    if (!encodings::is_valid_utf8(text)) {
      if (record) piece.parser.record_state(piece.log);
    } else
      parsed = record ? piece.parser.parse_line(text, wanted, piece.log) : piece.parser.parse_line(text, wanted);
    if (!show && !full) continue;
    std::string painted = parsed ? piece.painter.paint(text, tokens) : sanitize_terminal(text);
    if (!show) continue;
    piece.map.insert_or_assign(n, std::move(painted));
    ++next;
  }
}

std::vector<std::size_t> sorted_shown(std::span<const std::size_t> shown_lines, std::size_t line_count) {
  std::vector<std::size_t> shown(shown_lines.begin(), shown_lines.end());
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  while (!shown.empty() && shown.back() >= line_count) shown.pop_back();
  return shown;
}

// One side's lines [0, stop) parsed in pieces at once. Each piece after the first starts from the
// grammar's root, a guess, and logs its states; with `log_all`, the first logs its own too. Once
// all are done, the parser before a piece goes on into it until it reaches one of the logged
// states: from that line on, what the piece found holds, as a line's outcome follows from its
// text and the state it starts from alone.
class SideParse {
 public:
  SideParse(std::span<const std::string_view> lines, const textmate::Program& program, const Theme& theme,
            std::vector<std::size_t> shown, bool full, std::size_t stop, std::size_t pieces, bool log_all)
      : lines_(lines),
        shown_(std::move(shown)),
        full_(full),
        log_all_(log_all),
        min_taken_lines_(min_taken_lines_for(stop)),
        program_(program),
        theme_(theme) {
    pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(1, stop));
    for (std::size_t k = 0; k < pieces; ++k) {
      Piece& p = parts_.emplace_back(program, theme, k == 0);
      p.begin = stop * k / pieces;
      p.end = stop * (k + 1) / pieces;
      p.next_shown = first_shown_from(p.begin);
    }
    first_ = &parts_.front();
  }

  // Parses every piece, the first on this thread; a thread done with its piece then takes over
  // the second half of what is left of the piece with the most left, while that is worth it.
  void parse_pieces() {
    std::vector<Piece*> own;
    for (Piece& p : parts_) own.push_back(&p);
    std::vector<std::optional<threads::ScopedThread>> workers(own.size());
    for (std::size_t k = 1; k < own.size(); ++k) {
      Piece* p = own[k];
      auto started = threads::ScopedThread::start({.name = "quorvel-colour"}, [this, p] {
        run(*p);
        take_over();
      });
      if (started) workers[k] = std::move(*started);
    }
    run(*own.front());
    take_over();
    for (std::size_t k = 1; k < own.size(); ++k) {
      if (!workers[k]) {
        run(*own[k]);
      } else if (!workers[k]->join()) {
        fail(*own[k]);
      }
    }
  }

  // Joins each piece to the true state and gives the shown lines.
  HighlightMap join() {
    std::vector<textmate::Token> tokens;
    Piece* truth = &parts_.front();
    for (auto it = std::next(parts_.begin()); it != parts_.end(); ++it) {
      Piece& p = *it;
      std::size_t n = p.begin;
      std::size_t next = p.next_shown;
      p.truth_at.assign(p.end - p.begin + 1, -1);
      auto note = [&] {
        p.truth_at[n - p.begin] = static_cast<std::int32_t>(p.truth_log.size());
        truth->parser.record_state(p.truth_log);
      };
      while (n < p.end && !truth->parser.in_state(p.log, n - p.begin)) {
        note();
        if (std::optional<std::size_t> to = skip_on(truth->parser, p, n)) {
          n = *to;
          continue;
        }
        parse_lines(*truth, lines_, shown_, next, n, n + 1, full_, false, tokens);
        ++n;
      }
      note();
      p.met = n;
      // What the piece found before the states met was found from the wrong state.
      std::erase_if(p.map, [n](const auto& entry) { return entry.first < n; });
      if (n < p.end) truth = &p;
    }
    HighlightMap map;
    for (Piece& p : parts_) map.merge(p.map);
    return map;
  }

  // How many lines a parser of another text, about to parse `count` lines that are byte for byte
  // this side's from `own` on, can take over from the logs instead of parsing them, stopping
  // before the first that `shown_at` (counted from 0) says is shown; it is left in the state
  // logged after them. None where its state does not let it.
  template <typename Shown>
  std::optional<std::size_t> skip_from_log(textmate::LineParser& parser, std::size_t own, std::size_t count,
                                           const Shown& shown_at) const {
    const Piece* p = piece_of(own);
    if (p == nullptr || p->failed || (p == &parts_.front() && !log_all_)) return std::nullopt;
    count = std::min(count, p->end - own);
    std::size_t index = own - p->begin;
    // A line the join parsed again, from the state it did: the state it left.
    if (index + 1 < p->truth_at.size() && p->truth_at[index] >= 0 && p->truth_at[index + 1] >= 0 && count > 0 &&
        !shown_at(0) && parser.in_state(p->truth_log, static_cast<std::size_t>(p->truth_at[index]))) {
      parser.adopt(p->truth_log, static_cast<std::size_t>(p->truth_at[index + 1]), {});
      return 1;
    }
    if (parser.in_state(p->log, index)) {
      // From the very same state the same lines lead through the logged states.
      std::size_t m = 0;
      while (m < count && !shown_at(m)) ++m;
      if (m == 0) return std::nullopt;
      parser.adopt(p->log, index + m, {});
      return m;
    }
    if (std::optional<textmate::Graft> below = parser.follows(p->log, index)) {
      std::size_t m = 0;
      while (m < count && !shown_at(m) && p->log.stays_above(index + m, *below)) ++m;
      if (m == 0) return std::nullopt;
      parser.adopt(p->log, index + m, *below);
      return m;
    }
    return std::nullopt;
  }

  // What this side's parse painted for its line `own`, when `parser`, of another text whose line
  // is byte for byte this one, stands in the very state the true parse started the line from: the
  // line is then painted alike, and `parser` is left in the state after it. `painted` is what
  // join() gave.
  std::optional<std::string> painted_from_log(textmate::LineParser& parser, std::size_t own,
                                              const HighlightMap& painted) const {
    auto it = painted.find(own);
    const Piece* p = piece_of(own);
    if (it == painted.end() || p == nullptr) return std::nullopt;
    std::size_t index = own - p->begin;
    // A line the join parsed again: the states before and after it are in its own log.
    if (index + 1 < p->truth_at.size() && p->truth_at[index] >= 0 && p->truth_at[index + 1] >= 0) {
      if (!parser.in_state(p->truth_log, static_cast<std::size_t>(p->truth_at[index]))) return std::nullopt;
      parser.adopt(p->truth_log, static_cast<std::size_t>(p->truth_at[index + 1]), {});
      return it->second;
    }
    // Elsewhere the piece's log holds the true states only from where they met, or all through for
    // the first piece.
    const bool true_log = p == &parts_.front() ? log_all_ : !p->failed && p->met < p->end && own >= p->met;
    if (!true_log || !parser.in_state(p->log, index)) return std::nullopt;
    parser.adopt(p->log, index + 1, {});
    return it->second;
  }

  std::size_t first_shown_from(std::size_t line) const {
    return static_cast<std::size_t>(std::lower_bound(shown_.begin(), shown_.end(), line) - shown_.begin());
  }

 private:
  void run(Piece& p) {
    std::vector<textmate::Token> tokens;
    std::size_t next = p.next_shown;
    // The first piece is known from its place alone: others may be cut in two meanwhile.
    bool record = log_all_ || &p != first_;
    {
      std::lock_guard lock(p.range);
      p.at = p.begin;
      p.running = true;
    }
    struct Stop {
      Piece& p;
      ~Stop() {
        std::lock_guard lock(p.range);
        p.running = false;
      }
    } stop{p};
    for (std::size_t n = p.begin; claim(p, n); ++n) parse_lines(p, lines_, shown_, next, n, n + 1, full_, record, tokens);
    if (record) p.parser.record_state(p.log);  // the state after its last line
  }

  // Whether line n is still the piece's, which a thread taking over its end may have cut short.
  static bool claim(Piece& p, std::size_t n) {
    std::lock_guard lock(p.range);
    if (n >= p.end) return false;
    p.at = n;
    return true;
  }

  // A piece that failed holds nothing: the parser before it goes through all of it.
  static void fail(Piece& p) {
    p.map.clear();
    p.log = {};
    p.failed = true;
  }

  void take_over() {
    while (Piece* p = split_dearest()) {
      try {
        run(*p);
      } catch (const std::exception&) {
        fail(*p);
      }
    }
  }

  // Cuts the piece with the most lines left to parse in two, a new piece after it taking the
  // second half of what is left; none when no piece has enough left.
  Piece* split_dearest() {
    std::lock_guard lock(parts_mutex_);
    auto dearest = parts_.end();
    std::size_t most = 0;
    for (auto it = parts_.begin(); it != parts_.end(); ++it) {
      std::lock_guard range(it->range);
      std::size_t left = it->running ? it->end - it->at : 0;
      if (left > most) {
        most = left;
        dearest = it;
      }
    }
    if (dearest == parts_.end() || most < 2 * min_taken_lines_) return nullptr;
    Piece& q = *parts_.emplace(std::next(dearest), program_, theme_, false);
    std::lock_guard range(dearest->range);
    // It went on meanwhile.
    std::size_t left = dearest->running ? dearest->end - dearest->at : 0;
    if (left < 2 * min_taken_lines_) {
      parts_.erase(std::next(dearest));
      return nullptr;
    }
    q.begin = dearest->end - left / 2;
    q.end = dearest->end;
    q.next_shown = first_shown_from(q.begin);
    dearest->end = q.begin;
    return &q;
  }

  bool shown_at(std::size_t line) const { return full_ || std::binary_search(shown_.begin(), shown_.end(), line); }

  // Where the piece's rules stand on top of the true ones, its lines need not be parsed again
  // until it closes them down to the root, or a line is shown.
  std::optional<std::size_t> skip_on(textmate::LineParser& parser, const Piece& p, std::size_t n) const {
    if (shown_at(n)) return std::nullopt;
    std::optional<textmate::Graft> below = parser.follows(p.log, n - p.begin);
    if (!below) return std::nullopt;
    std::size_t m = n;
    while (m < p.end && !shown_at(m) && p.log.stays_above(m - p.begin, *below)) ++m;
    if (m == n) return std::nullopt;
    parser.adopt(p.log, m - p.begin, *below);
    return m;
  }

  const Piece* piece_of(std::size_t line) const {
    for (const Piece& p : parts_)
      if (line >= p.begin && line < p.end) return &p;
    return nullptr;
  }

  std::span<const std::string_view> lines_;
  std::vector<std::size_t> shown_;
  bool full_;
  bool log_all_;
  std::size_t min_taken_lines_;
  const textmate::Program& program_;
  const Theme& theme_;
  std::mutex parts_mutex_;  // held while a piece is cut in two
  std::list<Piece> parts_;  // in the order of their lines
  const Piece* first_ = nullptr;
};

std::size_t pieces_for(std::size_t stop, std::size_t cores) {
  return std::min({max_pieces, std::max<std::size_t>(1, cores), stop / min_piece_lines});
}

}  // namespace

HighlightMap highlight_lines(std::span<const std::string_view> lines, const textmate::Program* program,
                             const Theme& theme, std::span<const std::size_t> shown_lines, Walk walk,
                             std::size_t pieces) {
  std::vector<std::size_t> shown = sorted_shown(shown_lines, lines.size());
  if (program == nullptr) {
    HighlightMap map;
    for (std::size_t n : shown) map.emplace(n, sanitize_terminal(lines[n]));
    return map;
  }
  const bool full = walk == Walk::full;
  // Lines after the last shown one cannot change what is shown, and a line not shown needs only
  // its effect on the rule stack, not its tokens.
  const std::size_t stop = full ? lines.size() : (shown.empty() ? 0 : shown.back() + 1);
  // Both sides are coloured at once, each with half the cores.
  if (pieces == 0) pieces = pieces_for(stop, threads::usable_cores() / 2);
  SideParse side(lines, *program, theme, std::move(shown), full, stop, pieces, false);
  side.parse_pieces();
  return side.join();
}

std::pair<HighlightMap, HighlightMap> highlight_pair(std::span<const std::string_view> left_lines,
                                                     std::span<const std::string_view> right_lines,
                                                     std::span<const SameLines> same,
                                                     const textmate::Program& program, const Theme& theme,
                                                     std::span<const std::size_t> left_shown_lines,
                                                     std::span<const std::size_t> right_shown_lines,
                                                     std::size_t pieces) {
  std::vector<std::size_t> left_shown = sorted_shown(left_shown_lines, left_lines.size());
  std::vector<std::size_t> right_shown = sorted_shown(right_shown_lines, right_lines.size());
  // Only lines that are truly alike may share states.
  std::vector<SameLines> alike;
  for (const SameLines& run : same) {
    if (run.left + run.length > left_lines.size() || run.right + run.length > right_lines.size()) continue;
    for (std::size_t k = 0; k < run.length; ++k) {
      if (left_lines[run.left + k] != right_lines[run.right + k]) continue;
      if (!alike.empty() && alike.back().left + alike.back().length == run.left + k &&
          alike.back().right + alike.back().length == run.right + k)
        ++alike.back().length;
      else
        alike.push_back({run.left + k, run.right + k, 1});
    }
  }
  same = alike;
  const std::size_t right_stop = right_shown.empty() ? 0 : right_shown.back() + 1;
  // The left is parsed as far as the right needs it too.
  std::size_t left_stop = left_shown.empty() ? 0 : left_shown.back() + 1;
  for (const SameLines& run : same)
    if (run.right < right_stop && run.left + run.length <= left_lines.size() &&
        run.right + run.length <= right_lines.size())
      left_stop = std::max(left_stop, run.left + std::min(run.length, right_stop - run.right));
  if (pieces == 0) pieces = pieces_for(left_stop, threads::usable_cores());
  auto left_parse =
      std::make_shared<SideParse>(left_lines, program, theme, std::move(left_shown), false, left_stop, pieces, true);
  SideParse& left = *left_parse;
  left.parse_pieces();
  HighlightMap left_map = left.join();
  // The right walks over the left's logs: lines the two share, from the same state, lead through
  // the same states.
  Piece right(program, theme, true);
  std::vector<textmate::Token> tokens;
  std::size_t next = 0;
  std::size_t run = 0;  // the first run of `same` that may hold the line
  for (std::size_t n = 0; n < right_stop;) {
    while (run < same.size() && same[run].right + same[run].length <= n) ++run;
    if (run < same.size() && same[run].right <= n) {
      const SameLines& r = same[run];
      std::size_t offset = n - r.right;
      auto shown_at = [&](std::size_t k) { return std::binary_search(right_shown.begin(), right_shown.end(), n + k); };
      if (std::optional<std::size_t> skipped =
              left.skip_from_log(right.parser, r.left + offset, r.length - offset, shown_at)) {
        n += *skipped;
        continue;
      }
      // A shown line that both sides show, from the same state, is painted as the left's.
      if (shown_at(0))
        if (std::optional<std::string> painted = left.painted_from_log(right.parser, r.left + offset, left_map)) {
          right.map.insert_or_assign(n, std::move(*painted));
          ++n;
          continue;
        }
    }
    parse_lines(right, right_lines, right_shown, next, n, n + 1, false, false, tokens);
    ++n;
  }
  // Thousands of states and kept outcomes: the output need not wait for them to be freed.
  threads::release_elsewhere(std::move(left_parse));
  return {std::move(left_map), std::move(right.map)};
}

std::string compare_searches(std::span<const std::string_view> lines, const Grammar& grammar) {
  const textmate::Program* program = grammar.program();
  return program == nullptr ? std::string() : textmate::compare_searches(*program, lines);
}

HighlightMap highlight_document(std::span<const std::string_view> lines, const Grammar& grammar, bool colour,
                                std::span<const std::size_t> shown_lines) {
  return highlight_lines(lines, colour ? grammar.program() : nullptr, terminal_theme(), shown_lines);
}

}  // namespace quorvel::cli::terminal
