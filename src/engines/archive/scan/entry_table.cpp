/*
 * Builds the entries of an archive's member table and reads member content under limits. A member
 * is read in pieces that are counted, hashed and dropped, so its size does not decide how much
 * memory is used. The caller owns the running total and passes it along from member to member,
 * which is how the limit for the whole archive takes effect. Repeated paths replace the earlier
 * entry and leave a warning that describes it. Failures are returned as values, and those of a
 * member read can also carry the reader's condition.
 */
#include "engines/archive/scan/entry_table.hpp"

#include <vector>

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/compression/byte_readers.hpp"
#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::archive {

namespace {


// An absent value and every present text give different key texts.
std::string key_text(const std::optional<std::string>& text) {
  // The quotes of the JSON form make the difference: a present text of one hyphen becomes a quoted
  // hyphen, while an absent one is the bare hyphen.
  return text ? value::json_string(*text) : std::string("-");
}

}  // namespace

ArchiveEntry directory_entry() { return ArchiveEntry{std::string(kind_directory), {}, {}, {}, {}, false}; }

ArchiveEntry file_entry(std::string digest, std::uint64_t size) {
  return ArchiveEntry{std::string(kind_file), size, std::move(digest), {}, {}, false};
}

ArchiveEntry link_entry(std::string target) { return ArchiveEntry{std::string(kind_symlink), {}, {}, std::move(target), {}, false}; }

warnings::SourceWarning duplicate_entry_warning(const std::string& path, const ArchiveEntry& replaced,
                                                std::string_view new_kind) {
  std::string message = "Archive contains duplicate entry name " + path + "; the final occurrence was compared";
  // A folder listed twice replaces nothing but a folder, so the warning has no key and is not tied
  // to a member.
  if (replaced.kind == kind_directory && new_kind == kind_directory) return warnings::SourceWarning::plain(std::move(message));
  // The key describes the replaced entry, so two archives that hide the same earlier entry under a
  // path get equal keys. The path comes first and ends at the first zero character.
  std::string key = path;
  key += '\0';
  key += replaced.kind;
  key += '\0';
  key += key_text(replaced.sha256);
  key += '\0';
  key += key_text(replaced.target);
  key += '\0';
  key += replaced.encrypted ? "true" : "false";
  return warnings::SourceWarning::paired(std::move(message), std::move(key));
}

void insert_archive_entry(EntryTable& entries, std::vector<warnings::SourceWarning>& warnings, const std::string& path,
                          ArchiveEntry entry) {
  if (path.empty()) return;
  // A path met before leaves the entry where it was.
  auto [at, inserted] = entries.try_emplace(path, std::move(entry));
  if (inserted) return;
  // The warning must be made before the assignment below, which overwrites the replaced entry and
  // moves the new one away.
  warnings.push_back(duplicate_entry_warning(path, at->second, entry.kind));
  at->second = std::move(entry);
}

errors::AppError limit_error(std::string_view sentence) { return errors::AppError::native(std::string(sentence)); }

// A count exactly at a limit still passes. The member's own limit is checked first, and the shared
// total changes only after the addition is known not to overflow.
std::expected<void, MemberFailure> count_member_bytes(std::uint64_t got, std::uint64_t& produced, std::uint64_t& total,
                                                      const ScanLimits& limits) {
  using Failure = MemberFailure;
  produced += got;
  if (produced > limits.entry_bytes) return std::unexpected(Failure{archive_error(entry_limit_message), {}});
  std::uint64_t next = 0;
  if (__builtin_add_overflow(total, got, &next)) return std::unexpected(Failure{limit_error(total_overflow_message), {}});
  total = next;
  if (total > limits.archive_bytes) return std::unexpected(Failure{archive_error(archive_limit_message), {}});
  return {};
}

std::expected<std::string, MemberFailure> hash_member(compression::ByteReader& reader, std::uint64_t declared_size,
                                                      std::uint64_t& total, const CancelCheck& cancelled,
                                                      const ScanLimits& limits) {
  using Failure = MemberFailure;
  // Refuses an oversized member before any of it is read. The declared size is not relied on after
  // that, as the bytes that really arrive are counted below.
  if (declared_size > limits.entry_bytes) return std::unexpected(Failure{archive_error(entry_limit_message), {}});
  encodings::Sha256 digest;
  if (cancelled()) return std::unexpected(Failure{errors::cancelled_error(), {}});
  // One buffer per thread: members are hashed one after the other, never held whole.
  thread_local std::vector<char> buffer(hash_read_bytes);
  std::uint64_t produced = 0;
  for (;;) {
    auto got = reader.read(std::span<char>(buffer.data(), buffer.size()));
    if (!got) return std::unexpected(Failure{archive_error(got.error()), got.error().condition});
    // A read of zero bytes is the end of the member. An empty member gets here at once and yields
    // the digest of no data.
    if (*got == 0) return encodings::hex(digest.finish());
    // Counting comes before hashing, so a member that expands past a limit stops at the piece that
    // crosses it.
    if (auto counted = count_member_bytes(*got, produced, total, limits); !counted) return std::unexpected(std::move(counted.error()));
    digest.update(std::string_view(buffer.data(), *got));
    // Asked after each piece, so a long member can be canceled partway through.
    if (cancelled()) return std::unexpected(Failure{errors::cancelled_error(), {}});
  }
}

std::expected<std::string, errors::AppError> hash_reader(compression::ByteReader& reader, std::uint64_t declared_size,
                                                         std::uint64_t& total, const CancelCheck& cancelled,
                                                         const ScanLimits& limits) {
  auto digest = hash_member(reader, declared_size, total, cancelled, limits);
  // Passes on the error alone; the reader's condition is dropped for callers that have no use for
  // it.
  if (!digest) return std::unexpected(std::move(digest.error().error));
  return std::move(*digest);
}

std::expected<std::string, errors::AppError> read_small_string(compression::ByteReader& reader, const ScanLimits& limits) {
  // One byte more than allowed is asked for, to tell a target that just fits from one that is too
  // long. With a limit of 10, a full read of 11 bytes means too long.
  std::string text(limits.link_target_bytes + 1, '\0');
  auto got = compression::read_full(reader, std::span<char>(text.data(), text.size()));
  if (!got) return std::unexpected(archive_error(got.error()));
  if (*got > limits.link_target_bytes) return std::unexpected(limit_error("The archive link target is too long"));
  // Cuts off the unused zero bytes, which would otherwise be checked and returned as part of the
  // target.
  text.resize(*got);
  if (!encodings::is_valid_utf8(text)) return std::unexpected(limit_error("The archive link target is not UTF-8"));
  return text;
}

// Follows the depth below the starting folder. The path a/../b goes to 1 and back to 0 and stays
// inside, while a/../../b meets its second .. at depth 0 and climbs out. Later components cannot
// make up for that.
bool climbs_out(std::string_view path) {
  std::size_t depth = 0;
  std::size_t start = 0;
  // The loop runs one step past the last character, so that the final component is handled without
  // a closing separator. Both kinds of slash separate components.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string_view component = path.substr(start, i - start);
    start = i + 1;
    // Empty components change nothing, so a leading or doubled slash does not count as a level.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (depth == 0) return true;
      --depth;
    } else {
      ++depth;
    }
  }
  return false;
}

}  // namespace quorvel::comparison::archive
