/*
 * Walks a tar stream forward, turning header blocks into entries and serving the bytes of the
 * current member. next() first skips what is left of the previous member, collects extension
 * records until an ordinary header arrives, and then sets up the state that read() uses up. Two
 * lengths are tracked: stored_left_ counts bytes still in the archive, logical_left_ counts bytes
 * still owed to the caller, and they differ when a sparse member has holes. Global pax records
 * stay in force across members, while the other extension records last for one call of next().
 */
#include "formats/archive/tar/reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/archive/compression/byte_readers.hpp"

namespace quorvel::comparison::tar {

namespace {

using compression::Condition;
using compression::ReadError;

// Sizes and counts come from the archive itself, so these caps bound the memory that a header can
// make the reader take.
constexpr std::uint64_t max_extension_size = 1'048'576;
constexpr std::size_t sparse_entries_in_header = 4;
constexpr std::size_t sparse_entries_in_block = 21;
constexpr std::size_t max_sparse_segments = 1'000'000;

std::unexpected<ReadError> fail(Condition condition, std::string detail) {
  return std::unexpected(compression::read_error(condition, std::move(detail)));
}

std::unexpected<ReadError> not_a_number() { return fail(Condition::HeaderNumber, "a numeric header field is not a number"); }

// A numeric field: octal digits between optional spaces and NULs, or base-256 when the first
// byte's high bit is set. None when it is no number or does not fit in 64 bits.
std::optional<std::uint64_t> number(std::string_view field) {
  // The two top bits are flag and sign, which leaves six value bits in the first byte. The bytes
  // 80 00 01 00 (hex) run through 0, 0, 1 and end as 256.
  if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80) != 0) {
    if ((static_cast<unsigned char>(field[0]) & 0x40) != 0) return std::nullopt;  // negative
    std::uint64_t value = static_cast<unsigned char>(field[0]) & 0x3F;
    for (std::size_t i = 1; i < field.size(); ++i) {
      // The top eight bits must still be clear before the shift, or they would be lost.
      if (value > (UINT64_MAX >> 8)) return std::nullopt;
      value = (value << 8) | static_cast<unsigned char>(field[i]);
    }
    return value;
  }
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\0')) ++i;
  std::uint64_t value = 0;
  bool digits = false;
  // Each octal digit adds three bits: "0000644" followed by a NUL gives 420.
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(field[i] - '0');
    digits = true;
  }
  for (; i < field.size(); ++i)
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  // A field of nothing but spaces and NULs is no number; it does not count as zero.
  if (!digits) return std::nullopt;
  return value;
}

// A field filled to its last byte has no NUL; find then gives npos and the minimum takes the whole
// field.
std::string c_string(std::string_view field) { return std::string(field.substr(0, std::min(field.find('\0'), field.size()))); }

bool checksum_matches(std::string_view block) {
  const auto recorded = number(block.substr(148, 8));
  if (!recorded) return false;
  // The checksum field counts as eight spaces; summing the whole block and then swapping the
  // field's bytes for spaces keeps the loop branch-free. A block sums to at most 512 * 255, so
  // 32 bits hold it and the loop vectorises; a byte read as signed is 256 less when its top bit
  // is set.
  std::uint32_t unsigned_sum = 0;
  std::uint32_t high = 0;
  for (std::size_t i = 0; i < block_size; ++i) {
    const auto byte = static_cast<unsigned char>(block[i]);
    unsigned_sum += byte;
    high += byte >> 7;
  }
  // Takes the eight checksum bytes at 148 back out of both counts; a space has no top bit, so high
  // needs nothing added in return.
  for (std::size_t i = 148; i < 156; ++i) {
    const auto byte = static_cast<unsigned char>(block[i]);
    unsigned_sum -= byte;
    high -= byte >> 7;
  }
  unsigned_sum += 8 * ' ';
  const std::int64_t signed_sum = static_cast<std::int64_t>(unsigned_sum) - 256 * static_cast<std::int64_t>(high);
  // Some old tar writers summed the bytes as signed values, so either sum is accepted.
  return *recorded == unsigned_sum || static_cast<std::int64_t>(*recorded) == signed_sum;
}

