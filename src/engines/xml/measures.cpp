/*
 * Prices how far apart two content items are without listing the differences, and offers an
 * equality check that can stop early. The estimate is recursive: estimated_differences adds the
 * attribute and content costs of two elements, content_part lines up their children, and gap_cost
 * calls back for matching pairs one level down. No state is kept between calls; alike_within only
 * lowers the budget its caller passes in.
 */
#include "engines/xml/measures.hpp"

#include <algorithm>
#include <vector>

#include "engines/xml/internal/common_subsequence.hpp"
#include "engines/xml/paths.hpp"
#include "base/value/canonical_json.hpp"

namespace quorvel::comparison::xml {

namespace {


// Two elements without a key attribute also agree on the key, since two empty optionals compare
// equal.
bool same_name_and_key(const value::Node& a, const value::Node& b) {
  return name_of(a) == name_of(b) && key_attribute(a) == key_attribute(b);
}

// A changed value counts in the left pass and an added name in the right one, so x=1 against x=2
// y=3 gives 2. Order plays no part, as fields are looked up by name.
std::uint64_t attribute_part(const value::Node& a, const value::Node& b) {
  const auto* left = a.get("attributes");
  const auto* right = b.get("attributes");
  const bool has_left = left && left->is_object();
  const bool has_right = right && right->is_object();
  std::uint64_t count = 0;
  if (has_left) {
    for (const auto& field : left->fields()) {
      const auto* other = has_right ? right->get(field.name()) : nullptr;
      if (!other || !(*other == field.value)) ++count;
    }
  }
  if (has_right) {
    for (const auto& field : right->fields()) {
      if (!has_left || !left->get(field.name())) ++count;
    }
  }
  return count;
}

// The gap of g left and h right items between matched ones: positional pairs, then the surplus.
std::uint64_t gap_cost(std::span<const value::Node> left, std::span<const value::Node> right) {
  std::uint64_t cost = 0;
  const auto paired = std::min(left.size(), right.size());
  for (std::size_t t = 0; t < paired; ++t) {
    const auto* a = element_of(left[t]);
    const auto* b = element_of(right[t]);
    if ((!a && !b) || (a && b && same_name_and_key(*a, *b))) {
      cost += estimated_differences(left[t], right[t]);
    } else {
      // A pair that does not match is priced as one removal and one addition, with no descent into
      // either item.
      cost += 2;
    }
  }
  return cost + (std::max(left.size(), right.size()) - paired);
}

std::uint64_t content_part(std::span<const value::Node> ca, std::span<const value::Node> cb) {
  std::size_t prefix = 0;
  while (prefix < ca.size() && prefix < cb.size() && ca[prefix] == cb[prefix]) ++prefix;
  std::size_t suffix = 0;
  // Bounded by what the prefix left over, so the two ends cannot overlap: one x against two gives
  // prefix 1, suffix 0 and one surplus item.
  while (suffix < ca.size() - prefix && suffix < cb.size() - prefix &&
         ca[ca.size() - 1 - suffix] == cb[cb.size() - 1 - suffix]) {
    ++suffix;
  }
  const auto left = ca.subspan(prefix, ca.size() - prefix - suffix);
  const auto right = cb.subspan(prefix, cb.size() - prefix - suffix);
  const auto n = left.size();
  const auto m = right.size();
  // 64 by 64 is 4096 cells and still gets the table; 65 by 64 is 4160 and is priced by position.
  if (n * m > estimate_table_cells) return gap_cost(left, right);
  std::uint64_t cost = 0;
  std::size_t gap_i = 0;
  std::size_t gap_j = 0;
  common_subsequence(
      n, m, [&](std::size_t i, std::size_t j) { return left[i] == right[j]; },
      [&](std::size_t i, std::size_t j) {
        // Pairs arrive in ascending order, so the items since the last pair form the gap.
        cost += gap_cost(left.subspan(gap_i, i - gap_i), right.subspan(gap_j, j - gap_j));
        gap_i = i + 1;
        gap_j = j + 1;
      });
  return cost + gap_cost(left.subspan(gap_i), right.subspan(gap_j));
}

}  // namespace

std::string canonical_text_of(const value::Node& node) {
  std::string out;
  value::append_canonical_json(out, node);
  return out;
}

std::uint64_t estimated_differences(const value::Node& left, const value::Node& right) {
  if (left == right) return 0;
  const auto* a = element_of(left);
  const auto* b = element_of(right);
  if (!a || !b) return 1;
  // Elements that differ in name alone add up to 0 here; the floor of 1 keeps 0 for equal items.
  return std::max<std::uint64_t>(1, attribute_part(*a, *b) + content_part(content_of(*a), content_of(*b)));
}

Alike alike_within(const value::Node& left, const value::Node& right, std::uint64_t& budget) {
  if (budget == 0) return Alike::undecided;
  --budget;
  if (left.is_array() && right.is_array()) {
    if (left.size() != right.size()) return Alike::no;
    const auto a = left.items();
    const auto b = right.items();
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto answer = alike_within(a[i], b[i], budget);
      // An undecided answer ends the walk too, so a difference further on goes unseen.
      if (answer != Alike::yes) return answer;
    }
    return Alike::yes;
  }
  if (left.is_object() && right.is_object()) {
    // With equal counts and unique names, finding the left members on the right is enough. The
    // check also keeps right_fields[i] in range.
    if (left.size() != right.size()) return Alike::no;
    const auto left_fields = left.fields();
    const auto right_fields = right.fields();
    for (std::size_t i = 0; i < left_fields.size(); ++i) {
      const auto& field = left_fields[i];
      // Member names of the value form are unique and mostly in the same order on both sides:
      // the member at the same place, when it has the name, is the one a look-up would find.
      const auto* other = right_fields[i].name() == field.name() ? &right_fields[i].value : right.get(field.name());
      if (!other) return Alike::no;
      const auto answer = alike_within(field.value, *other, budget);
      if (answer != Alike::yes) return answer;
    }
    return Alike::yes;
  }
  return left == right ? Alike::yes : Alike::no;
}

}  // namespace quorvel::comparison::xml
