// XML reading and comparison on any text: a text that reads has a value form of the fixed shape,
// and compared with itself it has no differences, warnings or notes; two texts (between a NUL
// byte) compare without fault, within the entry cap; a refused side is recorded as that side; a
// declared encoding is a quoted run of the declaration.

#include <cstdint>
#include <string>

#include "formats/xml/declaration.hpp"
#include "formats/xml/document.hpp"
#include "engines/xml/comparison.hpp"
#include "engines/xml/differ.hpp"
#include "engines/xml/paths.hpp"
#include "driver/fuzz_check.hpp"
#include "base/value/tree.hpp"

namespace xml = quorvel::comparison::xml;

namespace {

// Every element value holds "name", "attributes" and "content" in that order.
bool well_shaped(const quorvel::value::Node& element, bool root) {
  const auto fields = element.fields();
  if (fields.size() != (root ? 4u : 3u)) return false;
  if (fields[0].name() != "name" || fields[1].name() != "attributes" || fields[2].name() != "content") return false;
  if (!fields[0].value.is_string() || !fields[1].value.is_object() || !fields[2].value.is_array()) return false;
  for (const auto& item : fields[2].value.items()) {
    if (item.size() != 1) return false;
    if (const auto* child = xml::element_of(item)) {
      if (!well_shaped(*child, false)) return false;
    } else if (!item.get("text") || item.get("text")->as_string().empty()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  const auto nul = input.find('\0');
  const auto left = input.substr(0, nul);
  if (const auto declared = xml::declared_encoding(left)) {
    FUZZ_CHECK(declared->data() >= left.data() && declared->data() + declared->size() <= left.data() + left.size());
    FUZZ_CHECK(declared->find('"') == std::string_view::npos || declared->find('\'') == std::string_view::npos);
  }
  xml::DocumentNamespaces namespaces;
  const auto root = xml::parse_document(left, "Left", namespaces);
  if (root) {
    FUZZ_CHECK(well_shaped(root->root(), true));
    const auto itself = xml::compare_documents(left, left);
    FUZZ_CHECK(itself.has_value());
    FUZZ_CHECK(itself->differences.empty() && itself->warnings.empty() && itself->notes.empty());
    FUZZ_CHECK(quorvel::domain::counted_total(itself->summary) == 0);
  } else {
    FUZZ_CHECK(root.error().text().starts_with("Left XML"));
    FUZZ_CHECK(root.error().side() == "left");
  }
  if (nul != std::string_view::npos) {
    const auto right = input.substr(nul + 1);
    const auto compared = xml::compare_documents(left, right);
    if (compared) {
      FUZZ_CHECK(compared->differences.size() <= xml::difference_cap);
      for (std::size_t i = 0; i < compared->differences.size(); ++i) FUZZ_CHECK(compared->differences[i].id == i);
    } else {
      FUZZ_CHECK(compared.error().text().starts_with(root ? "Right XML" : "Left XML"));
      FUZZ_CHECK(compared.error().side() == (root ? "right" : "left"));
    }
  }
  return 0;
}
