#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::value {

// The 32 lower-case hexadecimal digits of a version 4 UUID drawn once per process; the error says
// why the system gave no random bytes.
std::expected<std::string_view, std::string> process_nonce();

// "$quorvel:exactNumber:" and the process nonce: the member name of an exact-number marker, built
// once per thread. A document's own member names cannot pose as it, since the nonce changes from
// run to run.
const std::string& marker_key();

// The tree with each node that an entry's JSON Pointer addresses replaced by an exact-number
// marker carrying the entry's spelling (a one-member object under `marker_key`); entries that
// address nothing are skipped.
Document with_markers(Document tree, const SpellingTable& entries);

// A marker node: the one-member object under `marker_key` holding `spelling`.
void add_marker(TreeBuilder& builder, std::string_view spelling);

// The spelling a marker carries when it reads as a number; none for every other node.
std::optional<std::string_view> marker_spelling(const Node& node);

// What a writer's refusal calls a value ("number", "text", "list", "table", ...), a marker
// counting as the number it spells.
std::string_view written_kind(const Node& node);

// Same data, a marker counting as the number it spells: two markers by their canonical numbers;
// a marker and an integer by canonical numbers; a marker and a double by the double the spelling
// reads as, unless `exact` and the marker is `second` (a wanted spelling), which compares canonical
// numbers. Numbers compare as doubles, objects as sets of members.
bool values_equal(const Node& first, const Node& second, bool exact);

// Whether a text reads as a double by the standard decimal syntax ("inf", "infinity" and "nan" in
// any letter case included).
bool reads_as_double(std::string_view text) noexcept;

}  // namespace quorvel::value
