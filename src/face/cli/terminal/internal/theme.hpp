#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli::terminal {

// What a theme gives a span of text: its foreground colour and font style.
struct Style {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const Style&, const Style&) = default;
};

// A colour theme: scope selectors with the foreground colour and font style they give. Of the
// rules whose selector matches a scope path, the one matching deepest (then with the longest
// scope prefix) sets each attribute; on a tie the later rule wins.
class Theme {
 public:
  // Reads a theme document: {"name": ..., "settings": [{"scope": ..., "settings": {...}}]}, the
  // first entry without a scope holding the default foreground.
  static std::expected<Theme, std::string> read(std::string_view document);

  const std::string& name() const { return name_; }
  const Style& default_style() const { return default_; }
  // The style of a scope path, given root first.
  Style style(std::span<const std::string_view> path) const;

 private:
  struct Selector {
    std::vector<std::string> path;
    std::vector<std::vector<std::string>> exclusions;
  };
  struct Rule {
    std::vector<Selector> selectors;
    std::optional<Style> foreground;  // only the colour is used
    std::optional<Style> font;        // only the flags are used
  };
  std::string name_;
  Style default_;
  std::vector<Rule> rules_;
};

}  // namespace quorvel::cli::terminal
