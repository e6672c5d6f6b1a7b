#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel::comparison::api {

// The members of an object being read, in order: a name given again keeps its first place and
// takes the later value, as the data tree's object map inserts. Names are found through a hash
// index, so a schema of many types or tables reads in linear time.
template <typename T>
class NamedMembers {
 public:
  using Member = std::pair<std::string, T>;

  // The value under `name`, made empty at the end when the name is new.
  T& slot(std::string_view name) {
    const auto [place, added] = index_.try_emplace(std::string(name), members_.size());
    if (added) members_.emplace_back(std::string(name), T{});
    return members_[place->second].second;
  }
  void set(std::string_view name, T value) { slot(name) = std::move(value); }

  const std::vector<Member>& members() const noexcept { return members_; }
  std::size_t size() const noexcept { return members_.size(); }
  bool empty() const noexcept { return members_.empty(); }

 private:
  std::vector<Member> members_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace quorvel::comparison::api
