/*
 * Finds an earlier member of the same name by scanning while there are few, later by hash lookup,
 * and replaces its value in place.
 */
#include "formats/api/member_writer.hpp"

#include <optional>

namespace quorvel::comparison::api {

value::TreeBuilder& MemberWriter::member(std::string_view name) {
  std::optional<std::size_t> written;
  if (count_ < indexed_from) {
    const auto members = out_.open_members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name() != name) continue;
      written = i;
      break;
    }
  } else {
    if (index_.empty()) {
      const auto members = out_.open_members();
      for (std::size_t i = 0; i < members.size(); ++i) index_.emplace(members[i].name(), i);
    }
    if (const auto found = index_.find(name); found != index_.end()) written = found->second;
  }
  if (written) return out_.replace(*written);
  out_.name(name);
  // The key is the builder's stored name, since the map keeps only a view and the caller's text
  // may be gone by the next call.
  if (!index_.empty()) index_.emplace(out_.pending_name(), count_);
  ++count_;
  return out_;
}

}  // namespace quorvel::comparison::api
