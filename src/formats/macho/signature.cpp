/*
 * Turns the bytes of an embedded Mach-O code signature into metadata entries. describe_signature
 * checks the leading magic, then find_blobs walks the index and hands back views into the same
 * bytes. Directory fields are read from those views at fixed offsets, behind size checks, while
 * the entitlements are parsed as an XML property list and worded by plist_text, which calls itself
 * for nested values. Damaged or short parts drop their own entries and leave the others standing.
 */
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "formats/macho/internal/numbers.hpp"
#include "formats/macho/reader.hpp"
#include "formats/property_list/typed.hpp"

namespace quorvel::comparison::macho_metadata {

namespace {

using internal::be32;
using property_list::TypedValue;

constexpr std::string_view SIGNATURE_GROUP = "Executable";
constexpr std::string_view ENTITLEMENTS = "Entitlements";
constexpr std::uint32_t EMBEDDED_SIGNATURE = 0xFADE0CC0;
constexpr std::uint32_t CODE_DIRECTORY = 0xFADE0C02;
constexpr std::uint32_t ENTITLEMENTS_BLOB = 0xFADE7171;
constexpr std::uint32_t SIGNATURE_WRAPPER = 0xFADE0B01;
constexpr std::uint32_t AD_HOC = 0x2;
constexpr std::uint32_t RUNTIME = 0x10000;
constexpr std::uint32_t TEAM_VERSION = 0x20200;

// The views borrow the buffer given to find_blobs and must not outlive it. `directory` keeps its
// 8-byte blob header, so field offsets count from the blob's start; `entitlements` has that header
// removed.
struct Blobs {
  std::optional<std::string_view> directory;
  std::optional<std::string_view> entitlements;
  bool certificate = false;
};

Blobs find_blobs(std::string_view bytes) {
  Blobs found;
  const std::uint32_t count = bytes.size() < 12 ? 0 : be32(bytes, 8);
  for (std::uint32_t j = 0; j < std::min(count, MOST_BLOBS); ++j) {
    // Index entries are 8 bytes each after a 12-byte header, so entry 2 starts at 28 and needs 36
    // bytes. Once one entry runs past the end, the later ones do too, hence the break.
    const std::size_t at = 12 + std::size_t{8} * j;
    if (at + 8 > bytes.size()) break;
    const std::uint32_t type = be32(bytes, at);
    const std::uint32_t offset = be32(bytes, at + 4);
    // The order matters: the subtraction cannot wrap once offset is known to be within the size.
    // With 100 bytes, offset 92 leaves just a blob header and passes; 93 is skipped.
    if (offset > bytes.size() || bytes.size() - offset < 8) continue;
    const std::uint32_t magic = be32(bytes, offset);
    const std::uint32_t length = be32(bytes, offset + 4);
    if (length < 8 || length > bytes.size() - offset) continue;
    const std::string_view blob = bytes.substr(offset, length);
    // Type 0 wins wherever it stands in the index, while among types 0x1000 to 0x1004 the first
    // one found stays. An index of 0x1000, 0x1001, 0 therefore ends with the blob of type 0.
    if (type == 0 && magic == CODE_DIRECTORY) {
      found.directory = blob;
    } else if (type >= 0x1000 && type <= 0x1004 && magic == CODE_DIRECTORY) {
      if (!found.directory) found.directory = blob;
    } else if (type == 5 && magic == ENTITLEMENTS_BLOB) {
      found.entitlements = blob.substr(8);
    } else if (type == 0x10000 && magic == SIGNATURE_WRAPPER) {
      // The length includes the 8-byte header, so a wrapper of length 8 is empty and counts as no
      // certificate.
      found.certificate = length > 8;
    }
  }
  return found;
}

void add_entitlements(std::string_view text, std::vector<domain::MetadataEntry>& entries) {
  auto list = property_list::read_typed_xml(text, "Entitlements");
  // Text that cannot be parsed, or whose top value is no dictionary, adds no entries.
  if (!list || list->kind != TypedValue::Kind::dictionary) return;
  for (std::size_t i = 0; i < list->keys.size(); ++i)
    entries.push_back(entry(ENTITLEMENTS, "macho.entitlement." + list->keys[i], list->keys[i], plist_text(list->items[i])));
}

std::string real_text(double number) {
  // Fixed notation without a precision writes the shortest digits that read back as the same
  // double. The longest finite values need fewer than 330 characters, so they fit.
  char buffer[400];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  if (written.ec != std::errc()) return fmt::format("{}", number);
  return std::string(buffer, written.ptr);
}

}  // namespace

void describe_signature(std::string_view bytes, std::vector<domain::MetadataEntry>& entries) {
  if (bytes.size() < 4 || be32(bytes, 0) != EMBEDDED_SIGNATURE) {
    entries.push_back(entry(SIGNATURE_GROUP, "macho.signature", "Signature", "Unreadable"));
    return;
  }
  const Blobs blobs = find_blobs(bytes);
  const std::string_view directory = blobs.directory.value_or(std::string_view());
  const bool has_directory = blobs.directory.has_value();
  const std::uint32_t flags = has_directory && directory.size() >= 16 ? be32(directory, 12) : 0;
  const bool ad_hoc = has_directory && directory.size() >= 16 && (flags & AD_HOC) != 0;
  // A certificate is reported only when the wrapper has content and the ad hoc flag is clear.
  // Flags 0x10002 give "Ad hoc" here and "On" for the hardened runtime below.
  entries.push_back(entry(SIGNATURE_GROUP, "macho.signature", "Signature",
                          !ad_hoc && blobs.certificate ? "Certificate" : "Ad hoc"));
  if (has_directory && directory.size() >= 12) {
    const std::uint32_t version = be32(directory, 8);
    if (directory.size() >= 24) {
      if (const std::uint32_t at = be32(directory, 20); at <= directory.size())
        entries.push_back(entry(SIGNATURE_GROUP, "macho.identifier", "Signing identifier", internal::text_at(directory, at)));
    }
    // The team offset exists from version 0x20200 on; in older directories byte 48 belongs to
    // something else. A zero offset means no team.
    if (version >= TEAM_VERSION && directory.size() >= 52) {
      if (const std::uint32_t at = be32(directory, 48); at != 0 && at <= directory.size())
        entries.push_back(entry(SIGNATURE_GROUP, "macho.team", "Team ID", internal::text_at(directory, at)));
    }
  }
  if (has_directory && directory.size() >= 16)
    entries.push_back(
        entry(SIGNATURE_GROUP, "macho.hardenedRuntime", "Hardened runtime", (flags & RUNTIME) != 0 ? "On" : "Off"));
  if (blobs.entitlements) add_entitlements(*blobs.entitlements, entries);
}

std::string plist_text(const TypedValue& value) {
  switch (value.kind) {
    case TypedValue::Kind::string: return "\"" + value.text + "\"";
    case TypedValue::Kind::boolean: return value.boolean ? "true" : "false";
    case TypedValue::Kind::integer:
      // Negative numbers are held as two's complement in the unsigned `bits`: all ones prints as
      // -1. Others print unsigned, which keeps values above the signed maximum right.
      return value.negative ? std::to_string(static_cast<std::int64_t>(value.bits)) : std::to_string(value.bits);
    case TypedValue::Kind::real: return real_text(value.number);
    case TypedValue::Kind::date: return property_list::xml_date_text(value.number);
    case TypedValue::Kind::data: return fmt::format("{} bytes of data", value.bits);
    case TypedValue::Kind::uid: return {};
    case TypedValue::Kind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i != 0) out += ", ";
        out += plist_text(value.items[i]);
      }
      return out + "]";
    }
    case TypedValue::Kind::dictionary: {
      std::string out = "{";
      // Stops at the shorter of the two lists, so keys and items are read strictly in pairs. A key
      // "a" holding 1 and true comes out as {a: [1, true]}.
      for (std::size_t i = 0; i < value.items.size() && i < value.keys.size(); ++i) {
        if (i != 0) out += ", ";
        out += value.keys[i] + ": " + plist_text(value.items[i]);
      }
      return out + "}";
    }
  }
  return {};
}

}  // namespace quorvel::comparison::macho_metadata
