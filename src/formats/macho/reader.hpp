#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/image_records.hpp"

namespace quorvel::file_io {
class File;
}

namespace quorvel::comparison::property_list {
struct TypedValue;
}

namespace quorvel::comparison::macho_metadata {

// At most this many bytes of load commands, and of code signature, are read.
inline constexpr std::uint64_t READ_LIMIT = 16'777'216;
// A universal file names 1 to this many architectures.
inline constexpr std::uint32_t MOST_ARCHITECTURES = 16;
// At most this many blobs of a code signature's index are looked at.
inline constexpr std::uint32_t MOST_BLOBS = 64;

inline constexpr std::uint32_t CPU_X86 = 7;
inline constexpr std::uint32_t CPU_X86_64 = 0x01000007;
inline constexpr std::uint32_t CPU_ARM = 12;
inline constexpr std::uint32_t CPU_ARM64 = 0x0100000C;
inline constexpr std::uint32_t CPU_ARM64_32 = 0x0200000C;
inline constexpr std::uint32_t CPU_POWERPC = 18;
inline constexpr std::uint32_t CPU_POWERPC64 = 0x01000012;

// What the start of one Mach-O image says, its numbers read in the image's own byte order.
struct SliceHeader {
  std::uint32_t header_size = 0;  // 28 for a 32-bit image, 32 for a 64-bit one
  std::uint32_t cpu_type = 0;
  std::uint32_t cpu_subtype = 0;
  std::uint32_t file_type = 0;
  std::uint32_t command_count = 0;
  std::uint32_t commands_size = 0;
  bool little_endian = true;
};

// Where the code signature of an image lies, from its load command, relative to the image.
struct SignatureCommand {
  std::uint32_t data_offset = 0;
  std::uint32_t data_size = 0;
};

// The metadata of a Mach-O executable, library or bundle (thin or universal), read from its headers,
// load commands and code signature without executing or loading anything; none when the path is
// no regular file, cannot be opened, or its headers are not a Mach-O file's.
std::optional<std::vector<domain::MetadataEntry>> read(const std::filesystem::path& path);

// The header of the image at `offset`, or none when the file ends first or the magic is no image's.
std::optional<SliceHeader> slice_header(const file_io::File& file, std::uint64_t offset);

// The name of an architecture, such as "arm64e"; "CPU {}" for a CPU type not known here.
std::string architecture(std::uint32_t cpu_type, std::uint32_t cpu_subtype);

domain::MetadataEntry entry(std::string_view group, std::string_view key, std::string_view label, std::string value);

// What the walk over one image's load commands carries from command to command.
struct CommandWalk {
  // The last code-signature command seen.
  std::optional<SignatureCommand> signature;
  // Where the run-path entry stands in the list, once there is one.
  std::optional<std::size_t> run_paths;
};

// The entries of one load command (its whole bytes, number and size included); a code-signature
// command is remembered in the walk instead.
void describe_command(std::string_view command, bool little_endian, std::vector<domain::MetadataEntry>& entries,
                      CommandWalk& walk);

// Appends the entries of an embedded code signature: its kind, identifier, team, hardened runtime
// and entitlements.
void describe_signature(std::string_view bytes, std::vector<domain::MetadataEntry>& entries);

// An entitlement's value as text: strings quoted, containers bracketed, data by its size.
std::string plist_text(const property_list::TypedValue& value);

}  // namespace quorvel::comparison::macho_metadata
