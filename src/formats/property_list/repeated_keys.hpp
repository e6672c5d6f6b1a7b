#pragma once

#include <string_view>
#include <vector>

#include "formats/data/parsed.hpp"

namespace quorvel::comparison::property_list {

// The keys an XML property list repeats within one dictionary, as warnings at the repeated
// member's path, grouped by that path and the earlier value's XML text.
std::vector<data::PathWarning> repeated_keys(std::string_view text, std::string_view label);

// The warning of a key repeated at `path`, grouped by that path and the text of the value it
// replaced (its XML text in an XML list, its JSON in the other forms).
data::PathWarning duplicate_key_warning(std::string path, std::string_view earlier, std::string_view label);

}  // namespace quorvel::comparison::property_list
