#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/yaml/node.hpp"

namespace quorvel::comparison::yaml {

// The deepest nesting of collections one document may have.
inline constexpr std::size_t document_depth_limit = 128;

// Repeated mapping keys of the reading on this thread: off (a repeated key fails the reading) or
// on with the pairs (key text, YAML text of the earlier value) seen so far.
using RepeatedKeys = std::vector<std::pair<std::string, std::string>>;
extern thread_local std::optional<RepeatedKeys> DUPLICATE_KEYS;

// What alias expansion may cost a stream: nodes delivered, and bytes of scalars (keys too) that
// aliases deliver again, each a new copy of its text. Null pointers: no limit.
struct AliasBudget {
  std::uint64_t* nodes = nullptr;
  std::uint64_t* bytes = nullptr;
};

// Replayed scalar bytes a stream may have: 16 times its own length plus 64 MiB. A text far above
// that repeats one long scalar through nested aliases; no ordinary file comes near it.
inline constexpr std::uint64_t replay_bytes_per_text_byte = 16;
inline constexpr std::uint64_t replay_bytes_floor = std::uint64_t{64} << 20;
std::uint64_t replay_byte_limit(std::size_t text_size) noexcept;

// Builds every document of a text (no byte-order mark) into YAML nodes: scalars resolved, each
// alias rebuilt from its anchored events, repeated keys as DUPLICATE_KEYS says, collections
// nested at most 128 deep. A failure is the reader's error text. With a budget, the alias guard
// below runs in the same reading and fails as it would have before the building; replayed bytes
// beyond their budget fail the same way. With an arena,
// collections take their room there, and the nodes must go before it.
std::expected<std::vector<Node>, std::string> build_documents(std::string_view text, const AliasBudget& budget = {},
                                                             value::Arena* memory = nullptr);

// The alias guard: reads the documents the same way but keeps nothing; each node delivered
// (every use of an alias delivering its anchored node again) costs one unit of the budget, and
// a stream that needs more fails with "repetition limit exceeded".
std::expected<void, std::string> count_nodes(std::string_view text, std::uint64_t& budget);

// Applies the "<<" merge keys of a built document: each mapping's own keys win, then the merged
// mappings in order; a merge of anything but a mapping or a list of mappings fails in words.
std::expected<void, std::string> apply_merge_keys(Node& document);

// Replaces each double whose kept spelling says more than the double by an exact-number node
// (keys, values and items alike), as a second reading of the same text would.
void reread_spellings(Node& node);

}  // namespace quorvel::comparison::yaml