// The records of a pax extended header: "LENGTH KEY=VALUE\n" each.
std::expected<std::vector<std::pair<std::string, std::string>>, ReadError> pax_records(std::string_view data) {
  // A list and not a map, because order and repeated keys matter: the 0.0 sparse form repeats its
  // offset and size keys.
  std::vector<std::pair<std::string, std::string>> records;
  // A NUL where a record would start ends the list.
  while (!data.empty() && data[0] != '\0') {
    const std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0) return fail(Condition::HeaderNumber, "a pax record is damaged");
    std::uint64_t decimal = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9' || decimal > UINT64_MAX / 10) return fail(Condition::HeaderNumber, "a pax record length is not a number");
      decimal = decimal * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The length counts its own digits, the space and the newline: "14 path=a.txt" plus newline is
    // 14 bytes, and the record is the 10 bytes after the space. The first test keeps the
    // subtraction below from wrapping, the second keeps the newline lookup inside the data.
    if (decimal <= space + 1 || decimal > data.size() || data[decimal - 1] != '\n')
      return fail(Condition::HeaderNumber, "a pax record is damaged");
    const std::string_view record = data.substr(space + 1, decimal - space - 2);
    // The first equals sign splits the record, so a value may contain more of them.
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return fail(Condition::HeaderNumber, "a pax record is damaged");
    records.emplace_back(std::string(record.substr(0, equals)), std::string(record.substr(equals + 1)));
    data.remove_prefix(decimal);
  }
  return records;
}

std::optional<std::uint64_t> decimal_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    // The bound is tested before multiplying, so that value * 10 + 9 still fits in 64 bits.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

// What a member's pax records say of a GNU sparse file, in any of the three pax forms: 0.0 (offset
// and size records in turn), 0.1 (one map record) and 1.0 (the map at the start of the data).
std::expected<void, ReadError> Reader::PaxSparse::note(std::string_view key, std::string_view value) {
  if (!key.starts_with("GNU.sparse.")) return {};
  // 11 is the length of "GNU.sparse.".
  key.remove_prefix(11);
  if (key == "name") {
    name = std::string(value);
    return {};
  }
  if (key == "map") {
    map = std::string(value);
    return {};
  }
  if (key == "major") {
    major = std::string(value);
    return {};
  }
  if (key == "minor") {
    minor = std::string(value);
    return {};
  }
  // Other sparse keys are ignored, and their values need not be numbers.
  if (key != "size" && key != "realsize" && key != "offset" && key != "numbytes") return {};
  const auto number = decimal_number(value);
  if (!number) return fail(Condition::HeaderNumber, "a pax record number is not a number");
  if (key == "size" || key == "realsize") {
    real_size = *number;
  } else if (key == "offset") {
    if (pairs.size() >= max_sparse_segments) return fail(Condition::SizeOverflow, "a sparse file has too many parts");
    // An offset record opens a part with size 0, and the size record that follows completes it;
    // half_pair is true in between.
    pairs.push_back({*number, 0});
    half_pair = true;
  } else {
    // Also guards pairs.back(), since half_pair is true only after a part was added.
    if (!half_pair) return fail(Condition::HeaderNumber, "a sparse map is damaged");
    pairs.back().size = *number;
    half_pair = false;
  }
  return {};
}

bool Reader::PaxSparse::sparse() const noexcept {
  return map.has_value() || !pairs.empty() || (major == "1" && minor == "0");
}

