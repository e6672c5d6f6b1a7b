#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::comparison::zip {

// One member of an archive to write: its name and its content, both borrowed.
struct WrittenEntry {
  std::string_view name;
  std::string_view content;
};

// The bytes of a ZIP archive holding the entries in the order given, each deflated at level 6,
// dated 1980-01-01 00:00:00, made by Unix with the mode 0644 of a regular file, with no extra
// fields and no data descriptors: the same entries always give the same bytes. Fails (with
// lower-case words) only on what the plain format cannot hold: more than 65,535 entries, a name
// over 65,535 bytes, or sizes or offsets past 4 GiB.
std::expected<std::string, std::string> write_archive(std::span<const WrittenEntry> entries);

}  // namespace quorvel::comparison::zip
