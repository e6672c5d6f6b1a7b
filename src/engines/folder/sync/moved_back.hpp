#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engines/folder/sync/exact_names.hpp"

namespace quorvel::comparison::folder {

// A status-change or modification time: seconds and nanoseconds.
using EntryTime = std::pair<std::int64_t, std::int64_t>;

// What the process remembers of an entry a synchronization moved away (into a backup, or to a
// new name): the version it had before, its size and time, and, once it came back with that size
// and time, the change time it had right after.
struct MovedBack {
  enum class State { away, returned };
  State state = State::away;
  std::string version;
  std::uint64_t size = 0;
  std::optional<EntryTime> modified;
  EntryTime changed_after_return{0, 0};
};

// Past this many records the memory starts again from empty.
inline constexpr std::size_t MOVED_BACK_LIMIT = 100'000;

// The process-wide moved-entry memory behind one lock. The run writes it; the request's
// checks read it.
struct MovedBackMap {
  std::mutex lock;
  std::map<EntryIdentity, MovedBack> records;
};
extern MovedBackMap MOVED_BACK;

// Whether the entry came back unchanged from a move that found it at `expected_version`, and has
// not changed since (its change time is the one it had right after coming back).
bool moved_back_from(std::uint64_t device, std::uint64_t inode, std::int64_t changed_seconds,
                     std::int64_t changed_nanoseconds, std::string_view expected_version);

}  // namespace quorvel::comparison::folder
