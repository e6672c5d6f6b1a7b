/*
 * Writes a name bare when it is plain, and otherwise quotes it as a JSON string.
 */
#include "comparison/data_merge/selector.hpp"

#include "value/json_writer.hpp"
#include "value/paths.hpp"

namespace quorvel::comparison::data_merge {

std::string selector(std::string_view text) {
  return value::is_plain_name(text) ? std::string(text) : value::json_string(text);
}

}  // namespace quorvel::comparison::data_merge
