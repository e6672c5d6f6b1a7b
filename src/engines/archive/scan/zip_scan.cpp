#include <libdeflate.h>

#include <algorithm>
#include <fmt/format.h>
#include <map>

#include "formats/archive/member_names.hpp"
#include "formats/archive/plain_reason.hpp"
#include "engines/archive/scan/in_order_groups.hpp"
#include "base/encodings/sha256_pair.hpp"
#include "engines/archive/scan/scan.hpp"
#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/zip_members.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::archive {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t header_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t header_size = 46;
// An end record lies at most its size plus the longest comment before the end.
constexpr std::uint64_t end_search_bytes = 65'557;
constexpr std::uint16_t zip64_count = 0xFFFF;

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void warn_repeated_names(const zip::Archive& archive, const std::optional<CentralDirectory>& directory,
                         std::vector<warnings::SourceWarning>& out) {
  if (!directory || directory->recorded == zip64_count || directory->recorded <= archive.entries().size()) return;
  const auto repeated = zip_repeated_names(directory->bytes);
  for (const auto& [name, descriptions] : repeated)
    out.push_back(warnings::SourceWarning::paired(
        "Archive contains duplicate entry name " + name + "; the final occurrence was compared", name + " " + descriptions));
  if (!repeated.empty()) return;
  const std::uint64_t missing = directory->recorded - archive.entries().size();
  out.push_back(warnings::SourceWarning::paired(
      fmt::format("Archive contains {} {} with the name of another; one member of each name was compared", missing,
                  missing == 1 ? "member" : "members"),
      "duplicate entry names"));
}

// What reading one member found. The reading runs on the pool; the name, the limits of the whole
// archive and the table are taken in member order on the scan's thread, failures included, so
// that the first member to fail in order is the one reported.
struct MemberRead {
  std::optional<errors::AppError> open_failure;  // reported before the name is looked at
  std::optional<errors::AppError> failure;       // reported after it
  bool directory = false;
  bool link = false;
  std::optional<std::uint32_t> permissions;
  std::string content;  // the link's target or the file's digest
  std::uint64_t counted = 0;  // bytes counted into the archive's expanded total
};

// Opens the member and reads all but a file's content: a file comes back as its reader, for the
// hashing. Anything else, and a failure, is in `read`.
std::unique_ptr<compression::ByteReader> open_member(const zip::Archive& archive, std::size_t index,
                                                     std::optional<std::string_view> password, const ScanLimits& limits,
                                                     MemberRead& read) {
  const zip::Entry& entry = archive.entries()[index];
  auto opened = open_zip_entry(archive, index, password, entry.encrypted());
  if (!opened) {
    read.open_failure = std::move(opened.error());
    return nullptr;
  }
  if (entry.name.ends_with('/') || entry.name.ends_with('\\')) {
    read.directory = true;
    return nullptr;
  }
  const auto mode = entry.unix_mode();
  constexpr std::uint32_t link_bits = 0120000;
  read.link = mode && (*mode & link_bits) == link_bits;
  if (entry.host_system() == zip::host_unix && entry.external_attributes >= 0x10000 && mode) read.permissions = *mode & 07777;
  auto reader = zip_member_reader(std::move(*opened), entry);
  if (!reader) {
    read.failure = std::move(reader.error());
    return nullptr;
  }
  if (!read.link) return std::move(*reader);
  auto target = read_small_string(**reader, limits);
  if (!target)
    read.failure = std::move(target.error());
  else
    read.content = std::move(*target);
  return nullptr;
}

MemberRead read_member(const zip::Archive& archive, std::size_t index, std::optional<std::string_view> password,
                       std::uint64_t& total, const CancelCheck& cancelled, const ScanLimits& limits) {
  MemberRead read;
  auto reader = open_member(archive, index, password, limits, read);
  if (!reader) return read;
  const zip::Entry& entry = archive.entries()[index];
  const std::uint64_t before = total;
  auto hashed = hash_member(*reader, entry.uncompressed_size, total, cancelled, limits);
  read.counted = total - before;
  if (!hashed)
    read.failure = zip_stream_error(hashed.error(), entry.encrypted(), password.has_value());
  else
    read.content = std::move(*hashed);
  return read;
}

// A small Deflate member decoded whole in one call, which is about a fifth faster than the
// stream decoder. Only a member that decodes cleanly to its recorded size and checksum is taken so;
// any other is read by its stream, whose failures are the ones reported.
constexpr std::uint64_t whole_member_bytes = 1'048'576;

