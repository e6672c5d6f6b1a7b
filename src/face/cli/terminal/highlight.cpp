#include "face/cli/terminal/highlight.hpp"

#include <fmt/format.h>

#include <sched.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "face/cli/terminal/internal/embedded_syntax.hpp"
#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "face/cli/terminal/internal/theme.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "base/encodings/utf8.hpp"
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
constexpr std::size_t min_piece_lines = 2'000;
constexpr std::size_t max_pieces = 8;

// The cores this process may run on.
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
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

}  // namespace

HighlightMap highlight_lines(std::span<const std::string_view> lines, const textmate::Program* program,
                             const Theme& theme, std::span<const std::size_t> shown_lines, Walk walk,
                             std::size_t pieces) {
  std::vector<std::size_t> shown(shown_lines.begin(), shown_lines.end());
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  while (!shown.empty() && shown.back() >= lines.size()) shown.pop_back();
  HighlightMap map;
  map.reserve(shown.size());
  if (program == nullptr) {
    for (std::size_t n : shown) map.emplace(n, sanitize_terminal(lines[n]));
    return map;
  }
  const bool full = walk == Walk::full;
  // Lines after the last shown one cannot change what is shown, and a line not shown needs only
  // its effect on the rule stack, not its tokens.
  const std::size_t stop = full ? lines.size() : (shown.empty() ? 0 : shown.back() + 1);
  // Both sides are coloured at once, each with half the cores.
  if (pieces == 0) pieces = std::min({max_pieces, std::max<std::size_t>(1, usable_cores() / 2), stop / min_piece_lines});
  pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(1, stop));
  // Each piece after the first starts from the grammar's root, a guess, and logs its states. Once
  // all are done, the parser before it goes on into it until it reaches one of the logged states:
  // from that line on, what the piece found holds, as a line's outcome follows from its text and
  // the state it starts from alone.
  std::deque<Piece> parts;
  for (std::size_t k = 0; k < pieces; ++k) {
    Piece& p = parts.emplace_back(*program, theme, k == 0);
    p.begin = stop * k / pieces;
    p.end = stop * (k + 1) / pieces;
    p.next_shown = static_cast<std::size_t>(std::lower_bound(shown.begin(), shown.end(), p.begin) - shown.begin());
  }
  auto run = [&](Piece& p) {
    std::vector<textmate::Token> tokens;
    std::size_t next = p.next_shown;
    bool record = &p != &parts.front();
    parse_lines(p, lines, shown, next, p.begin, p.end, full, record, tokens);
    if (record) p.parser.record_state(p.log);  // the state after its last line
  };
  std::vector<std::optional<threads::ScopedThread>> workers(pieces);
  std::vector<bool> done(pieces, false);
  for (std::size_t k = 1; k < pieces; ++k) {
    auto started = threads::ScopedThread::start({.name = "quorvel-colour"}, [&run, &p = parts[k]] { run(p); });
    if (started) workers[k] = std::move(*started);
  }
  run(parts.front());
  for (std::size_t k = 1; k < pieces; ++k) {
    if (!workers[k]) {
      run(parts[k]);
    } else if (!workers[k]->join()) {
      // A piece that failed holds nothing: the parser before it goes through all of it.
      parts[k].map.clear();
      parts[k].log = {};
    }
  }
  std::vector<textmate::Token> tokens;
  Piece* truth = &parts.front();
  for (std::size_t k = 1; k < pieces; ++k) {
    Piece& p = parts[k];
    std::size_t n = p.begin;
    std::size_t next = p.next_shown;
    auto shown_at = [&](std::size_t line) { return full || std::binary_search(shown.begin(), shown.end(), line); };
    while (n < p.end && !truth->parser.in_state(p.log, n - p.begin)) {
      // Where the piece's rules stand on top of the true ones, its lines need not be parsed
      // again until it closes them down to the root, or a line is shown.
      if (!shown_at(n)) {
        if (std::optional<std::size_t> below = truth->parser.follows(p.log, n - p.begin)) {
          std::size_t m = n;
          while (m < p.end && !shown_at(m) && p.log.stays_above_root(m - p.begin, *below)) ++m;
          if (m > n) {
            truth->parser.adopt(p.log, m - p.begin, *below);
            n = m;
            continue;
          }
        }
      }
      parse_lines(*truth, lines, shown, next, n, n + 1, full, false, tokens);
      ++n;
    }
    // What the piece found before the states met was found from the wrong state.
    std::erase_if(p.map, [n](const auto& entry) { return entry.first < n; });
    if (n < p.end) truth = &p;
  }
  for (Piece& p : parts) map.merge(p.map);
  return map;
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
