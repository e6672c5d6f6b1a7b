/*
 * Reads a colour theme from JSON and answers which colour and font flags a scope path gets.
 * Theme::read turns the document into a default style plus rules in document order, each with its
 * selectors, and stops with a message at the first entry it cannot accept. Theme::style then runs
 * the rules over a path given root first, scoring selectors through match_path, and lets the best
 * score win for colour and for font separately. Document order matters because it settles ties.
 */
#include "face/cli/terminal/internal/theme.hpp"

#include <array>
#include <compare>

#include "formats/json/syntax.hpp"

namespace quorvel::cli::terminal {

namespace {

// How well a selector matched: for each of its scopes from the last, the depth of the scope it
// matched and the number of dot-separated parts it named. Compared in that order.
using MatchScore = std::array<std::uint32_t, 8>;

// Matches whole dot-separated parts only: "string" fits "string" and "string.quoted" but not
// "strings". The size comparison comes first so that the index stays within the scope.
bool is_prefix_scope(std::string_view selector, std::string_view scope) {
  return scope.starts_with(selector) && (scope.size() == selector.size() || scope[selector.size()] == '.');
}

std::uint32_t part_count(std::string_view scope) {
  std::uint32_t n = 1;
  for (char c : scope) n += c == '.';
  return n;
}

// Walks the path from its innermost scope outwards, giving each selector scope the deepest place
// still free; gaps are allowed, the order is not. Selector "source string" on the path "source.x",
// "string.quoted", "meta" skips "meta" and scores 2, 1, 1, 1. An empty selector matches every path
// with a score of zeros.
std::optional<MatchScore> match_path(const std::vector<std::string>& selector,
                                     std::span<const std::string_view> path) {
  MatchScore score{};
  std::size_t slot = 0;
  std::size_t j = selector.size();
  for (std::size_t i = path.size(); i-- > 0 && j > 0;) {
    if (!is_prefix_scope(selector[j - 1], path[i])) continue;
    // The score has room for four selector scopes. Those further out must still match but no
    // longer count.
    if (slot + 1 < score.size()) {
      // Depths count from 1, so a matched scope outranks a slot left at zero.
      score[slot++] = static_cast<std::uint32_t>(i + 1);
      score[slot++] = part_count(selector[j - 1]);
    }
    --j;
  }
  if (j > 0) return std::nullopt;
  return score;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// "#rrggbb" or "#rrggbbaa" (the alpha is not used).
std::optional<Style> read_colour(std::string_view text) {
  // The length check keeps the digit indexes below, at most 6, inside the text.
  if (!text.starts_with('#') || (text.size() != 7 && text.size() != 9)) return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t k = 0; k < 3; ++k) {
    auto high = hex_digit(text[1 + 2 * k]);
    auto low = hex_digit(text[2 + 2 * k]);
    if (!high || !low) return std::nullopt;
    // For example "1e" gives 1 * 16 + 14 = 30.
    rgb[k] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return Style{rgb[0], rgb[1], rgb[2], false, false, false};
}

Style read_font(std::string_view text) {
  Style s;
  for (const std::string& w : words(text)) {
    s.bold |= w == "bold";
    s.italic |= w == "italic";
    s.underline |= w == "underline";
  }
  return s;
}

}  // namespace

std::expected<Theme, std::string> Theme::read(std::string_view document) {
  auto read = comparison::json::syntax::read_value(document);
  if (!read || !read->value.is_object()) return std::unexpected("the theme is not a JSON object");
  const value::Value& root = read->value;
  Theme theme;
  if (const value::Value* name = root.get("name"); name != nullptr && name->is_string()) theme.name_ = name->as_string();
  const value::Value* settings = root.get("settings");
  if (settings == nullptr || !settings->is_array()) return std::unexpected("the theme has no settings");
  bool have_default = false;
  for (const value::Value& entry : settings->as_array()) {
    const value::Value* values = entry.get("settings");
    if (values == nullptr || !values->is_object()) return std::unexpected("a theme rule has no settings");
    Rule rule;
    if (const value::Value* fg = values->get("foreground"); fg != nullptr && fg->is_string()) {
      rule.foreground = read_colour(fg->as_string());
      if (!rule.foreground) return std::unexpected("a theme colour is not #rrggbb: " + fg->as_string());
    }
    if (const value::Value* font = values->get("fontStyle"); font != nullptr && font->is_string())
      rule.font = read_font(font->as_string());
    const value::Value* scope = entry.get("scope");
    if (scope == nullptr) {
      // This assignment also clears the font flags, so the entry's font has to be applied after
      // it.
      if (rule.foreground) theme.default_ = *rule.foreground;
      if (rule.font) {
        theme.default_.bold = rule.font->bold;
        theme.default_.italic = rule.font->italic;
        theme.default_.underline = rule.font->underline;
      }
      have_default = true;
      continue;
    }
    if (!scope->is_string()) return std::unexpected("a theme scope is not a string");
    std::string_view alternatives = scope->as_string();
    while (!alternatives.empty()) {
      std::size_t comma = alternatives.find(',');
      std::string_view one = alternatives.substr(0, comma);
      alternatives = comma == std::string_view::npos ? std::string_view{} : alternatives.substr(comma + 1);
      Selector selector;
      bool excluded = false;
      for (std::string& w : words(one)) {
        // Only a dash standing alone as a word starts an exclusion, so a hyphen within a scope
        // name stays part of it. In "string - comment - meta x" the path is "string" and the
        // exclusions are "comment" and "meta x".
        if (w == "-") {
          excluded = true;
          selector.exclusions.emplace_back();
        } else if (excluded) {
          selector.exclusions.back().push_back(std::move(w));
        } else {
          selector.path.push_back(std::move(w));
        }
      }
      // A selector without a path would match everywhere, so it is dropped.
      if (!selector.path.empty()) rule.selectors.push_back(std::move(selector));
    }
    theme.rules_.push_back(std::move(rule));
  }
  if (!have_default) return std::unexpected("the theme has no default colour");
  return theme;
}

Style Theme::style(std::span<const std::string_view> path) const {
  Style out = default_;
  std::optional<MatchScore> best_colour;
  std::optional<MatchScore> best_font;
  for (const Rule& rule : rules_) {
    std::optional<MatchScore> best;
    for (const Selector& s : rule.selectors) {
      auto score = match_path(s.path, path);
      if (!score) continue;
      bool excluded = false;
      // An exclusion that matches anywhere on the path rules out this selector alone; another
      // alternative of the same rule can still match.
      for (const auto& exclusion : s.exclusions) excluded |= match_path(exclusion, path).has_value();
      if (!excluded && (!best || *score > *best)) best = score;
    }
    if (!best) continue;
    // With >= a later rule wins a tie. Colour and font keep separate bests, so a rule that sets
    // only a font leaves the colour to a less specific one.
    if (rule.foreground && (!best_colour || *best >= *best_colour)) {
      best_colour = best;
      out.red = rule.foreground->red;
      out.green = rule.foreground->green;
      out.blue = rule.foreground->blue;
    }
    if (rule.font && (!best_font || *best >= *best_font)) {
      best_font = best;
      // All three flags are replaced together, so a winning font that names only "bold" also turns
      // off an inherited italic.
      out.bold = rule.font->bold;
      out.italic = rule.font->italic;
      out.underline = rule.font->underline;
    }
  }
  return out;
}

}  // namespace quorvel::cli::terminal
