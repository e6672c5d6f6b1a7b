/*
 * Serves the bytes of a 7z archive as one seekable stream, whether they sit in a plain file or in
 * numbered volumes. SeekSource::open decides by file name, and later calls go to the chosen
 * alternative. SplitReader::open probes for volumes from 001 upward, refuses a set with a gap, and
 * opens the files while noting where each one starts in the joined stream. Reads turn position_
 * into a volume and an offset inside it; a plain file keeps its position in the descriptor
 * instead.
 */
#include "formats/archive/split_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::comparison::archive {
namespace {

constexpr int MAX_VOLUMES = 9'999;

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Detection answers the same question a layer above; the opener needs it here.
bool is_numbered_suffix(std::string_view lower_name) {
  const std::size_t at = lower_name.rfind(".7z.");
  if (at == std::string_view::npos) return false;
  // The 4 is the length of ".7z."; "set.7z.2" leaves "2" and passes, while "set.7z." leaves
  // nothing and fails, since all_of alone would accept an empty rest.
  const std::string_view rest = lower_name.substr(at + 4);
  return !rest.empty() && std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; });
}

// The last component when it is a normal one, else empty.
std::string last_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return {};
  return name;
}

// Pads to three digits and lets longer numbers grow: 7 gives "007", 1000 gives "1000".
std::string volume_number(int n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// Whether the folder holds a volume of the set numbered above `last`: then the set does not end
// at `last`, a volume is missing after it.
bool holds_later_volume(const std::filesystem::path& folder, std::string_view prefix, int last) {
  std::error_code error;
  // The error_code forms report a listing failure without throwing; the loop then stops and the
  // answer is false.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // At least one and at most four characters may follow the prefix, as many as MAX_VOLUMES has
    // digits; together with the digit test this keeps std::stoi from throwing.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 4) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (std::stoi(std::string(digits)) > last) return true;
  }
  return false;
}

errors::IoError invalid_seek() { return errors::IoError::of_class(errors::IoClass::Other, "Invalid split archive seek"); }

}  // namespace

std::expected<SplitReader, errors::IoError> SplitReader::open(const std::filesystem::path& path) {
  const std::string name = last_name(path);
  const std::size_t at = lower_ascii(name).rfind(".7z.");
  // Lowering keeps the length, so a position found in the lowered name fits the original, and
  // "Backup.7Z.002" gives the prefix "Backup.7Z.".
  const std::string prefix = at == std::string::npos ? name : name.substr(0, at + 4);
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, which could not be listed as a folder.
  if (folder.empty()) folder = ".";

  std::vector<std::filesystem::path> paths;
  // Without the ".7z." marker the loop does not run, and the empty list becomes the NotFound error
  // below.
  for (int n = 1; n <= MAX_VOLUMES && at != std::string::npos; ++n) {
    std::filesystem::path candidate = folder / (prefix + volume_number(n));
    struct stat status{};
    if (::stat(candidate.c_str(), &status) != 0) break;
    paths.push_back(std::move(candidate));
  }
  if (paths.empty()) return std::unexpected(errors::IoError::of_class(errors::IoClass::NotFound, "No split 7z volumes were found"));
  const int found = static_cast<int>(paths.size());
  if (found < MAX_VOLUMES && holds_later_volume(folder, prefix, found))
    return std::unexpected(errors::IoError::of_class(
        errors::IoClass::NotFound, "Split 7z volume " + prefix + volume_number(found + 1) + " is missing"));

  SplitReader reader;
  std::uint64_t total = 0;
  for (const std::filesystem::path& volume : paths) {
    auto file = file_io::File::open_read(volume);
    if (!file) return std::unexpected(file.error());
    auto size = file->size();
    if (!size) return std::unexpected(size.error());
    // Tested before the addition, so total cannot wrap around.
    if (*size > UINT64_MAX - total)
      return std::unexpected(errors::IoError::of_class(errors::IoClass::Other, "Split archive is too large"));
    // The start is the total before this volume is added: sizes 3, 4 and 2 give starts 0, 3 and 7.
    reader.start_offsets_.push_back(total);
    total += *size;
    reader.volumes_.push_back(std::move(*file));
  }
  reader.total_length_ = total;
  return reader;
}

