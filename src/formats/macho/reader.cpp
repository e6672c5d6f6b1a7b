/*
 * Reads a Mach-O file into a list of metadata entries. read opens the path, takes the slices from
 * a universal table or treats the file as one slice at offset 0, and picks one slice to describe.
 * It then lists the architectures and file type, walks that slice's load commands through
 * describe_command, and last passes the code signature to describe_signature if the walk found
 * one. Broken headers or cut-off commands give no list at all, while a malformed command or an
 * unreachable signature only ends that part and keeps the entries found so far.
 */
#include "formats/macho/reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "formats/macho/internal/numbers.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::macho_metadata {

namespace {

using internal::be32;
using internal::be64;

constexpr std::string_view EXECUTABLE = "Executable";
constexpr std::string_view NOT_SIGNED = "Not signed";
constexpr std::uint32_t FAT_MAGIC = 0xCAFEBABE;
constexpr std::uint32_t FAT_MAGIC_64 = 0xCAFEBABF;
// The length of the 32-bit header. The fields read here end at byte 24, so this much is enough for
// 64-bit images as well.
constexpr std::size_t HEADER_BYTES = 28;

struct Slice {
  std::uint32_t cpu_type = 0;
  std::uint32_t cpu_subtype = 0;
  std::uint64_t offset = 0;
};

bool known_cpu(std::uint32_t cpu) {
  switch (cpu) {
    case CPU_X86:
    case CPU_X86_64:
    case CPU_ARM:
    case CPU_ARM64:
    case CPU_ARM64_32:
    case CPU_POWERPC:
    case CPU_POWERPC64: return true;
    default: return false;
  }
}

// Exactly `count` bytes at `offset`, or none when the file ends first or cannot be read.
std::optional<std::string> read_exact(const file_io::File& file, std::uint64_t offset, std::uint64_t count) {
  // The whole buffer is allocated before the read, so callers have to bound `count` first.
  std::string bytes(static_cast<std::size_t>(count), '\0');
  auto read = file.read_up_to_at(bytes, offset);
  if (!read || *read != count) return std::nullopt;
  return bytes;
}

// The slices a universal table names; none when the table is refused.
std::optional<std::vector<Slice>> universal_slices(const file_io::File& file, std::string_view head,
                                                  std::uint64_t file_size) {
  const bool wide = be32(head, 0) == FAT_MAGIC_64;
  const std::uint32_t count = be32(head, 4);
  // Java class files begin with 0xCAFEBABE too; their next four bytes hold a version, such as 52,
  // which is over the limit of 16 and is refused here.
  if (count == 0 || count > MOST_ARCHITECTURES) return std::nullopt;
  const std::size_t entry_size = wide ? 32 : 20;
  // The table follows the 8 bytes of head and is at most 16 * 32 = 512 bytes long.
  auto table = read_exact(file, 8, std::uint64_t{count} * entry_size);
  if (!table) return std::nullopt;
  std::vector<Slice> slices;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * entry_size;
    Slice slice{be32(*table, at), be32(*table, at + 4), wide ? be64(*table, at + 8) : be32(*table, at + 8)};
    // One unknown CPU or one offset at or past the end refuses the whole file, not just that
    // slice.
    if (!known_cpu(slice.cpu_type) || slice.offset >= file_size) return std::nullopt;
    slices.push_back(slice);
  }
  return slices;
}

std::string file_type_name(std::uint32_t file_type) {
  switch (file_type) {
    case 1: return "Object file";
    case 2: return "Program";
    case 6: return "Dynamic library";
    case 7: return "Dynamic linker";
    case 8: return "Plug-in bundle";
    case 10: return "Debug symbols";
    case 11: return "Kernel extension";
    default: return "Other";
  }
}

// The load commands, walked as far as they are well formed.
void walk_commands(std::string_view commands, const SliceHeader& header, std::vector<domain::MetadataEntry>& entries,
                   CommandWalk& walk) {
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < header.command_count; ++i) {
    // `at` never passes the end, because the size check below holds before each step, so this
    // subtraction cannot wrap.
    if (commands.size() - at < 8) break;
    const std::uint32_t size = internal::u32(commands, at + 4, header.little_endian);
    // A size below 8 would not even cover the command's own number and size, and 0 would keep the
    // walk on the same spot.
    if (size < 8 || size > commands.size() - at) break;
    describe_command(commands.substr(at, size), header.little_endian, entries, walk);
    at += size;
  }
}

}  // namespace

std::string internal::text_at(std::string_view bytes, std::size_t offset) {
  std::string_view rest = bytes.substr(offset);
  // Without a zero byte find returns npos, and substr then keeps all of the rest.
  rest = rest.substr(0, rest.find('\0'));
  return encodings::lossy_utf8(rest);
}

// The group comes first among the parameters but last in the record.
domain::MetadataEntry entry(std::string_view group, std::string_view key, std::string_view label, std::string value) {
  return domain::MetadataEntry{std::string(key), std::string(label), std::move(value), std::string(group)};
}