struct WholeDecoder {
  struct Free {
    void operator()(libdeflate_decompressor* decoder) const { libdeflate_free_decompressor(decoder); }
  };
  std::unique_ptr<libdeflate_decompressor, Free> decoder{libdeflate_alloc_decompressor()};
  std::unique_ptr<char[]> input;
  std::size_t input_size = 0;
};

void grow(std::unique_ptr<char[]>& buffer, std::size_t& size, std::size_t wanted) {
  if (size >= wanted) return;
  buffer = std::make_unique_for_overwrite<char[]>(wanted);
  size = wanted;
}

// The member's content decoded into `out` (which grows to hold it), or nothing.
std::optional<std::string_view> decode_whole(const zip::Archive& archive, std::size_t index, WholeDecoder& whole,
                                             std::unique_ptr<char[]>& out, std::size_t& out_size) {
  const zip::Entry& entry = archive.entries()[index];
  if (entry.encrypted() || entry.method != zip::method_deflated || entry.uncompressed_size > whole_member_bytes ||
      entry.compressed_size > 2 * whole_member_bytes || entry.uncompressed_size == 0 || !whole.decoder)
    return std::nullopt;
  auto raw = archive.open_raw(index);
  if (!raw) return std::nullopt;
  const auto in_size = static_cast<std::size_t>(entry.compressed_size);
  const auto size = static_cast<std::size_t>(entry.uncompressed_size);
  grow(whole.input, whole.input_size, in_size);
  grow(out, out_size, size);
  auto got = compression::read_full(**raw, std::span<char>(whole.input.get(), in_size));
  if (!got || *got != in_size) return std::nullopt;
  std::size_t produced = 0;
  if (libdeflate_deflate_decompress(whole.decoder.get(), whole.input.get(), in_size, out.get(), size, &produced) !=
          LIBDEFLATE_SUCCESS ||
      produced != size || libdeflate_crc32(0, out.get(), size) != entry.crc32)
    return std::nullopt;
  return std::string_view(out.get(), size);
}

// The members of a group hashed two at a time, as `read_member` hashes one, the two digests
// computed together (`Sha256Pair`): each lane takes the next member as its own ends.
class TwoLanes {
 public:
  TwoLanes(const zip::Archive& archive, std::optional<std::string_view> password, const ScanLimits& limits,
           const CancelCheck& stop, std::size_t begin, std::size_t end, std::vector<MemberRead>& reads)
      : archive_(archive), password_(password), limits_(limits), stop_(stop), begin_(begin), next_(begin), end_(end),
        reads_(reads) {}

  // The first member whose reading was left unfinished, or the end.
  std::size_t unfinished() const {
    std::size_t first = next_;
    for (const Lane& lane : lanes_)
      if (lane.reader) first = std::min(first, lane.index);
    return first;
  }

  void run() {
    for (int l = 0; l < 2; ++l) start(l);
    for (;;) {
      // Every lane with a member has bytes waiting after this.
      for (int l = 0; l < 2; ++l)
        while (lanes_[l].reader && lanes_[l].waiting.empty())
          if (!step(l)) start(l);
      if (!lanes_[0].reader && !lanes_[1].reader) return;
      if (lanes_[0].reader && lanes_[1].reader) {
        digests_.update_both(lanes_[0].waiting, lanes_[1].waiting);
        for (int l = 0; l < 2; ++l)
          if (lanes_[l].waiting.size() < 64) digests_.update(l, std::exchange(lanes_[l].waiting, {}));
      } else {
        for (int l = 0; l < 2; ++l)
          if (lanes_[l].reader) digests_.update(l, std::exchange(lanes_[l].waiting, {}));
      }
    }
  }

 private:
  struct Lane {
    std::unique_ptr<compression::ByteReader> reader;  // while a member is being hashed
    std::size_t index = 0;
    std::uint64_t produced = 0;
    std::uint64_t counted = 0;
    bool whole = false;        // the member's content is all in `waiting`
    std::string_view waiting;  // read, not hashed yet
  };
  // Each pool thread's buffers, kept from group to group.
  struct Buffers {
    std::array<std::unique_ptr<char[]>, 2> reads;
    std::array<std::unique_ptr<char[]>, 2> wholes;
    std::array<std::size_t, 2> whole_sizes{};
    WholeDecoder decoder;
  };
  static Buffers& buffers() {
    thread_local Buffers held;
    return held;
  }

