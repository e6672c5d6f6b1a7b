#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/archive/rar_open.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// What one read shares with the sinks it hands the RAR reader.
struct RarReadState {
  std::vector<char> bytes;
  std::optional<errors::AppError> error;
  bool found = false;
};
struct SharedRarReadState {
  std::mutex mutex;
  RarReadState state;
  bool poisoned = false;  // a holder failed while it held the lock
};

// The sink of the requested member: collects at most 128 MiB.
class RarBufferWriter final : public rar::Sink {
 public:
  explicit RarBufferWriter(std::shared_ptr<SharedRarReadState> shared) : shared_(std::move(shared)) {}
  std::expected<void, rar::Error> write(std::span<const char> bytes) override;

 private:
  std::shared_ptr<SharedRarReadState> shared_;
};

// One named member of a RAR archive or volume set, at most 128 MiB, read in memory; of several
// with the name, the last.
std::expected<std::vector<char>, errors::AppError> read_rar_entry(const std::filesystem::path& path, std::string_view requested,
                                                                  std::optional<std::string_view> password);

enum class RarIndividualRead { Written, NotFound };
// Decodes the last file of the name on its own into `out`, when the archive allows it.
std::expected<RarIndividualRead, rar::Error> write_rar_member_individually(const RarVolumes& volumes, const std::string& name,
                                                                           std::optional<std::string_view> password,
                                                                           std::vector<char>& out);

}  // namespace quorvel::comparison::archive
