#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace quorvel::sources {

// Keeps a file's path where a SIGINT or SIGTERM handler can reach it: while the value lives, the
// signal removes the file and then ends the process as the signal would have. The handlers are
// installed with the first path, and only over the default action. Holds a fixed number of paths
// at once; past that, or for a path too long to keep, the file is just not covered.
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  explicit RemovalOnSignal(const std::filesystem::path& path);
  // A private folder: the signal removes these files in it, then the folder. The names together
  // must stay short (a few hundred bytes); otherwise the folder is not covered.
  RemovalOnSignal(const std::filesystem::path& folder, std::initializer_list<std::string_view> members);
  RemovalOnSignal(RemovalOnSignal&& other) noexcept;
  RemovalOnSignal& operator=(RemovalOnSignal&& other) noexcept;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;
  ~RemovalOnSignal();

 private:
  void claim(const std::filesystem::path& path, bool folder, std::initializer_list<std::string_view> members);
  void release() noexcept;
  int slot_ = -1;
};

}  // namespace quorvel::sources
