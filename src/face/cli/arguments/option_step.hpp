#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvel::cli::arguments {

// What an option reader did with the argument it was offered: it is not one of its options, it
// took it (with its value, if any), or it refused it with the message that ends the parse.
struct OptionStep {
  enum class Kind : std::uint8_t { NotMine, Took, Refused };
  Kind kind = Kind::NotMine;
  // The arguments taken, the option itself included.
  std::size_t taken = 0;
  std::string message;

  static OptionStep not_mine() { return {}; }
  static OptionStep took(std::size_t count) { return {Kind::Took, count, {}}; }
  static OptionStep refused(std::string message) { return {Kind::Refused, 0, std::move(message)}; }
};

}  // namespace quorvel::cli::arguments
