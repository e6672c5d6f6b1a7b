/*
 * Returns strings unchanged and sends other values to the JSON writer, which would quote strings.
 */
#include "base/value/display_text.hpp"

#include "base/value/json_writer.hpp"

namespace quorvel::value {

std::string display_text(const Value& v) {
  if (const std::string* s = v.if_string()) return *s;
  return to_compact_json(v);
}

}  // namespace quorvel::value
