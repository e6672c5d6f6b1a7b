#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::comparison::env {

// One stretch of lines of an environment file as the scanner sees it.
struct EnvEntry {
  enum class Kind : std::uint8_t { Blank, Comment, CommentedAssignment, MaskedComment, Assignment, Malformed };
  Kind kind = Kind::Blank;
  std::size_t first_line = 0;
  // The line after the entry's last one.
  std::size_t end_line = 0;
  // Assignments only: the name and the value after unquoting.
  std::string key;
  std::string value;
  // False when a key block ran the value over the lines after it (also reported as malformed).
  bool well_formed = true;
  friend bool operator==(const EnvEntry&, const EnvEntry&) = default;
};

// The lines of a text: split at line feeds, a carriage return before one dropped, no empty line
// after a final line feed; a carriage return that ends the text stays.
std::vector<std::string_view> env_lines(std::string_view text);

// The text without one leading UTF-8 byte-order mark.
std::string_view without_bom(std::string_view text) noexcept;

// (name, value as written) of an assignment line or comment text; none when it is not one.
std::optional<std::pair<std::string_view, std::string_view>> split_assignment(std::string_view text);

// The entries of the lines, which they tile in order.
std::vector<EnvEntry> scan(const std::vector<std::string_view>& lines);

}  // namespace quorvel::comparison::env
