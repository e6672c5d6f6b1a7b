/*
 * Turns a 7z archive into a table of entries with SHA-256 digests, link targets and warnings.
 * `scan_seven_zip` has the archive decode each block and feeds the pieces to `SevenZipScan`, which
 * begins a member, hashes or collects its bytes, and enters it when the next one starts. Members
 * with no bytes are visited at their place in the block, and entries outside the blocks come last.
 * The first failure is parked in the scan's slot, which stops the decoding and is what gets
 * returned.
 */
#include "engines/archive/scan/seven_zip_scan.hpp"

#include "formats/archive/member_names.hpp"
#include "formats/archive/seven_zip_open.hpp"
#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::archive {
namespace {

// 7z writers on Unix keep the file's mode in the high 16 bits of the attributes and say so with
// this flag.
constexpr std::uint32_t UNIX_EXTENSION = 0x8000;
// The file type field of a Unix mode and, below, its value for a symbolic link.
constexpr std::uint32_t TYPE_BITS = 0170000;
constexpr std::uint32_t LINK_TYPE = 0120000;

// Attributes of 0xA1FF8000 carry the flag and the mode 0120777, whose type bits are 0120000: a
// link. Without the flag the high bits are not read as a mode, so the entry is taken as a folder
// or file.
bool unix_symlink(const seven_zip::Entry& entry) {
  if (!entry.attributes || (*entry.attributes & UNIX_EXTENSION) == 0) return false;
  return ((*entry.attributes >> 16) & TYPE_BITS) == LINK_TYPE;
}

// The per-entry handler. The reader pushes content, so a failure is parked in the slot and the
// reader is told to stop; the first parked failure wins.
class SevenZipScan {
 public:
  SevenZipScan(const seven_zip::Archive& archive, const CancelCheck& cancelled, const ScanLimits& limits)
      : archive_(archive), cancelled_(cancelled), limits_(limits) {}

  std::optional<errors::AppError>& slot() { return slot_; }
  ScanResult take() { return std::move(result_); }

  // An entry whose content the reader will not hand over: folders, anti-items, empty files.
  bool visit_without_content(std::size_t index) {
    // An empty file gets the digest of no bytes, since `begin` starts a digest and `finish` closes
    // it at once.
    if (!begin(index)) return false;
    return finish();
  }

  // Bytes of a member; the members before it in the block that got none are visited first.
  bool content(std::size_t index, std::span<const char> bytes) {
    if (slot_) return false;
    if (current_ != index) {
      if (current_ && !finish()) return false;
      if (!begin(index)) return false;
    }
    if (linking_) {
      // A link's content is its target.
      if (target_.size() + bytes.size() > limits_.link_target_bytes)
        return park(limit_error("The archive link target is too long"));
      target_.append(bytes.data(), bytes.size());
      return true;
    }
    // Folders and anti-items start neither a digest nor a link, so their bytes are dropped
    // uncounted.
    if (!hashing_) return true;
    // `begin` checked the declared size; this counts the bytes that really arrive, so an entry
    // that understates its size is stopped too.
    produced_ += bytes.size();
    if (produced_ > limits_.entry_bytes) return park(archive_error(entry_limit_message));
    std::uint64_t next = 0;
    if (__builtin_add_overflow(total_, static_cast<std::uint64_t>(bytes.size()), &next)) return park(limit_error(total_overflow_message));
    total_ = next;
    if (total_ > limits_.archive_bytes) return park(archive_error(archive_limit_message));
    digest_->update(std::string_view(bytes.data(), bytes.size()));
    if (cancelled_()) return park(errors::cancelled_error());
    return true;
  }

  // Ends the member in progress, entering it.
  bool finish() {
    if (!current_) return true;
    // Cleared first, so a second call finds nothing in progress and enters nothing twice.
    current_.reset();
    if (linking_) {
      linking_ = false;
      if (!encodings::is_valid_utf8(target_)) return park(limit_error("The archive link target is not UTF-8"));
      insert_archive_entry(result_.entries, result_.warnings, path_, link_entry(std::move(target_)));
      target_.clear();
      return true;
    }
    if (!hashing_) return true;
    hashing_ = false;
    insert_archive_entry(result_.entries, result_.warnings, path_, file_entry(encodings::hex(digest_->finish()), declared_));
    return true;
  }

 private:
  bool park(errors::AppError error) {
    if (!slot_) slot_ = std::move(error);
    return false;
  }

