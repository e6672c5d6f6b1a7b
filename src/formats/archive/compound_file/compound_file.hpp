#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::compound_file {

// The eight bytes every compound (OLE) file starts with.
inline constexpr std::string_view signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

enum class EntryType : std::uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

// One entry of a compound file's directory.
struct DirectoryEntry {
  std::string name;  // UTF-8
  EntryType type = EntryType::Empty;
  std::uint64_t size = 0;
  std::uint32_t start_sector = 0;
};

// A compound file's directory, read through its sector allocation table. Failures are plain
// lower-case reasons.
class CompoundFile {
 public:
  static std::expected<CompoundFile, std::string> open(const std::filesystem::path& path);

  // The streams and storages directly inside the root storage.
  const std::vector<DirectoryEntry>& root_entries() const noexcept { return root_entries_; }
  // An entry inside the root storage by name; names compare without regard to ASCII case,
  // as the format does.
  std::optional<DirectoryEntry> root_entry(std::string_view name) const;

 private:
  std::vector<DirectoryEntry> root_entries_;
};

}  // namespace quorvel::comparison::compound_file