  MemberRead& read_of(const Lane& lane) { return reads_[lane.index - begin_]; }

  // Gives the lane the next member that has content to hash; the others are done on the way.
  void start(int l) {
    Lane& lane = lanes_[l];
    lane.reader.reset();
    while (next_ < end_ && !stop_()) {
      const std::size_t index = next_;
      MemberRead& read = reads_[index - begin_];
      // (What throws here leaves `next_` naming the member.)
      auto reader = open_member(archive_, index, password_, limits_, read);
      ++next_;
      if (!reader) continue;
      lane.index = index;
      lane.produced = 0;
      lane.counted = 0;
      lane.waiting = {};
      lane.whole = false;
      // As `hash_member` begins.
      if (archive_.entries()[index].uncompressed_size > limits_.entry_bytes) {
        fail(lane, MemberFailure{archive_error(entry_limit_message), {}});
        continue;
      }
      lane.reader = std::move(reader);
      digests_.restart(l);
      Buffers& held = buffers();
      if (auto whole = decode_whole(archive_, index, held.decoder, held.wholes[l], held.whole_sizes[l])) {
        // As the stream would have counted it; a member that ends the archive's allowance is read
        // again in order, by its stream.
        const std::uint64_t size = whole->size();
        lane.produced = size;
        lane.counted = size;
        lane.whole = true;
        lane.waiting = *whole;
      }
      return;
    }
  }

  // The lane's next read; false once its member has ended, whole or failed.
  bool step(int l) {
    Lane& lane = lanes_[l];
    if (lane.whole) {
      lane.whole = false;
      return finish(l);
    }
    std::unique_ptr<char[]>& buffer = buffers().reads[l];
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(hash_read_bytes);
    auto got = lane.reader->read(std::span<char>(buffer.get(), hash_read_bytes));
    if (!got) return fail(lane, MemberFailure{archive_error(got.error()), got.error().condition});
    if (*got == 0) return finish(l);
    if (auto counted = count_member_bytes(*got, lane.produced, lane.counted, limits_); !counted)
      return fail(lane, std::move(counted.error()));
    if (stop_()) return fail(lane, MemberFailure{errors::cancelled_error(), {}});
    lane.waiting = std::string_view(buffer.get(), *got);
    return true;
  }

  bool finish(int l) {
    MemberRead& read = read_of(lanes_[l]);
    read.content = encodings::hex(digests_.finish(l));
    read.counted = lanes_[l].counted;
    return false;
  }

  bool fail(Lane& lane, MemberFailure failure) {
    MemberRead& read = read_of(lane);
    read.failure = zip_stream_error(failure, archive_.entries()[lane.index].encrypted(), password_.has_value());
    read.counted = lane.counted;
    return false;
  }

  const zip::Archive& archive_;
  std::optional<std::string_view> password_;
  const ScanLimits& limits_;
  const CancelCheck& stop_;
  const std::size_t begin_;
  std::size_t next_;
  const std::size_t end_;
  std::vector<MemberRead>& reads_;
  std::array<Lane, 2> lanes_;
  encodings::Sha256Pair digests_;
};

// Members read together as one piece of the pool's work: about this many expanded bytes (and a
// few KiB for each member's opening), so that many small members cost one hand-over.
constexpr std::uint64_t group_bytes = 1'048'576;
constexpr std::uint64_t member_cost = 4'096;

// The first member of each group, and the end.
std::vector<std::size_t> group_starts(const zip::Archive& archive) {
  std::vector<std::size_t> starts{0};
  std::uint64_t held = 0;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    held += std::min(archive.entries()[i].uncompressed_size, group_bytes) + member_cost;
    if (held >= group_bytes && i + 1 < archive.entries().size()) {
      starts.push_back(i + 1);
      held = 0;
    }
  }
  starts.push_back(archive.entries().size());
  return starts;
}

class ZipMembers {
 public:
  ZipMembers(const zip::Archive& archive, std::optional<std::string_view> password,
             std::optional<encodings::WhatwgEncoding> encoding, const ScanLimits& limits, ScanResult& result)
      : archive_(archive), password_(password), encoding_(encoding), limits_(limits), result_(result),
        starts_(group_starts(archive)), slots_(in_order_window()) {
    // The pool's reads leave the archive's total to the scan's thread, which counts them in order.
    pool_limits_.archive_bytes = UINT64_MAX;
  }

