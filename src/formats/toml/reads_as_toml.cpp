#include "formats/toml/reads_as_toml.hpp"

#include "formats/toml/read_spans.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::toml {

bool reads_as_toml(std::string_view text) {
  // The comparison drops the same mark before it reads, so detection and reading agree.
  if (text.size() > 2 && text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(3);
  return read_document(text).has_value();
}

}  // namespace quorvel::comparison::toml
