#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/yaml/events.hpp"

namespace quorvel::comparison::yaml {

// The events of a YAML text written in the common block form, read without libyaml and with the
// events libyaml gives for it: printable ASCII lines of block mappings and sequences (sequences
// also at their key's indent), single-line plain scalars, quoted scalars without escapes and flow
// collections closed on their line, comments. Every other text is declined, at the first line
// outside that form, and must be read by `EventReader`: anchors, aliases, tags, block scalars,
// scalars over several lines, complex keys, document markers and directives, tabs, carriage
// returns, other characters, and everything libyaml refuses.
class BlockEventReader {
 public:
  explicit BlockEventReader(std::string_view text) : text_(text) {}

  // The next event (its texts are views of the text), or none once the text is declined.
  std::optional<EventView> next_view();
  bool declined() const noexcept { return declined_; }

 private:
  struct Level {
    bool sequence = false;
    // The column of its entries' first character: "-" or the key.
    std::size_t indent = 0;
    // A sequence at the indent of the key it is the value of.
    bool at_key_indent = false;
  };

  bool refill();
  bool line(std::string_view content, std::size_t indent);
  bool entry(std::string_view content, std::size_t indent);
  bool member(std::string_view content, std::size_t indent);
  bool block_value(std::string_view rest);
  bool flow_node(std::string_view text, std::size_t& at, std::size_t depth);
  void open(bool sequence, std::size_t indent, bool at_key_indent);
  void close();
  void push(Event::Type type, std::string_view value = {}, ScalarStyle style = ScalarStyle::Plain);

  std::string_view text_;
  std::size_t pos_ = 0;
  enum class Phase { Start, Body, Done } phase_ = Phase::Start;
  std::vector<Level> levels_;
  bool began_ = false;
  // A key was read whose value is on the lines that follow: its mapping's indent.
  std::optional<std::size_t> pending_;
  std::vector<EventView> queue_;
  std::size_t head_ = 0;
  bool declined_ = false;
};

}  // namespace quorvel::comparison::yaml