  std::expected<void, errors::AppError> scan(const CancelCheck& cancelled) {
    const GroupWork work = [this](std::size_t group, std::size_t slot, const CancelCheck& stop) { read_group(group, slot, stop); };
    const GroupTake take = [this, &cancelled](std::size_t group, std::size_t slot) { return take_group(group, slot, cancelled); };
    if (in_order_groups(starts_.size() - 1, work, take, cancelled)) return std::unexpected(errors::cancelled_error());
    if (thrown_) std::rethrow_exception(thrown_);
    if (failure_) return std::unexpected(std::move(*failure_));
    return {};
  }

 private:
  // The reads of one group, in member order; a member whose reading threw ends what is taken.
  struct GroupRead {
    std::vector<MemberRead> reads;
    std::exception_ptr thrown;
    std::size_t thrown_at = 0;
  };

  void read_group(std::size_t group, std::size_t slot, const CancelCheck& stop) {
    GroupRead& out = slots_[slot];
    const std::size_t begin = starts_[group];
    const std::size_t end = starts_[group + 1];
    std::size_t from = begin;
    out.thrown = nullptr;
    try {
      out.reads.assign(end - begin, MemberRead{});
      TwoLanes lanes(archive_, password_, pool_limits_, stop, begin, end, out.reads);
      try {
        lanes.run();
        return;
      } catch (...) {
        from = lanes.unfinished();
      }
      // What threw is met again one member at a time, at the member a reading in order meets it.
      for (; from < end && !stop(); ++from) {
        std::uint64_t counted = 0;
        out.reads[from - begin] = read_member(archive_, from, password_, counted, stop, pool_limits_);
      }
    } catch (...) {
      out.thrown = std::current_exception();
      out.thrown_at = from - begin;
    }
  }

  bool take_group(std::size_t group, std::size_t slot, const CancelCheck& cancelled) {
    GroupRead& in = slots_[slot];
    for (std::size_t k = 0; k < starts_[group + 1] - starts_[group]; ++k) {
      if (cancelled()) {
        failure_ = errors::cancelled_error();
        return false;
      }
      if (in.thrown && k == in.thrown_at) {
        thrown_ = in.thrown;
        return false;
      }
      if (auto taken = take_member(starts_[group] + k, std::move(in.reads[k]), cancelled); !taken) {
        failure_ = std::move(taken.error());
        return false;
      }
    }
    in.reads.clear();
    return true;
  }

  std::expected<void, errors::AppError> take_member(std::size_t index, MemberRead read, const CancelCheck& cancelled) {
    // A member that takes the archive past its total is read again here, counting as it reads,
    // for the failure a reading in order meets first.
    std::uint64_t next = 0;
    if (__builtin_add_overflow(total_, read.counted, &next) || next > limits_.archive_bytes) {
      std::uint64_t total = total_;
      read = read_member(archive_, index, password_, total, cancelled, limits_);
      next = total;
    }
    if (read.open_failure) return std::unexpected(std::move(*read.open_failure));
    const zip::Entry& entry = archive_.entries()[index];
    auto name = zip_entry_name(entry.name, encoding_);
    if (!name) return std::unexpected(name.error());
    auto path = validated_name_split(*name, entry.host_system() != zip::host_unix);
    if (!path) return std::unexpected(path.error());
    if (read.directory) {
      insert_archive_entry(result_.entries, result_.warnings, *path, directory_entry());
      return {};
    }
    if (read.failure) return std::unexpected(std::move(*read.failure));
    total_ = next;
    if (read.link) {
      insert_archive_entry(result_.entries, result_.warnings, *path, link_entry(std::move(read.content)));
      return {};
    }
    ArchiveEntry file = file_entry(std::move(read.content), entry.uncompressed_size);
    file.permissions = read.permissions;
    insert_archive_entry(result_.entries, result_.warnings, *path, std::move(file));
    return {};
  }

  const zip::Archive& archive_;
  std::optional<std::string_view> password_;
  std::optional<encodings::WhatwgEncoding> encoding_;
  const ScanLimits& limits_;
  ScanLimits pool_limits_ = limits_;
  ScanResult& result_;
  const std::vector<std::size_t> starts_;
  std::vector<GroupRead> slots_;
  std::uint64_t total_ = 0;
  std::optional<errors::AppError> failure_;
  std::exception_ptr thrown_;
};

}  // namespace

