#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::comparison::folder {

// Whether two modification times (decimal nanoseconds since the epoch) differ: by more than the
// tolerance and by a second at least; with `ignore_whole_hours`, shifts of whole hours between
// half an hour and 26.5 hours (clock changes, time zones) do not count.
bool timestamps_differ(const std::optional<std::string>& left, const std::optional<std::string>& right,
                       std::uint64_t tolerance_seconds, bool ignore_whole_hours);

}  // namespace quorvel::comparison::folder