std::string architecture(std::uint32_t cpu_type, std::uint32_t cpu_subtype) {
  // The top byte holds capability bits and not the subtype: 0x80000002 becomes 2, which names
  // arm64e.
  const std::uint32_t subtype = cpu_subtype & 0x00FFFFFF;
  switch (cpu_type) {
    case CPU_X86: return "i386";
    case CPU_ARM: return subtype == 9 ? "armv7" : subtype == 11 ? "armv7s" : "arm";
    case CPU_POWERPC: return "ppc";
    case CPU_X86_64: return subtype == 8 ? "x86_64h" : "x86_64";
    case CPU_ARM64: return subtype == 2 ? "arm64e" : "arm64";
    case CPU_POWERPC64: return "ppc64";
    case CPU_ARM64_32: return "arm64_32";
    default: return "CPU " + std::to_string(cpu_type);
  }
}

std::optional<SliceHeader> slice_header(const file_io::File& file, std::uint64_t offset) {
  auto bytes = read_exact(file, offset, HEADER_BYTES);
  if (!bytes) return std::nullopt;
  SliceHeader header;
  // The magic is read as big-endian whatever the image uses, so a reversed value such as
  // 0xCFFAEDFE marks a little-endian image. Each case sets the header's length and byte order; the
  // zeros are filled in below.
  switch (be32(*bytes, 0)) {
    case 0xCEFAEDFE: header = {28, 0, 0, 0, 0, 0, true}; break;
    case 0xCFFAEDFE: header = {32, 0, 0, 0, 0, 0, true}; break;
    case 0xFEEDFACE: header = {28, 0, 0, 0, 0, 0, false}; break;
    case 0xFEEDFACF: header = {32, 0, 0, 0, 0, 0, false}; break;
    default: return std::nullopt;
  }
  const bool little = header.little_endian;
  header.cpu_type = internal::u32(*bytes, 4, little);
  header.cpu_subtype = internal::u32(*bytes, 8, little);
  header.file_type = internal::u32(*bytes, 12, little);
  header.command_count = internal::u32(*bytes, 16, little);
  header.commands_size = internal::u32(*bytes, 20, little);
  return header;
}

std::optional<std::vector<domain::MetadataEntry>> read(const std::filesystem::path& path) {
  struct stat status {};
  // Checked before opening, since opening a FIFO can block, and again on the open descriptor,
  // since the path may name something else by then.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  auto file = file_io::File::open_read(path);
  if (!file) return std::nullopt;
  struct stat opened {};
  if (::fstat(file->fd(), &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(opened.st_size);

  auto head = read_exact(*file, 0, 8);
  if (!head) return std::nullopt;
  std::vector<Slice> slices;
  std::size_t described = 0;
  const bool universal = be32(*head, 0) == FAT_MAGIC || be32(*head, 0) == FAT_MAGIC_64;
  if (universal) {
    auto table = universal_slices(*file, *head, file_size);
    if (!table) return std::nullopt;
    slices = std::move(*table);
    // The first arm64 slice is described; without one `described` stays 0, the first slice.
    for (std::size_t i = 0; i < slices.size(); ++i) {
      if (slices[i].cpu_type != CPU_ARM64) continue;
      described = i;
      break;
    }
  } else {
    slices.push_back(Slice{});
  }
  const std::uint64_t base = slices[described].offset;
  auto header = slice_header(*file, base);
  if (!header) return std::nullopt;
  // A thin file has no table, so its slice was a placeholder at offset 0 until the header could be
  // read.
  if (!universal) slices[0] = Slice{header->cpu_type, header->cpu_subtype, 0};

  std::vector<domain::MetadataEntry> entries;
  std::string names;
  for (const Slice& slice : slices) {
    if (!names.empty()) names += ", ";
    names += architecture(slice.cpu_type, slice.cpu_subtype);
  }
  entries.push_back(entry(EXECUTABLE, "macho.architectures", "Architectures", std::move(names)));
  if (slices.size() > 1)
    entries.push_back(entry(EXECUTABLE, "macho.described", "Described architecture",
                            architecture(header->cpu_type, header->cpu_subtype)));
  entries.push_back(entry(EXECUTABLE, "macho.fileType", "File type", file_type_name(header->file_type)));

  // Nothing is allocated for bytes the file does not hold.
  const auto held = [&](std::uint64_t offset, std::uint64_t count) {
    // Comparing with what is left after the offset avoids a sum that could overflow: in a 100-byte
    // file, offset 90 with 10 bytes passes and with 11 does not.
    return offset <= file_size && count <= file_size - offset;
  };
  // Commands past the limit are not read, and the walk stops where the bytes end.
  const std::uint64_t commands_size = std::min<std::uint64_t>(header->commands_size, READ_LIMIT);
  if (!held(base + header->header_size, commands_size)) return std::nullopt;
  auto commands = read_exact(*file, base + header->header_size, commands_size);
  if (!commands) return std::nullopt;
  CommandWalk walk;
  if (header->command_count != 0) walk_commands(*commands, *header, entries, walk);
  const auto& signature = walk.signature;
  if (!signature) {
    entries.push_back(entry(EXECUTABLE, "macho.signature", "Signature", std::string(NOT_SIGNED)));
    return entries;
  }
  const std::uint64_t signature_size = std::min<std::uint64_t>(signature->data_size, READ_LIMIT);
  // The command's offset is relative to the image, so the slice's base is added. When the bytes
  // are not in the file the list goes back without a signature entry.
  if (!held(base + signature->data_offset, signature_size)) return entries;
  if (auto bytes = read_exact(*file, base + signature->data_offset, signature_size))
    describe_signature(*bytes, entries);
  return entries;
}

}  // namespace quorvel::comparison::macho_metadata