// Builds segments_ from whichever pax form is present, preferring the map record, then the pairs,
// then the map in the data. Runs after next() has set stored_left_, which the last form reads
// from.
std::expected<void, ReadError> Reader::pax_sparse_map(const PaxSparse& pax) {
  segments_.clear();
  segment_ = 0;
  if (!pax.real_size) return fail(Condition::HeaderNumber, "a sparse map is damaged");
  std::uint64_t stored = stored_left_;
  if (pax.map) {
    std::string_view rest = *pax.map;
    std::vector<std::uint64_t> numbers;
    while (!rest.empty()) {
      // The last number has no comma behind it, so its end is the end of the text.
      // "0,512,1024,100" gives the parts (0, 512) and (1024, 100).
      const std::size_t comma = std::min(rest.find(','), rest.size());
      auto number = decimal_number(rest.substr(0, comma));
      if (!number) return fail(Condition::HeaderNumber, "a sparse map is damaged");
      if (numbers.size() >= 2 * max_sparse_segments) return fail(Condition::SizeOverflow, "a sparse file has too many parts");
      numbers.push_back(*number);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (numbers.size() % 2 != 0) return fail(Condition::HeaderNumber, "a sparse map is damaged");
    for (std::size_t i = 0; i < numbers.size(); i += 2) segments_.push_back({numbers[i], numbers[i + 1]});
  } else if (!pax.pairs.empty()) {
    if (pax.half_pair) return fail(Condition::HeaderNumber, "a sparse map is damaged");
    segments_ = pax.pairs;
  } else {
    // 1.0: decimal lines (the count, then offset and size in turn) in whole blocks before the data.
    auto map = read_data_map();
    if (!map) return std::unexpected(map.error());
    // Reading the map used up whole blocks of the stored data, so the parts are checked against
    // what remains.
    stored = stored_left_;
  }
  return check_segments(*pax.real_size, stored);
}

std::expected<void, ReadError> Reader::read_data_map() {
  std::string line;
  std::optional<std::uint64_t> count;
  std::vector<std::uint64_t> numbers;
  std::array<char, block_size> block{};
  // The number of values is unknown until the first line is read. A count of 0 ends the loop after
  // one block, and 2 asks for four more numbers.
  while (!count || numbers.size() < 2 * *count) {
    if (stored_left_ < block_size) return fail(Condition::HeaderNumber, "a sparse map is damaged");
    auto read = read_block(block, false);
    if (!read) return std::unexpected(read.error());
    // Whole blocks are taken off, so the padding computed from the full stored size stays right.
    stored_left_ -= block_size;
    for (const char c : block) {
      // What follows the last number in this block is filler and is dropped; the data starts at
      // the next block.
      if (count && numbers.size() == 2 * *count) break;
      if (c != '\n') {
        // The largest 64-bit number has 20 digits, so a longer line is refused before it can grow
        // further.
        if (line.size() >= 20) return fail(Condition::HeaderNumber, "a sparse map is damaged");
        line += c;
        continue;
      }
      auto number = decimal_number(line);
      if (!number) return fail(Condition::HeaderNumber, "a sparse map is damaged");
      line.clear();
      if (!count) {
        if (*number > max_sparse_segments) return fail(Condition::SizeOverflow, "a sparse file has too many parts");
        count = *number;
      } else {
        numbers.push_back(*number);
      }
    }
  }
  for (std::size_t i = 0; i < numbers.size(); i += 2) segments_.push_back({numbers[i], numbers[i + 1]});
  return {};
}

// The parts lie in order within the real size and together hold the stored data.
std::expected<void, ReadError> Reader::check_segments(std::uint64_t real, std::uint64_t stored_size) {
  std::uint64_t end = 0;
  std::uint64_t total = 0;
  for (const Segment& segment : segments_) {
    // The size is compared first so that real - segment.size cannot wrap. A part may touch the one
    // before it but not overlap it.
    if (segment.offset < end || segment.size > real || segment.offset > real - segment.size)
      return fail(Condition::HeaderNumber, "a sparse map is damaged");
    end = segment.offset + segment.size;
    total += segment.size;
  }
  // With real size 20 and parts (0, 5) and (10, 5), exactly 10 stored bytes must be there.
  if (total != stored_size) return fail(Condition::HeaderNumber, "a sparse map is damaged");
  // Replaces the stored size that next() put here, so holes count toward what read() hands out.
  logical_left_ = real;
  return {};
}

void Reader::apply_global(const std::vector<std::pair<std::string, std::string>>& records) {
  for (const auto& [key, value] : records) {
    const auto found = std::find_if(global_.begin(), global_.end(), [&](const auto& kept) { return kept.first == key; });
    // An empty value takes a global record back.
    if (value.empty()) {
      if (found != global_.end()) global_.erase(found);
    } else if (found != global_.end()) {
      found->second = value;
    } else {
      global_.emplace_back(key, value);
    }
  }
}

std::expected<bool, ReadError> Reader::read_block(std::span<char, block_size> block, bool at_member_start) {
  auto n = compression::read_full(input_, block);
  if (!n) return std::unexpected(n.error());
  // No bytes at all where a header could begin is a plain end of the archive; a partly filled
  // block is an error in either case.
  if (*n == 0 && at_member_start) return false;
  if (*n < block_size) return fail(Condition::UnexpectedEnd, "a TAR block could not be read whole");
  return true;
}

std::expected<void, ReadError> Reader::skip_rest() {
  // Never cleared: it runs before every header, mostly with nothing left to skip.
  std::array<char, 65'536> buffer;
  while (stored_left_ + padding_ > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stored_left_ + padding_));
    auto n = input_.read(std::span<char>(buffer.data(), want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(ReadError{Condition::EntryCutShort, "unexpected end of file", name_});
    // Data comes before padding. With 100 data and 412 padding bytes left, a read of 300 takes 100
    // from the first and 200 from the second, leaving 212.
    const std::uint64_t from_data = std::min<std::uint64_t>(*n, stored_left_);
    stored_left_ -= from_data;
    padding_ -= *n - from_data;
  }
  // Holes are not in the stream, so the unread logical rest is simply dropped.
  logical_left_ = 0;
  return {};
}

std::expected<std::string, ReadError> Reader::read_extension(std::uint64_t size) {
  // Must come before the string is allocated with the size the header claims.
  if (size > max_extension_size) return fail(Condition::SizeOverflow, "an extension record is too large");
  std::string data(static_cast<std::size_t>(size), '\0');
  auto n = compression::read_full(input_, data);
  if (!n) return std::unexpected(n.error());
  if (*n < size) return fail(Condition::UnexpectedEnd, "unexpected end of file");
  // Size 700 needs 324 bytes to reach 1,024; the outer remainder turns a full block into 0 when
  // the size already fits.
  const std::uint64_t padding = (block_size - size % block_size) % block_size;
  std::array<char, block_size> skip{};
  auto skipped = compression::read_full(input_, std::span<char>(skip.data(), static_cast<std::size_t>(padding)));
  if (!skipped) return std::unexpected(skipped.error());
  if (*skipped < padding) return fail(Condition::UnexpectedEnd, "unexpected end of file");
  return data;
}

std::expected<void, ReadError> Reader::read_sparse_map(std::string_view header, std::uint64_t stored_size) {
  segments_.clear();
  segment_ = 0;
  // Adds one 24-byte entry, a 12-byte offset and a 12-byte size. It answers false for an entry
  // that starts with NUL, which ends the list in that block.
  const auto add = [&](std::string_view entry) -> std::expected<bool, ReadError> {
    if (entry[0] == '\0') return false;
    auto offset = number(entry.substr(0, 12));
    auto size = number(entry.substr(12, 12));
    if (!offset || !size) return not_a_number();
    if (segments_.size() >= max_sparse_segments) return fail(Condition::SizeOverflow, "a sparse file has too many parts");
    segments_.push_back({*offset, *size});
    return true;
  };
  // Four entries from byte 386 end at 482, where the flag for further map blocks sits, followed by
  // the real size at 483.
  for (std::size_t i = 0; i < sparse_entries_in_header; ++i)
    if (auto more = add(header.substr(386 + i * 24, 24)); !more)
      return std::unexpected(more.error());
    else if (!*more)
      break;
  bool extended = header[482] != '\0';
  while (extended) {
    std::array<char, block_size> block{};
    auto read = read_block(block, false);
    if (!read) return std::unexpected(read.error());
    const std::string_view bytes(block.data(), block.size());
    // 21 entries of 24 bytes fill the block up to byte 504, which tells whether another map block
    // follows.
    for (std::size_t i = 0; i < sparse_entries_in_block; ++i)
      if (auto more = add(bytes.substr(i * 24, 24)); !more)
        return std::unexpected(more.error());
      else if (!*more)
        break;
    extended = bytes[504] != '\0';
  }
  auto real = number(header.substr(483, 12));
  if (!real) return not_a_number();
  return check_segments(*real, stored_size);
}

std::expected<std::optional<Entry>, ReadError> Reader::next() {
  // Once the end was seen nothing more is read, so further calls keep giving no entry.
  if (ended_) return std::nullopt;
  // The input is only read forward, so the next header is reached by consuming the unread data and
  // padding.
  if (auto skipped = skip_rest(); !skipped) return std::unexpected(skipped.error());
  // These outlive one pass of the loop, since an extension record and the member it describes have
  // separate headers.
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  std::optional<std::vector<std::pair<std::string, std::string>>> pax;
  for (;;) {
    std::array<char, block_size> block{};
    auto read = read_block(block, true);
    if (!read) return std::unexpected(read.error());
    const std::string_view header(block.data(), block.size());
    const bool extensions_pending = long_name || long_link || pax;
    // A single block of zeros is enough to end the archive, as is the end of the input.
    if (!*read || std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; })) {
      // Set before the error below, so a call after that error reports the end.
      ended_ = true;
      if (extensions_pending) return fail(Condition::HeaderNumber, "extension records describe a member that never follows");
      return std::nullopt;
    }
    if (!checksum_matches(header)) return fail(Condition::HeaderChecksum, "a TAR header checksum mismatch");
    auto size = number(header.substr(124, 12));
    if (!size) return not_a_number();
    // Old archives mark a regular file with NUL instead of "0"; both become "0" here.
    const char type = header[156] == '\0' ? '0' : header[156];
    // Solaris tar writes its extended headers as "X", which read as pax ones.
    if (type == 'L' || type == 'K' || type == 'x' || type == 'X' || type == 'g') {
      auto data = read_extension(*size);
      if (!data) return std::unexpected(data.error());
      if (type == 'g') {
        auto records = pax_records(*data);
        if (!records) return std::unexpected(records.error());
        apply_global(*records);
      } else if (type == 'x' || type == 'X') {
        if (pax) return fail(Condition::HeaderDuplicated, "two pax extension records describe one member");
        auto records = pax_records(*data);
        if (!records) return std::unexpected(records.error());
        pax = std::move(*records);
      } else {
        auto& slot = type == 'L' ? long_name : long_link;
        if (slot) return fail(Condition::HeaderDuplicated, "two long-name records describe one member");
        slot = c_string(*data);
      }
      continue;
    }

    // The trailing bytes tell the two formats apart. Only the first has its path prefix at byte
    // 345; a GNU header may hold its sparse entries in that range.
    const bool ustar = header.substr(257, 6) == std::string_view("ustar\0", 6);
    const bool gnu = header.substr(257, 8) == std::string_view("ustar  \0", 8);
    Entry entry;
    entry.type = type;
    entry.path = c_string(header.substr(0, 100));
    if (ustar) {
      const std::string prefix = c_string(header.substr(345, 155));
      if (!prefix.empty()) entry.path = prefix + "/" + entry.path;
    }
    // Later sources win: header fields, then the long name, then pax path records, and last the
    // sparse name.
    if (long_name) entry.path = *long_name;
    std::string link = c_string(header.substr(157, 100));
    if (long_link) link = *long_link;
    std::uint64_t stored = *size;
    // Global records first, so that the member's own override them.
    PaxSparse pax_sparse;
    for (const auto* records : {&global_, pax ? &*pax : nullptr}) {
      if (records == nullptr) continue;
      for (const auto& [key, value] : *records) {
        if (key == "path") entry.path = value;
        if (key == "linkpath") link = value;
        if (key == "size") {
          auto decimal = decimal_number(value);
          if (!decimal) return not_a_number();
          // Replaces the header's size, whose 11 octal digits end just below 8 GiB.
          stored = *decimal;
        }
        // Sparse keys are taken from the member's own records alone.
        if (records == &global_) continue;
        if (auto noted = pax_sparse.note(key, value); !noted) return std::unexpected(noted.error());
      }
    }
    if (pax_sparse.name) entry.path = *pax_sparse.name;
    // A mode that cannot be read, or is too large, leaves the entry's default and is no error.
    if (auto mode = number(header.substr(100, 8)); mode && *mode <= UINT32_MAX) entry.mode = static_cast<std::uint32_t>(*mode);
    if (entry.is_link()) {
      if (!link.empty()) entry.link_name = link;
    }
    // Kept so that an error in the middle of the data can name the member.
    name_ = entry.path;
    sparse_ = false;
    // Links and folders carry no data, whatever their size field says.
    if (entry.is_link() || entry.is_directory()) stored = 0;
    stored_left_ = stored;
    // Comes before the sparse handling, as padding depends on all stored bytes, including a map at
    // the start of the data.
    padding_ = (block_size - stored % block_size) % block_size;
    logical_left_ = stored;
    logical_position_ = 0;
    if (type == 'S') {
      if (!gnu) return fail(Condition::HeaderNumber, "a sparse entry type appears without a GNU header");
      if (auto map = read_sparse_map(header, stored); !map) return std::unexpected(map.error());
      sparse_ = true;
    } else if (pax_sparse.sparse() && !entry.is_link() && !entry.is_directory()) {
      if (auto map = pax_sparse_map(pax_sparse); !map) return std::unexpected(map.error());
      sparse_ = true;
    }
    // Read only now, because a sparse map changes logical_left_ from the stored to the real size.
    entry.size = logical_left_;
    return entry;
  }
}