std::expected<std::optional<CentralDirectory>, errors::AppError> zip_central_directory(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto length = file->size();
  if (!length) return std::unexpected(errors::AppError::io(length.error()));
  const std::uint64_t from = *length > end_search_bytes ? *length - end_search_bytes : 0;
  std::string tail(*length - from, '\0');
  auto got = file->read_up_to_at(tail, from);
  if (!got) return std::unexpected(errors::AppError::io(got.error()));
  tail.resize(*got);
  if (tail.size() < 4) return std::nullopt;
  std::size_t at = tail.size() - 4 + 1;
  bool found = false;
  while (at-- > 0)
    if (le32(tail, at) == end_signature) {
      found = true;
      break;
    }
  if (!found || tail.size() - at < end_record_size) return std::nullopt;
  CentralDirectory directory;
  directory.recorded = le16(tail, at + 10);
  if (directory.recorded == zip64_count) return directory;
  const std::uint64_t size = le32(tail, at + 12);
  const std::uint64_t offset = le32(tail, at + 16);
  if (offset + size > *length) return directory;
  directory.bytes.assign(size, '\0');
  auto read = file->read_up_to_at(directory.bytes, offset);
  if (!read) return std::unexpected(errors::AppError::io(read.error()));
  directory.bytes.resize(*read);
  if (directory.bytes.size() < 4 || le32(directory.bytes, 0) != header_signature) directory.bytes.clear();
  return directory;
}

std::vector<std::pair<std::string, std::string>> zip_repeated_names(std::string_view directory) {
  std::map<std::string, std::vector<std::string>> occurrences;
  std::size_t at = 0;
  while (directory.size() >= 4 && at + header_size <= directory.size() && le32(directory, at) == header_signature) {
    const std::size_t n = le16(directory, at + 28);
    const std::size_t e = le16(directory, at + 30);
    const std::size_t c = le16(directory, at + 32);
    if (at + header_size + n > directory.size()) break;
    const std::string name = encodings::lossy_utf8(directory.substr(at + header_size, n));
    occurrences[name].push_back(fmt::format("{:08x}:{}", le32(directory, at + 16), le32(directory, at + 24)));
    at += header_size + n + e + c;
    if (at + 4 > directory.size()) break;
  }
  std::vector<std::pair<std::string, std::string>> repeated;
  for (auto& [name, list] : occurrences) {
    if (list.size() < 2) continue;
    list.pop_back();
    repeated.emplace_back(name, fmt::format("{}", fmt::join(list, ",")));
  }
  return repeated;
}

std::expected<void, errors::AppError> refuse_overlapping_zip_members(const zip::Archive& archive) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(archive.entries().size());
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    if (auto located = archive.locate(i); !located) return std::unexpected(archive_error(located.error()));
    ranges.emplace_back(archive.entries()[i].local_header_offset, archive.entries()[i].compressed_size);
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const auto [offset, size] = ranges[i - 1];
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, size, &end)) end = UINT64_MAX;
    if (ranges[i].first == offset || ranges[i].first < end)
      return std::unexpected(
          archive_error("its members overlap, sharing the same bytes, as an archive made to expand without end does"));
  }
  return {};
}

std::expected<ScanResult, errors::AppError> scan_zip(const std::filesystem::path& path, std::optional<std::string_view> password,
                                                     const CancelCheck& cancelled, const ScanLimits& limits) {
  if (auto file = file_io::File::open_read(path); !file) return std::unexpected(errors::AppError::io(file.error()));
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected(archive_error(archive.error()));
  if (archive->entries().size() > limits.entries) return std::unexpected(limit_error(too_many_entries_message));
  auto encoding = zip_name_encoding(*archive);
  if (!encoding) return std::unexpected(encoding.error());
  ScanResult result;
  {
    // The directory's bytes are dropped before the members are read: 70 bytes or so a member.
    auto directory = zip_central_directory(path);
    if (!directory) return std::unexpected(directory.error());
    warn_repeated_names(*archive, *directory, result.warnings);
  }
  if (auto refused = refuse_overlapping_zip_members(*archive); !refused) return std::unexpected(refused.error());
  if (auto scanned = ZipMembers(*archive, password, *encoding, limits, result).scan(cancelled); !scanned)
    return std::unexpected(std::move(scanned.error()));
  return result;
}

}  // namespace quorvel::comparison::archive
