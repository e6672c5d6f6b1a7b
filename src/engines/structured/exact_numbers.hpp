#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/domain/structured_compare_options.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::structured {

__extension__ typedef __int128 Int128;

// The written spellings of the number nodes of one comparison's two trees: those the nodes keep,
// and those the readers listed apart, by node identity (valid only for the two trees the table was
// built from).
class ExactNumbers {
 public:
  // The spelling of a number node of either tree (a listed one before the node's own), or empty.
  std::string_view spelling(const value::Node& node) const noexcept;
  // No spelling was listed apart, so a node's own spelling is its only one.
  bool lists_none() const noexcept { return spellings_.empty(); }

 private:
  friend ExactNumbers exact_numbers_at(const value::Node&, const value::SpellingTable&, const value::Node&,
                                       const value::SpellingTable&);
  std::unordered_map<const value::Node*, std::string> spellings_;
};

// The table of both trees with the readers' own spelling lists (JSON Pointer, spelling); entries
// whose pointer finds no number are skipped.
ExactNumbers exact_numbers_at(const value::Node& left, const value::SpellingTable& left_spellings,
                              const value::Node& right, const value::SpellingTable& right_spellings);

// The value at a JSON Pointer (RFC 6901), or none.
const value::Node* value_at_pointer(const value::Node& root, std::string_view pointer);

// Same exact decimal value: 1 equals 1.0 and 1e0; 0.1 differs from 0.1000000000000000000001.
bool numbers_equal_by_value(const value::Node& a, const value::Node& b, const ExactNumbers& table);
// The same, first asking whether the nodes are the same bits, as most equal numbers of two
// readings are: no listed spelling can then tell them apart.
inline bool numbers_equal(const value::Node& a, const value::Node& b, const ExactNumbers& table) {
  return (table.lists_none() && a.same_bits(b)) || numbers_equal_by_value(a, b, table);
}
// Equal, or within the options' tolerance (absolute; exact integers without rounding slack).
bool numbers_alike(const value::Node& a, const value::Node& b, const domain::StructuredCompareOptions& options,
                   const ExactNumbers& table);
// Both texts are each exactly one number, and those are within a positive tolerance.
bool number_texts_alike(std::string_view left, std::string_view right, double tolerance);
// A reported change must show the numbers as written: a recorded spelling, or an integer beyond 2^53.
bool needs_exact_description(const value::Node& n, const ExactNumbers& table);
// An integer whose magnitude is above 2^53, which a double cannot hold exactly.
bool beyond_safe_integer(const value::Number& n);
// The recorded spelling, else the JSON number text.
std::string number_spelling(const value::Node& n, const ExactNumbers& table);
// The value as a double; a spelling beyond the double range reads as an infinity; none for a
// spelling that is not a number, or a value that is not a number.
std::optional<double> number_as_f64(const value::Node& n, const ExactNumbers& table);
// A recorded spelling as a JSON number spelling: itself when it is one, else its canonical text.
std::string json_spelling(std::string_view spelling);
// The exact integer value, or none (a fraction, beyond 128 bits, or not a number).
std::optional<Int128> exact_integer(const value::Node& n, const ExactNumbers& table);

}  // namespace quorvel::comparison::structured
