#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive/rar_open.hpp"
#include "engines/archive/scan/entry_table.hpp"
#include "base/encodings/sha256.hpp"

namespace quorvel::comparison::archive {

// What one RAR extraction pass shares with the sinks it hands out.
struct RarScanState {
  std::vector<warnings::SourceWarning> warnings;
  std::optional<errors::AppError> failure;
  EntryTable entries;
  std::uint64_t expanded = 0;
};
struct SharedRarScanState {
  std::mutex mutex;
  RarScanState state;
  bool poisoned = false;
};

// Records the failure unless one is recorded already.
void set_rar_failure(SharedRarScanState& shared, errors::AppError error);
std::optional<errors::AppError> take_rar_failure(SharedRarScanState& shared);
// Enters a member as the scan's table does, unless a failure is recorded.
void insert_rar_scanned_entry(SharedRarScanState& shared, const std::string& path, ArchiveEntry entry);
// The links of RAR 5 redirection records, each a "symlink" entry.
std::expected<void, errors::AppError> insert_rar_redirections(const RarVolumes& volumes, SharedRarScanState& shared);

// The sink of one member: hashes what the decoder writes, within the limits, and enters the
// member when it is dropped, unless its digest was taken out first.
class RarHashWriter final : public rar::Sink {
 public:
  RarHashWriter(std::string path, std::uint64_t size, std::shared_ptr<SharedRarScanState> state, const ScanLimits& limits);
  ~RarHashWriter() override;
  std::expected<void, rar::Error> write(std::span<const char> bytes) override;
  // Drops the digest, so that the member is not entered.
  void discard() { hasher_.reset(); }

 private:
  std::unique_ptr<encodings::Sha256> hasher_;
  std::string path_;
  std::shared_ptr<SharedRarScanState> state_;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;
  ScanLimits limits_;
};

// The RAR branch of the scan.
std::expected<ScanResult, errors::AppError> scan_rar(const std::filesystem::path& path, std::optional<std::string_view> password,
                                                     const CancelCheck& cancelled, const ScanLimits& limits = {});

// Each member decoded on its own; members the password does not open are entered as encrypted
// and warned about. None when nothing can be read this way or no encrypted member opened.
std::expected<std::optional<ScanResult>, errors::AppError> scan_rar_members_individually(
    const RarVolumes& volumes, std::optional<std::string_view> password, const CancelCheck& cancelled,
    const ScanLimits& limits = {});

}  // namespace quorvel::comparison::archive
