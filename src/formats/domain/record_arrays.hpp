#pragma once

#include <utility>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::domain {

// An array of records, each written by its own to_value, in list order.
template <typename Record>
value::Value array_of(const std::vector<Record>& records) {
  value::Array items;
  items.reserve(records.size());
  for (const auto& record : records) items.push_back(to_value(record));
  return value::Value(std::move(items));
}

}  // namespace quorvel::domain
