// The YAML reader on any text: reading a side for a comparison, the scalar styles of the same
// text, and a comparison of the text with itself, which must find no difference in value. A text
// read straight into the tree must read the same through YAML nodes, for a patch too. A text the
// block form's event reader reads to its end has libyaml's events.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engines/yaml/comparison.hpp"
#include "formats/yaml/block_events.hpp"
#include "formats/yaml/events.hpp"
#include "formats/yaml/internal/roads.hpp"
#include "formats/yaml/reading.hpp"
#include "formats/yaml/scalar_styles.hpp"
#include "driver/fuzz_check.hpp"
#include "base/value/tree.hpp"

namespace {

// Aliases may expand a short input into millions of nodes, which the reader allows; comparing
// such a tree with itself would only hit the time limit.
constexpr std::size_t compared_nodes_limit = 20'000;
// Reading through YAML nodes copies what aliases name; beyond this many nodes the two roads are
// not both taken.
constexpr std::size_t road_check_limit = 200'000;

std::size_t node_count(const quorvel::value::Node& node, std::size_t limit) {
  std::size_t count = 1;
  if (node.is_array())
    for (const auto& item : node.items()) count += count < limit ? node_count(item, limit) : 0;
  if (node.is_object())
    for (const auto& field : node.fields()) count += count < limit ? node_count(field.value, limit) : 0;
  return count;
}

// The block form's events equal libyaml's whenever it gives them all.
void check_block_events(std::string_view text) {
  using namespace quorvel::comparison::yaml;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<EventView> block;
  BlockEventReader fast(text);
  while (true) {
    const auto e = fast.next_view();
    if (!e) return;
    block.push_back(*e);
    if (e->type == Event::Type::StreamEnd) break;
  }
  EventReader reader(text);
  for (const EventView& expected : block) {
    const auto e = reader.next_view();
    FUZZ_CHECK(e.has_value());
    FUZZ_CHECK(e->type == expected.type && e->style == expected.style && e->anchor == expected.anchor &&
               e->tag == expected.tag && e->value == expected.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  check_block_events(text);
  const auto read = comparison::yaml::read_stream(text, "Left");
  const auto direct = comparison::yaml::read_side_directly(text, "Left");
  if (direct && node_count(direct->compared.value.root(), road_check_limit) < road_check_limit) {
    const auto through_nodes = comparison::yaml::read_side_through_nodes(text, "Left");
    FUZZ_CHECK(through_nodes.has_value());
    FUZZ_CHECK(value::to_compact_json(direct->compared.value.root()) ==
               value::to_compact_json(through_nodes->compared.value.root()));
    FUZZ_CHECK(direct->compared.warnings == through_nodes->compared.warnings);
    FUZZ_CHECK(direct->compared.spellings == through_nodes->compared.spellings);
    FUZZ_CHECK(direct->multiple_documents == through_nodes->multiple_documents);
    // A patch reads the same text through the nodes strictly, and finds nothing JSON cannot hold.
    const auto for_patch = comparison::yaml::read_side_through_nodes(text, "Left", comparison::yaml::Purpose::Patch);
    FUZZ_CHECK(for_patch.has_value() && !for_patch->json_incompatibility);
    FUZZ_CHECK(value::to_compact_json(direct->compared.value.root()) ==
               value::to_compact_json(for_patch->compared.value.root()));
    FUZZ_CHECK(direct->compared.spellings == for_patch->compared.spellings);
  }
  comparison::yaml::ScalarStyles::read(text, [](std::string_view) { return true; });
  if (!read || node_count(read->compared.value.root(), compared_nodes_limit) >= compared_nodes_limit) return 0;
  const auto itself = comparison::yaml::compare_documents(text, text, {});
  FUZZ_CHECK(itself.has_value());
  for (const auto& d : itself->differences) FUZZ_CHECK(d.difference_type == domain::DifferenceType::Warning);
  return 0;
}