std::expected<std::size_t, ReadError> Reader::read_stored(std::span<char> buffer) {
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stored_left_));
  if (want == 0) return 0;
  auto n = input_.read(buffer.first(want));
  if (!n) return std::unexpected(n.error());
  // Bytes are still owed here, so an empty read means the archive was cut off. A result of 0
  // therefore comes only from having nothing to ask for.
  if (*n == 0) return std::unexpected(ReadError{Condition::EntryCutShort, "unexpected end of file", name_});
  stored_left_ -= *n;
  return *n;
}

std::expected<std::size_t, ReadError> Reader::read(std::span<char> buffer) {
  if (logical_left_ == 0 || buffer.empty()) return 0;
  // Clamped to the bytes still owed, so a hole or part cannot run past the member's size.
  buffer = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), logical_left_)));
  if (!sparse_) {
    auto n = read_stored(buffer);
    if (n) logical_left_ -= *n;
    return n;
  }
  std::size_t n = 0;
  // Repeats only to step over finished or empty parts, because returning 0 would look like the end
  // of the member.
  while (n == 0) {
    // A hole up to the next stored part, or up to the real end.
    const std::uint64_t next_data = segment_ < segments_.size() ? segments_[segment_].offset : logical_position_ + logical_left_;
    if (logical_position_ < next_data) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), next_data - logical_position_));
      std::memset(buffer.data(), 0, n);
      break;
    }
    // The index is valid here: with no part left, next_data lies beyond the position as long as
    // logical_left_ is above 0, and the branch above was taken.
    const Segment& part = segments_[segment_];
    const std::uint64_t left_in_part = part.offset + part.size - logical_position_;
    if (left_in_part == 0) {
      ++segment_;
      continue;
    }
    auto got = read_stored(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_in_part))));
    if (!got) return got;
    n = *got;
    // A short read leaves segment_ where it is, and the next call goes on within the same part.
    if (n == left_in_part) ++segment_;
  }
  logical_position_ += n;
  logical_left_ -= n;
  return n;
}

}  // namespace quorvel::comparison::tar
