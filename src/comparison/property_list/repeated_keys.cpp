#include "comparison/property_list/repeated_keys.hpp"

namespace quorvel::comparison::property_list {

std::vector<data::PathWarning> repeated_keys(std::string_view, std::string_view) { return {}; }

}  // namespace quorvel::comparison::property_list
