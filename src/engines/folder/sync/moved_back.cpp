/*
 * Answers, under the map's lock, whether a remembered entry is back with the expected version and
 * the same change time.
 */
#include "engines/folder/sync/moved_back.hpp"

namespace quorvel::comparison::folder {

MovedBackMap MOVED_BACK;

bool moved_back_from(std::uint64_t device, std::uint64_t inode, std::int64_t changed_seconds,
                     std::int64_t changed_nanoseconds, std::string_view expected_version) {
  const std::lock_guard lock(MOVED_BACK.lock);
  const auto found = MOVED_BACK.records.find({device, inode});
  if (found == MOVED_BACK.records.end()) return false;
  const MovedBack& record = found->second;
  // A record still in the away state answers no, even when its version matches.
  return record.state == MovedBack::State::returned && record.version == expected_version &&
         record.changed_after_return == EntryTime{changed_seconds, changed_nanoseconds};
}

}  // namespace quorvel::comparison::folder
