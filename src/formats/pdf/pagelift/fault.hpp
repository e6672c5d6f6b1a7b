#pragma once

#include <stdexcept>
#include <string>

namespace quorvel::pagelift {

// An abort of the current extraction on malformed content, operands, fonts or dictionaries. The
// reading road catches it per document and salvages what it can; it is never shown as is.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fault(const std::string& message);

// The messages of faults that have none of their own.
inline constexpr const char* absent_value = "absent value";
inline constexpr const char* index_out_of_range = "index out of range";
inline constexpr const char* wrong_type = "wrong type";

}  // namespace quorvel::pagelift