std::expected<std::size_t, errors::IoError> SplitReader::read(std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size() && position_ < total_length_) {
    // Finds the first start beyond position_ and steps back one: with starts 0, 3 and 7, position
    // 3 lands in index 1. An empty volume shares its start with the next one, and the step back
    // picks the last of equal starts, so empty volumes are passed over.
    const auto after = std::ranges::upper_bound(start_offsets_, position_);
    const std::size_t index = after == start_offsets_.begin() ? 0 : static_cast<std::size_t>(after - start_offsets_.begin()) - 1;
    const file_io::File& volume = volumes_[index];
    // position_ is the authority here, so the descriptor is placed anew before each read.
    if (::lseek(volume.fd(), static_cast<off_t>(position_ - start_offsets_[index]), SEEK_SET) < 0)
      return std::unexpected(errors::IoError::from_errno(errno));
    const std::size_t want = std::min<std::size_t>(buffer.size() - done, INT_MAX);
    auto got = volume.read_some(buffer.subspan(done, want));
    if (!got) return std::unexpected(got.error());
    // The volume ran out before its recorded size; going to the next start, which lies beyond
    // position_, keeps the loop moving forward.
    if (*got == 0) {
      position_ = index + 1 < start_offsets_.size() ? start_offsets_[index + 1] : total_length_;
      continue;
    }
    position_ += *got;
    done += *got;
  }
  return done;
}

std::expected<std::uint64_t, errors::IoError> SplitReader::seek(std::uint64_t offset) {
  if (offset > total_length_) return std::unexpected(invalid_seek());
  position_ = offset;
  return offset;
}

std::expected<std::uint64_t, errors::IoError> SplitReader::stream_position() const {
  if (position_ > total_length_) return std::unexpected(invalid_seek());
  return position_;
}

std::expected<SeekSource, errors::IoError> SeekSource::open(const std::filesystem::path& path) {
  if (is_numbered_suffix(lower_ascii(last_name(path)))) {
    auto reader = SplitReader::open(path);
    if (!reader) return std::unexpected(reader.error());
    return SeekSource(std::move(*reader));
  }
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(file.error());
  return SeekSource(std::move(*file));
}

std::expected<std::size_t, errors::IoError> SeekSource::read(std::span<char> buffer) {
  if (auto* reader = std::get_if<SplitReader>(&source_)) return reader->read(buffer);
  return std::get<file_io::File>(source_).read_some(buffer);
}

std::expected<void, errors::IoError> SeekSource::read_exact(std::span<char> buffer) {
  std::size_t done = 0;
  // One read may deliver less than asked, so it is repeated; on failure the bytes already taken
  // stay consumed.
  while (done < buffer.size()) {
    auto got = read(buffer.subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(file_io::unexpected_end());
    done += *got;
  }
  return {};
}

std::expected<std::uint64_t, errors::IoError> SeekSource::seek(std::uint64_t offset) {
  if (auto* reader = std::get_if<SplitReader>(&source_)) return reader->seek(offset);
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(errors::IoError::from_errno(EINVAL));
  const off_t at = ::lseek(std::get<file_io::File>(source_).fd(), static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return std::unexpected(errors::IoError::from_errno(errno));
  return static_cast<std::uint64_t>(at);
}

std::expected<std::uint64_t, errors::IoError> SeekSource::seek_end() {
  if (auto* reader = std::get_if<SplitReader>(&source_)) return reader->seek(reader->total_length());
  const off_t at = ::lseek(std::get<file_io::File>(source_).fd(), 0, SEEK_END);
  if (at < 0) return std::unexpected(errors::IoError::from_errno(errno));
  return static_cast<std::uint64_t>(at);
}

std::expected<std::uint64_t, errors::IoError> SeekSource::stream_position() const {
  if (const auto* reader = std::get_if<SplitReader>(&source_)) return reader->stream_position();
  const off_t at = ::lseek(std::get<file_io::File>(source_).fd(), 0, SEEK_CUR);
  if (at < 0) return std::unexpected(errors::IoError::from_errno(errno));
  return static_cast<std::uint64_t>(at);
}

}  // namespace quorvel::comparison::archive