  bool begin(std::size_t index) {
    if (slot_) return false;
    if (cancelled_()) return park(errors::cancelled_error());
    const seven_zip::Entry& entry = archive_.entries()[index];
    // With `true`, backslashes separate as well: `dir\x.txt` is entered as `dir/x.txt`.
    auto path = validated_name_split(entry.name, true);
    if (!path) return park(path.error());
    current_ = index;
    path_ = std::move(*path);
    hashing_ = false;
    linking_ = false;
    // Tested before the folder flag, so an anti-item for a folder is not entered either.
    if (entry.anti) {
      result_.warnings.push_back(warnings::SourceWarning::paired("7z anti-item " + path_ + " was ignored", "anti-item " + path_));
      return true;
    }
    if (entry.directory) {
      insert_archive_entry(result_.entries, result_.warnings, path_, directory_entry());
      return true;
    }
    if (unix_symlink(entry)) {
      linking_ = true;
      target_.clear();
      return true;
    }
    if (entry.size > limits_.entry_bytes) return park(archive_error(entry_limit_message));
    declared_ = entry.size;
    produced_ = 0;
    digest_.emplace();
    hashing_ = true;
    if (entry.has_stream && entry.size > 0 && cancelled_()) return park(errors::cancelled_error());
    return true;
  }

  const seven_zip::Archive& archive_;
  const CancelCheck& cancelled_;
  const ScanLimits& limits_;
  ScanResult result_;
  std::uint64_t total_ = 0;
  std::optional<errors::AppError> slot_;
  std::optional<std::size_t> current_;
  std::string path_;
  bool hashing_ = false;
  bool linking_ = false;
  std::string target_;
  std::uint64_t declared_ = 0;
  std::uint64_t produced_ = 0;
  std::optional<encodings::Sha256> digest_;
};

}  // namespace

std::expected<ScanResult, errors::AppError> scan_seven_zip(const std::filesystem::path& path,
                                                           std::optional<std::string_view> password,
                                                           const CancelCheck& cancelled, const ScanLimits& limits) {
  auto archive = open_seven_zip(path, password);
  // Whether a password was given goes along with the error, so that a missing one and a wrong one
  // can be told apart.
  if (!archive) return std::unexpected(seven_zip_error(archive.error(), password.has_value()));
  const auto& entries = archive->entries();
  if (entries.size() > limits.entries) return std::unexpected(limit_error(too_many_entries_message));
  SevenZipScan scan(*archive, cancelled, limits);
  // Only ends `decode_folder` early. Its text is never reported: each refusal by the scan has
  // filled the slot, which is looked at before `failure`.
  const seven_zip::Error stop{seven_zip::Error::Kind::Other, "stopped", 0, 0, {}};
  std::optional<seven_zip::Error> failure;
  bool stopped = false;
  for (std::size_t folder = 0; folder < archive->folder_count() && !stopped; ++folder) {
    const std::vector<std::size_t> members = archive->folder_entries(folder);
    std::size_t next = 0;
    std::optional<std::size_t> last;
    // Members of no bytes get no content; each is visited when the member after it starts.
    const auto start = [&](std::size_t index) {
      // The member in progress is closed before the skipped ones are visited, which keeps block
      // order. With members 4, 5, 6 and content for 4 and 6 only, `start(6)` enters 4, visits 5
      // and leaves `next` at 3, past the end.
      if (!scan.finish()) return false;
      for (; next < members.size() && members[next] != index; ++next)
        if (!scan.visit_without_content(members[next])) return false;
      if (next < members.size()) ++next;
      last = index;
      return true;
    };
    auto decoded = archive->decode_folder(folder, [&](std::size_t index, std::span<const char> bytes) -> std::expected<void, seven_zip::Error> {
      if (last != index && !start(index)) return std::unexpected(stop);
      if (!scan.content(index, bytes)) return std::unexpected(stop);
      return {};
    });
    if (!decoded) {
      failure = decoded.error();
      stopped = true;
      break;
    }
    // Leaves `stopped` false, but a failed `finish` has parked its error, so the slot check below
    // still skips the rest.
    if (!scan.finish()) break;
    for (; next < members.size(); ++next)
      if (!scan.visit_without_content(members[next])) {
        stopped = true;
        break;
      }
  }
  // Entries with no stream belong to no block, so the loop above has not met them.
  if (!stopped && !scan.slot())
    for (std::size_t index = 0; index < entries.size(); ++index)
      if (!entries[index].has_stream && !scan.visit_without_content(index)) break;
  if (scan.slot()) return std::unexpected(std::move(*scan.slot()));
  if (failure) return std::unexpected(seven_zip_error(*failure, password.has_value()));
  return scan.take();
}

}  // namespace quorvel::comparison::archive
