#pragma once
// The fuzz targets linked into the replay executable, by name.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

struct ReplayTarget {
  std::string_view name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

const std::vector<ReplayTarget>& replay_targets();

}  // namespace quorvel::fuzz
