#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

// Forces a written file's content to the disk, then the folder entry that names it.
// Returns the error number of the first call that failed, or none.
std::optional<int> full_sync(int fd, const std::filesystem::path& folder);

// Extended attributes of a path itself (links are not followed).
std::optional<std::vector<std::string>> extended_attribute_names(const std::filesystem::path& path);
std::optional<std::string> extended_attribute(const std::filesystem::path& path, const std::string& name);
bool set_extended_attribute(const std::filesystem::path& path, const std::string& name, const std::string& value);

// Asks the system not to keep a file's pages cached as it is read (a hint: failures are ignored).
void read_past_cache(int fd);

// The copy-on-write clone identifier of a file; this system has none to give.
std::optional<std::uint64_t> clone_identifier(const std::filesystem::path& path);

// Fills the buffer with random bytes from the system; false when it cannot.
bool random_bytes(void* buffer, std::size_t size);

}  // namespace quorvel::platform
