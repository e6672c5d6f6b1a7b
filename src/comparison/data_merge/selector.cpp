#include "comparison/data_merge/selector.hpp"

#include <algorithm>

#include "encodings/ascii.hpp"
#include "value/json_writer.hpp"

namespace quorvel::comparison::data_merge {

bool is_plain_name(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return encodings::is_ascii_alphanumeric(c) || c == '_';
  });
}

std::string selector(std::string_view text) {
  return is_plain_name(text) ? std::string(text) : value::json_string(text);
}

}  // namespace quorvel::comparison::data_merge
