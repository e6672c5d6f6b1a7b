#include "face/cli/terminal/highlight.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "face/cli/terminal/internal/embedded_syntax.hpp"
#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "face/cli/terminal/internal/theme.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "base/encodings/utf8.hpp"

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

HighlightMap highlight_lines(std::span<const std::string_view> lines, const textmate::Program* program,
                             const Theme& theme, std::span<const std::size_t> shown_lines, Walk walk) {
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
  textmate::LineParser parser(*program);
  Painter painter(theme, parser.scopes());
  std::vector<textmate::Token> tokens;
  const bool full = walk == Walk::full;
  // Lines after the last shown one cannot change what is shown, and a line not shown needs only
  // its effect on the rule stack, not its tokens.
  const std::size_t stop = full ? lines.size() : (shown.empty() ? 0 : shown.back() + 1);
  std::size_t next = 0;
  for (std::size_t n = 0; n < stop; ++n) {
    const bool show = next < shown.size() && shown[next] == n;
    std::string_view text = lines[n];
    bool parsed = encodings::is_valid_utf8(text) && parser.parse_line(text, show || full ? &tokens : nullptr);
    if (!show && !full) continue;
    std::string painted = parsed ? painter.paint(text, tokens) : sanitize_terminal(text);
    if (!show) continue;
    map.emplace(n, std::move(painted));
    ++next;
  }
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
