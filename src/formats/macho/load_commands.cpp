/*
 * Turns a single load command into metadata entries. describe_command reads the command's number,
 * checks that the command is long enough for the fields its kind needs, and hands it to a helper
 * that formats the values and appends them to the caller's list. A walk object carries state
 * between calls: the position of the run-path entry, which later run paths extend, and the place
 * of the code signature, which the caller describes after the last command. Entries must not be
 * removed or moved during the walk, or that position goes stale.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "formats/macho/internal/numbers.hpp"
#include "formats/macho/reader.hpp"

namespace quorvel::comparison::macho_metadata {

namespace {

using internal::u32;
using internal::u64;

constexpr std::string_view COMMAND_GROUP = "Executable";
constexpr std::string_view LIBRARIES = "Linked libraries";

constexpr std::uint32_t LOAD_LIBRARY = 0x0C;
constexpr std::uint32_t LIBRARY_IDENTITY = 0x0D;
constexpr std::uint32_t UUID = 0x1B;
constexpr std::uint32_t CODE_SIGNATURE = 0x1D;
constexpr std::uint32_t LAZY_LIBRARY = 0x20;
constexpr std::uint32_t MINIMUM_MACOS = 0x24;
constexpr std::uint32_t MINIMUM_IOS = 0x25;
constexpr std::uint32_t SOURCE_VERSION = 0x2A;
constexpr std::uint32_t MINIMUM_TVOS = 0x2F;
constexpr std::uint32_t MINIMUM_WATCHOS = 0x30;
constexpr std::uint32_t BUILD_VERSION = 0x32;
constexpr std::uint32_t WEAK_LIBRARY = 0x80000018;
constexpr std::uint32_t RUN_PATH = 0x8000001C;
constexpr std::uint32_t REEXPORTED_LIBRARY = 0x8000001F;
constexpr std::uint32_t UPWARD_LIBRARY = 0x80000023;

// Splits a packed version into 16, 8 and 8 bits and drops a zero third part: 0x000E0201 gives
// 14.2.1 and 0x000D0000 gives 13.0.
std::string version_text(std::uint32_t version) {
  const std::uint32_t x = version >> 16;
  const std::uint32_t y = (version >> 8) & 0xFF;
  const std::uint32_t z = version & 0xFF;
  return z == 0 ? fmt::format("{}.{}", x, y) : fmt::format("{}.{}.{}", x, y, z);
}

std::string source_version_text(std::uint64_t version) {
  // The top 24 bits, then four fields of 10 bits. Trailing zeros are dropped down to two parts, so
  // 1200.3.0.0.0 becomes 1200.3 and 7.0.0.0.0 becomes 7.0.
  std::vector<std::uint64_t> parts{version >> 40, (version >> 30) & 0x3FF, (version >> 20) & 0x3FF,
                                   (version >> 10) & 0x3FF, version & 0x3FF};
  while (parts.size() > 2 && parts.back() == 0) parts.pop_back();
  return fmt::format("{}", fmt::join(parts, "."));
}

std::string_view platform_name(std::uint32_t platform) {
  static constexpr std::string_view names[] = {"macOS",         "iOS",          "tvOS",
                                               "watchOS",       "bridgeOS",     "Mac Catalyst",
                                               "iOS Simulator", "tvOS Simulator", "watchOS Simulator",
                                               "DriverKit",     "visionOS",     "visionOS Simulator"};
  // Platform numbers start at 1, so 6 picks names[5], Mac Catalyst; 0 and 13 or more fall through.
  if (platform >= 1 && platform <= std::size(names)) return names[platform - 1];
  return "Other platform";
}

// The text a command points to with the offset at `at`; none when that offset lies past the command.
std::optional<std::string> command_text(std::string_view command, std::size_t at, bool little_endian) {
  const std::uint32_t offset = u32(command, at, little_endian);
  // An offset equal to the size passes and gives an empty text; a larger one would make substr
  // throw in text_at.
  if (offset > command.size()) return std::nullopt;
  return internal::text_at(command, offset);
}

void add_library(std::string_view command, bool little_endian, std::string_view form,
                 std::vector<domain::MetadataEntry>& entries) {
  auto name = command_text(command, 8, little_endian);
  if (!name) return;
  // The form arrives as an argument, so fmt cannot check it at compile time and needs
  // fmt::runtime.
  std::string value = fmt::format(fmt::runtime(form), version_text(u32(command, 16, little_endian)));
  entries.push_back(entry(LIBRARIES, "macho.library." + *name, *name, std::move(value)));
}

void add_minimum(std::string_view platform, std::uint32_t minimum, std::uint32_t sdk,
                 std::vector<domain::MetadataEntry>& entries) {
  entries.push_back(
      entry(COMMAND_GROUP, "macho.minimumSystem", "Minimum system", fmt::format("{} {}", platform, version_text(minimum))));
  entries.push_back(entry(COMMAND_GROUP, "macho.sdk", "SDK", fmt::format("{} {}", platform, version_text(sdk))));
}

std::string uuid_text(std::string_view bytes) {
  std::string hex;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    // Without the cast a byte such as 0x89 could be a negative char and print with a sign.
    hex += fmt::format("{:02X}", static_cast<unsigned char>(bytes[i]));
  }
  return hex;
}

void add_run_path(std::string path, std::vector<domain::MetadataEntry>& entries, CommandWalk& walk) {
  // An index is kept instead of a pointer, because the list may reallocate as other commands
  // append to it.
  if (walk.run_paths) {
    auto& existing = entries[*walk.run_paths];
    existing.value += ", ";
    existing.value += path;
    return;
  }
  walk.run_paths = entries.size();
  entries.push_back(entry(COMMAND_GROUP, "macho.runPaths", "Run paths", std::move(path)));
}

}  // namespace

void describe_command(std::string_view command, bool little_endian, std::vector<domain::MetadataEntry>& entries,
                      CommandWalk& walk) {
  const std::uint32_t number = u32(command, 0, little_endian);
  const std::size_t size = command.size();
  const auto minimum = [&](std::string_view platform) {
    if (size >= 16) add_minimum(platform, u32(command, 8, little_endian), u32(command, 12, little_endian), entries);
  };
  switch (number) {
    case LOAD_LIBRARY:
    case LAZY_LIBRARY:
    case UPWARD_LIBRARY:
      // Twenty bytes cover the current version that add_library reads at offset 16.
      if (size >= 20) add_library(command, little_endian, "{}", entries);
      break;
    case WEAK_LIBRARY:
      if (size >= 20) add_library(command, little_endian, "{}, linked weakly", entries);
      break;
    case REEXPORTED_LIBRARY:
      if (size >= 20) add_library(command, little_endian, "{}, re-exported", entries);
      break;
    case LIBRARY_IDENTITY:
      if (size < 12) break;
      if (auto name = command_text(command, 8, little_endian))
        entries.push_back(entry(COMMAND_GROUP, "macho.installName", "Install name", std::move(*name)));
      break;
    case UUID:
      if (size >= 24) entries.push_back(entry(COMMAND_GROUP, "macho.uuid", "UUID", uuid_text(command.substr(8, 16))));
      break;
    case CODE_SIGNATURE:
      // A later signature command replaces an earlier one; no entry is appended here.
      if (size >= 16) walk.signature = SignatureCommand{u32(command, 8, little_endian), u32(command, 12, little_endian)};
      break;
    case MINIMUM_MACOS: minimum("macOS"); break;
    case MINIMUM_IOS: minimum("iOS"); break;
    case MINIMUM_TVOS: minimum("tvOS"); break;
    case MINIMUM_WATCHOS: minimum("watchOS"); break;
    case BUILD_VERSION:
      if (size >= 20)
        add_minimum(platform_name(u32(command, 8, little_endian)), u32(command, 12, little_endian),
                    u32(command, 16, little_endian), entries);
      break;
    case SOURCE_VERSION:
      if (size < 16) break;
      // A version of zero is left out of the list.
      if (const std::uint64_t version = u64(command, 8, little_endian); version != 0)
        entries.push_back(entry(COMMAND_GROUP, "macho.sourceVersion", "Source version", source_version_text(version)));
      break;
    case RUN_PATH:
      if (size < 12) break;
      if (auto path = command_text(command, 8, little_endian)) add_run_path(std::move(*path), entries, walk);
      break;
    default: break;
  }
}

}  // namespace quorvel::comparison::macho_metadata
