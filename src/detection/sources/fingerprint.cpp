#include "detection/sources/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <tbb/parallel_for_each.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/encodings/sha256.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/path_components.hpp"
#include "base/platform/directory_in_bulk.hpp"
#include "detection/sources/folder_listing.hpp"

namespace quorvel::sources {

namespace {

constexpr std::size_t digest_block = 65'536;
using namespace std::string_view_literals;

// Pipes, devices and sockets share one fingerprint; they are never read.
constexpr std::string_view special_file_text =
    "special\0FileType { is_file: false, is_dir: false, is_symlink: false, .. }"sv;
constexpr std::uint32_t bulk_directory_type = 2;
constexpr auto walk_error_template = "IO error for operation on {}: {}";

std::expected<std::string, errors::AppError> file_fingerprint(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  ::posix_fadvise(file->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  encodings::Sha256 digest;
  std::unique_ptr<char[]> block(new char[digest_block]);
  for (;;) {
    auto n = file->read_some(std::span<char>(block.get(), digest_block));
    if (!n) return std::unexpected(errors::AppError::io(n.error()));
    if (*n == 0) break;
    digest.update(std::string_view(block.get(), *n));
  }
  return encodings::hex(digest.finish());
}

std::string record_of(std::string_view relative, bool folder, std::uint64_t size, std::string_view modified) {
  std::string record(relative);
  record += '\0';
  record += folder ? 'd' : 'f';
  record += '\0';
  record += std::to_string(size);
  record += '\0';
  record += modified;
  return record;
}

// Seconds and nanoseconds since the epoch as one signed decimal count of nanoseconds, without
// overflow (times before 1970 are negative).
std::string signed_nanoseconds(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t per_second = 1'000'000'000;
  seconds += nanoseconds / per_second;
  nanoseconds %= per_second;
  if (nanoseconds < 0) {
    nanoseconds += per_second;
    seconds -= 1;
  }
  if (seconds >= 0) return seconds == 0 ? std::to_string(nanoseconds) : fmt::format("{}{:09}", seconds, nanoseconds);
  // -(|s| * 1e9 - ns) = -((|s| - 1) * 1e9 + (1e9 - ns))
  std::uint64_t whole = static_cast<std::uint64_t>(-(seconds + 1));
  std::uint64_t part = static_cast<std::uint64_t>(per_second - nanoseconds);
  if (part == static_cast<std::uint64_t>(per_second)) {
    whole += 1;
    part = 0;
  }
  return whole == 0 ? fmt::format("-{}", part) : fmt::format("-{}{:09}", whole, part);
}

// The records of the whole tree from bulk reads, or none when any folder cannot be read so.
std::optional<std::vector<std::string>> bulk_records(const std::filesystem::path& root) {
  std::vector<std::string> records;
  std::vector<std::pair<std::filesystem::path, std::string>> stack{{root, std::string()}};
  while (!stack.empty()) {
    auto [folder, prefix] = std::move(stack.back());
    stack.pop_back();
    auto entries = platform::read_directory_in_bulk(folder);
    if (!entries) return std::nullopt;
    for (const platform::BulkEntry& entry : *entries) {
      if (is_skipped_name(entry.name)) continue;
      const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
      const bool is_folder = entry.object_type == bulk_directory_type;
      records.push_back(record_of(relative, is_folder, is_folder ? 0 : static_cast<std::uint64_t>(entry.data_length),
                                  signed_nanoseconds(entry.modified_seconds, entry.modified_nanoseconds)));
      if (is_folder) stack.emplace_back(folder / entry.name, relative);
    }
  }
  return records;
}

// A folder still to be walked: its path and its path relative to the root.
struct PendingFolder {
  std::filesystem::path path;
  std::string relative;
};

// Whether a name is left out; a backslash reads as a separator in records, so the pieces of a
// name that holds one are tested too.
bool leaves_out(std::string_view name, const std::string& own) {
  if (is_skipped_name(name)) return true;
  if (own.find('/') == std::string::npos) return false;
  for (std::size_t start = 0; start <= own.size();) {
    const std::size_t slash = std::min(own.find('/', start), own.size());
    if (is_skipped_name(std::string_view(own).substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return false;
}

std::string status_record(const std::string& relative, const struct stat& status) {
  const auto& time = status.st_mtim;
  std::uint64_t nanoseconds = 0;
  if (time.tv_sec >= 0)
    nanoseconds = static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(time.tv_nsec);
  return record_of(relative, S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size),
                   std::to_string(nanoseconds));
}

// The failures of a walk: a folder that cannot be listed wins over an entry whose status cannot
// be read; of each kind the first one kept wins, and one that finds its slot busy is dropped.
struct WalkFailures {
  std::atomic<bool> stop{false};
  std::mutex listing_slot;
  std::optional<errors::AppError> listing;
  std::mutex status_slot;
  std::optional<errors::AppError> status;

  void keep(std::mutex& slot, std::optional<errors::AppError>& kept, errors::AppError error) {
    stop.store(true, std::memory_order_relaxed);
    if (!slot.try_lock()) return;
    if (!kept) kept = std::move(error);
    slot.unlock();
  }
};

// Lists one folder, reads each entry's own status (links are not followed) and hands on the
// subfolders.
void walk_folder(const PendingFolder& folder, std::vector<std::string>& records, std::vector<PendingFolder>& subfolders,
                 WalkFailures& failures) {
  auto names = list_folder(folder.path);
  if (!names) {
    failures.keep(failures.listing_slot, failures.listing,
                  errors::AppError::native(fmt::format(walk_error_template, encodings::lossy_utf8(folder.path.native()),
                                                       names.error().text)));
    return;
  }
  for (const ListedName& listed : *names) {
    if (failures.stop.load(std::memory_order_relaxed)) return;
    const std::string_view name = listed.name;
    std::string own = encodings::lossy_utf8(name);
    std::replace(own.begin(), own.end(), '\\', '/');
    if (leaves_out(name, own)) continue;
    std::string relative = folder.relative.empty() ? std::move(own) : folder.relative + "/" + own;
    const std::filesystem::path path = folder.path / name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      failures.keep(failures.status_slot, failures.status, errors::AppError::io(errors::IoError::from_errno(errno)));
      return;
    }
    records.push_back(status_record(relative, status));
    if (S_ISDIR(status.st_mode)) subfolders.push_back(PendingFolder{path, std::move(relative)});
  }
}

// The records of the tree below the root (a root given as a link is followed), its folders
// walked in parallel on the shared pool.
std::expected<std::vector<std::string>, errors::AppError> walked_records(const std::filesystem::path& root) {
  std::vector<std::string> records;
  std::mutex records_lock;
  WalkFailures failures;
  const std::vector<PendingFolder> start{PendingFolder{root, std::string()}};
  tbb::parallel_for_each(start.begin(), start.end(), [&](const PendingFolder& folder, tbb::feeder<PendingFolder>& feeder) {
    std::vector<std::string> found;
    std::vector<PendingFolder> subfolders;
    walk_folder(folder, found, subfolders, failures);
    for (PendingFolder& subfolder : subfolders) feeder.add(std::move(subfolder));
    const std::lock_guard lock(records_lock);
    records.insert(records.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  });
  if (failures.listing) return std::unexpected(std::move(*failures.listing));
  if (failures.status) return std::unexpected(std::move(*failures.status));
  return records;
}

std::expected<std::string, errors::AppError> folder_fingerprint(const std::filesystem::path& folder) {
  if (auto records = bulk_records(folder)) return hash_of_records(std::move(*records));
  auto records = walked_records(folder);
  if (!records) return std::unexpected(records.error());
  return hash_of_records(std::move(*records));
}

}  // namespace

bool is_skipped_name(std::string_view name) {
  if (name.starts_with(partial_file_prefix)) return true;
  return name.size() == backup_folder_name.size() &&
         std::equal(name.begin(), name.end(), backup_folder_name.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::expected<std::string, errors::AppError> fingerprint(const std::filesystem::path& path) {
  if (file_io::same_components(path, "/dev/null")) return file_fingerprint("/dev/null");
  struct stat status {};
  const bool known = ::stat(path.c_str(), &status) == 0;
  if (known && S_ISDIR(status.st_mode)) return folder_fingerprint(path);
  if (known && !S_ISREG(status.st_mode)) return fingerprint_bytes(special_file_text);
  return file_fingerprint(path);
}

std::string fingerprint_bytes(std::string_view bytes) {
  encodings::Sha256 digest;
  digest.update(bytes);
  return encodings::hex(digest.finish());
}

std::string hash_of_records(std::vector<std::string> records) {
  std::sort(records.begin(), records.end());
  encodings::Sha256 digest;
  for (const std::string& record : records) {
    digest.update(record);
    digest.update(std::string_view("\0", 1));
  }
  return encodings::hex(digest.finish());
}

}  // namespace quorvel::sources
