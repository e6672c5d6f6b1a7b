/*
 * Compares two files byte by byte and turns the alignment into ranges, excerpts, counts and
 * messages for a report. compare_files drives it: it takes both identities, looks for a remembered
 * result, gets each side's content, aligns the two unless they are equal, and has summarize build
 * the result. The identities are then taken again, and only a pair that did not change meanwhile
 * is remembered and returned. Content handed in by the caller can be hashed for the cache check
 * and is later moved out of the options, so the digests have to come before the loading.
 */
#include "engines/bytes/byte_comparison.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engines/bytes/comparison_cache.hpp"
#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::bytes {

namespace {

constexpr std::uint64_t EXCERPT_BYTES = 16;
// A shown view ends at most this many rows after the last reported range's last row.
constexpr std::uint64_t ROWS_AFTER_LAST = 4;
// The placeholders take the range limit, the left offset and the right offset, in that order.
constexpr auto LIMIT_WARNING =
    "Only the first {} byte differences are reported; the files were not compared from {} on the left and {} on "
    "the right";
constexpr auto ANCHOR_NOTE =
    "The files are too large or differ too much to align insertions and deletions within the work limit, so from "
    "{} on the left and {} on the right each byte was compared with the one at the same position";
// The second placeholder is the verb, so that one region "was" and several "were" compared.
constexpr auto UNALIGNED_NOTE =
    "Insertions and deletions were aligned; {} too large or too different to align {} compared byte by byte at the "
    "same positions";
constexpr auto SIDE_LEFT = "left";
constexpr auto SIDE_RIGHT = "right";

// Where a range starts on the side its row is counted on, and its last byte there.
std::uint64_t range_start(const RawRange& range) {
  // An inserted range has no bytes on the left, so its place is counted on the right; the other
  // kinds are counted on the left.
  return range.kind == RangeKind::Inserted ? range.right_start : range.left_start;
}
std::uint64_t range_last(const RawRange& range) {
  // The side counted on must have at least one byte, as a length of 0 would give the offset before
  // the start.
  return range.kind == RangeKind::Inserted ? range.right_start + range.right_len - 1
                                           : range.left_start + range.left_len - 1;
}

// Turns a file offset into a row of the whole view: the rows between the segment's reference start
// and the offset, added to the segment's first row. With a shift of 4, offset 100 is in row 6 and
// a reference start of 32 in row 2, so a segment whose first row is 10 gives 6 + 10 - 2 = 14. Both
// offsets must be counted on the same side.
std::uint64_t row_of(const Alignment& alignment, const RawRange& range, std::uint64_t offset) {
  const Segment& segment = alignment.segments[static_cast<std::size_t>(range.segment)];
  return (offset >> ROW_SHIFT) + segment.first_row - (reference_start(segment) >> ROW_SHIFT);
}

// How many rows to show when only the first `reported` ranges are listed. The whole view is shown
// when none is held back; `reported` must not exceed the number of ranges, since it also serves as
// the index of the first one held back.
std::uint64_t shown_rows(const Alignment& alignment, std::size_t reported) {
  const auto& ranges = alignment.ranges;
  if (ranges.empty() || reported == ranges.size()) return alignment.total_rows;
  // With a limit of 0 the view ends just before the row of the first difference.
  if (reported == 0) return row_of(alignment, ranges.front(), range_start(ranges.front()));
  const RawRange& last = ranges[reported - 1];
  const std::uint64_t a = row_of(alignment, last, range_last(last));
  const RawRange& next = ranges[reported];
  const std::uint64_t b = row_of(alignment, next, range_start(next));
  // The view stops before the next, unlisted range, but keeps the last listed row and at most four
  // after it. If the last range ends in row 20, a next one in row 40 gives 25 rows, one in row 22
  // gives 22, and one in row 20 itself gives 21, so that the shared row is still shown.
  return std::clamp(b, a + 1, a + 1 + ROWS_AFTER_LAST);
}

std::string unaligned_words(std::uint64_t regions) {
  if (regions == 1) return fmt::format(UNALIGNED_NOTE, "one changed region", "was");
  return fmt::format(UNALIGNED_NOTE, fmt::format("{} changed regions", regions), "were");
}

std::string identity_text(const Identity& identity) {
  // A file without a time gets a word where the numbers would be, so it cannot read like one that
  // has a time: "120 none" against "120 5.7".
  if (!identity.time) return std::to_string(identity.size) + " none";
  return fmt::format("{} {}.{}", identity.size, identity.time->first, identity.time->second);
}

// The key names the two paths while their files keep their identities, under the same options;
// only equal digests make an entry under it the comparison of the same contents.
std::string cache_key(const std::filesystem::path& left, const std::filesystem::path& right,
                      const Identity& left_identity, const Identity& right_identity,
                      const ByteCompareOptions& options) {
  encodings::Sha256 key;
  const auto part = [&key](std::string_view text) {
    key.update(text);
    // The zero byte ends each part, so that "ab" then "c" and "a" then "bc" make different keys.
    // The length is given because a view made from the literal alone would be empty.
    key.update(std::string_view("\0", 1));
  };
  part(encodings::lossy_utf8(left.native()));
  part(encodings::lossy_utf8(right.native()));
  part(identity_text(left_identity));
  part(identity_text(right_identity));
  // No limit and a limit of 0 are different requests and need different texts.
  part(options.limit ? std::to_string(*options.limit) : std::string("none"));
  part(limits_text(options.limits));
  return encodings::hex(key.finish());
}

// Whether a side's content given by the caller is the whole of the file as it still is.
bool taken_over(const std::optional<ReadContent>& given, const Identity& now, std::uint64_t in_memory_limit) {
  // Content is refused if the file has another identity now, if only part of it was read, if it is
  // above the memory limit, or if its mapping was cut short. The callers then go to the file
  // instead.
  return given && given->identity == now && given->view().size() == now.size && now.size <= in_memory_limit &&
         !(given->mapped && given->mapped->cut_short());
}

// The side's content: taken over from the caller while the file is still the one it read.
std::expected<FileBytes, errors::AppError> content_of(const std::filesystem::path& path, const char* side,
                                                      std::optional<ReadContent>& given, const Identity& now,
                                                      std::uint64_t in_memory_limit) {
  // Moves the content out and leaves `given` set but used up, so each side may be taken over only
  // once and not hashed from `given` afterwards.
  if (taken_over(given, now, in_memory_limit))
    return given->mapped ? FileBytes(std::move(given->mapped)) : FileBytes(std::move(given->bytes));
  // Stale content is dropped before the file is loaded, so that the two need not be held at the
  // same time.
  given.reset();
  return load(path, side, in_memory_limit);
}

errors::AppError changed_error(const char* side) { return halt_error(Halt::changed(side)); }

// The digest of a side as it is now: of the content given while it is still the file's, else of
// the file.
std::expected<std::string, errors::AppError> digest_now(const std::filesystem::path& path,
                                                        const std::optional<ReadContent>& given, const Identity& now,
                                                        std::uint64_t in_memory_limit) {
  if (taken_over(given, now, in_memory_limit)) return encodings::sha256_hex(given->view());
  return file_sha256(path);
}

// Both digests, the left one on a thread of its own; the left one's error first.
std::expected<std::pair<std::string, std::string>, errors::AppError> digests_now(
    const std::filesystem::path& left, const std::filesystem::path& right, const ByteCompareOptions& options,
    const Identity& left_identity, const Identity& right_identity) {
  const std::uint64_t memory = options.limits.in_memory_limit;
  // Stays empty until a digest or an error is there, which is how a thread that never started is
  // noticed below.
  std::optional<std::expected<std::string, errors::AppError>> left_digest;
  // The thread writes left_digest by reference, so nothing here may touch it before the join.
  auto worker = threads::ScopedThread::start(
      {"digest-left"}, [&] { left_digest.emplace(digest_now(left, options.left_content, left_identity, memory)); });
  auto right_digest = digest_now(right, options.right_content, right_identity, memory);
  if (worker) {
    // A thread that ended abnormally may have left nothing behind; its own error then stands as
    // the left side's result.
    if (auto joined = worker->join(); !joined) left_digest.emplace(std::unexpected(std::move(joined.error())));
  }
  // Reached with an empty value when the thread could not start: the left side is hashed here,
  // after the right one.
  if (!left_digest) left_digest.emplace(digest_now(left, options.left_content, left_identity, memory));
  if (!*left_digest) return std::unexpected(std::move(left_digest->error()));
  if (!right_digest) return std::unexpected(std::move(right_digest.error()));
  return std::pair{std::move(**left_digest), std::move(*right_digest)};
}

}  // namespace

// A single note, even about one unaligned region, makes the method Offset instead of Aligned. The
// number of differences leaves out the warnings that summary.total includes.
domain::ByteComparisonRecord comparison_record(const ByteComparison& comparison) {
  const domain::ComparisonSummary& s = comparison.summary;
  return domain::ByteComparisonRecord{
      comparison.notes.empty() ? domain::ByteMethod::Aligned : domain::ByteMethod::Offset,
      comparison.left_size,
      comparison.right_size,
      comparison.changed_bytes,
      comparison.inserted_bytes,
      comparison.deleted_bytes,
      s.added + s.removed + s.changed + s.type_changes + s.moved,
      comparison.complete};
}

// The first 16 bytes of a range as hex pairs, with an ellipsis if the range goes on: bytes 10 and
// 255 give "0A FF". An empty range gives an empty text without reading the side, as for the left
// of an insertion.
Read<std::string> excerpt(const FileBytes& side, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return std::string();
  auto bytes = side.slice(offset, offset + std::min(length, EXCERPT_BYTES));
  if (!bytes) return std::unexpected(bytes.error());
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string text;
  // Three characters a byte at most, plus the space and the ellipsis, which takes three bytes in
  // UTF-8.
  text.reserve(bytes->size() * 3 + 4);
  for (const char c : *bytes) {
    if (!text.empty()) text += ' ';
    // Where char is signed, a byte from 0x80 up would be negative and index before the digits.
    const auto byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  if (length > EXCERPT_BYTES) text += " …";
  return text;
}

// Builds the result from the alignment. The limit cuts only the listed ranges and the rows shown:
// with a limit of 100 and 250 ranges, 100 get excerpts, while the summary still counts 250. The
// sides must still be readable here, as the excerpts are sliced from them, and a failed slice ends
// the whole summary.
Read<ByteComparison> summarize(const Alignment& alignment, const FileBytes& left, const FileBytes& right,
                               std::string key, std::optional<std::uint64_t> limit) {
  ByteComparison comparison;
  comparison.limit = limit;
  comparison.key = std::move(key);
  const std::size_t reported =
      limit ? static_cast<std::size_t>(std::min<std::uint64_t>(*limit, alignment.ranges.size())) : alignment.ranges.size();
  comparison.ranges.reserve(reported);
  for (std::size_t i = 0; i < reported; ++i) {
    const RawRange& raw = alignment.ranges[i];
    auto left_bytes = excerpt(left, raw.left_start, raw.left_len);
    if (!left_bytes) return std::unexpected(left_bytes.error());
    auto right_bytes = excerpt(right, raw.right_start, raw.right_len);
    if (!right_bytes) return std::unexpected(right_bytes.error());
    comparison.ranges.push_back(domain::ByteRange{raw.kind, raw.left_start, raw.left_len, raw.right_start,
                                                  raw.right_len, std::move(*left_bytes), std::move(*right_bytes),
                                                  row_of(alignment, raw, range_start(raw))});
  }
  comparison.shown_rows = shown_rows(alignment, reported);
  comparison.total_rows = alignment.total_rows;
  // This is about the alignment giving up at its own maximum of ranges, not about `limit`, which
  // shortens the list without a warning.
  if (alignment.stopped) {
    comparison.warnings.push_back(fmt::format(LIMIT_WARNING, value::group_digits(alignment.max_ranges),
                                              domain::byte_offset_text(alignment.stopped->first),
                                              domain::byte_offset_text(alignment.stopped->second)));
  }
  // At most one note is made: when the anchors stopped, that note takes the place of the count of
  // unaligned regions.
  if (alignment.anchor_stop) {
    comparison.notes.push_back(fmt::format(ANCHOR_NOTE, domain::byte_offset_text(alignment.anchor_stop->first),
                                           domain::byte_offset_text(alignment.anchor_stop->second)));
  } else if (alignment.unaligned > 0) {
    comparison.notes.push_back(unaligned_words(alignment.unaligned));
  }
  comparison.left_size = left.length();
  comparison.right_size = right.length();
  comparison.changed_bytes = alignment.changed_bytes;
  comparison.inserted_bytes = alignment.inserted_bytes;
  comparison.deleted_bytes = alignment.deleted_bytes;
  domain::ComparisonSummary& summary = comparison.summary;
  // Goes over the alignment's ranges, not the listed ones, so that the counts do not depend on the
  // limit.
  for (const RawRange& range : alignment.ranges) {
    if (range.kind == RangeKind::Inserted) ++summary.added;
    else if (range.kind == RangeKind::Deleted) ++summary.removed;
    else ++summary.changed;
  }
  // Matches the one warning pushed above; notes are not counted as warnings.
  summary.warnings = summary.unverified_warnings = alignment.stopped ? 1 : 0;
  summary.total = summary.added + summary.removed + summary.changed + summary.warnings;
  comparison.anchors_exhausted = alignment.anchor_stop.has_value();
  // Regions compared by position still count as compared, so only an alignment that stopped early
  // is incomplete.
  comparison.complete = !alignment.stopped;
  return comparison;
}

// The options are taken by value because the content in them is moved out on the way.
std::expected<ByteComparison, errors::AppError> compare_files(const std::filesystem::path& left,
                                                              const std::filesystem::path& right,
                                                              ByteCompareOptions options) {
  // Taken before anything is read, so that the second look at the end covers the whole time of
  // reading.
  auto left_identity = identity(left);
  if (!left_identity) return std::unexpected(std::move(left_identity.error()));
  auto right_identity = identity(right);
  if (!right_identity) return std::unexpected(std::move(right_identity.error()));
  const std::uint64_t memory = options.limits.in_memory_limit;

  std::string key = cache_key(left, right, *left_identity, *right_identity, options);
  std::optional<std::pair<std::string, std::string>> digests = options.known_digests;
  // Digests are made only for a pair met again: a file rewritten without a new size or time is
  // then told from the one compared before.
  if (auto entry = cached(key);
      entry && entry->left_identity == *left_identity && entry->right_identity == *right_identity) {
    // Digests known to the caller are used as given, without hashing the files again.
    if (!digests) {
      auto made = digests_now(left, right, options, *left_identity, *right_identity);
      if (!made) return std::unexpected(std::move(made.error()));
      digests = std::move(*made);
    }
    // An entry stored without digests does not match here, as `digests` is always set by now. The
    // first comparison of a pair usually stores none, so the second compares again and stores
    // them, and a later one can be answered from the cache.
    if (entry->comparison.digests == digests) return entry->comparison;
  }

  auto left_content = content_of(left, SIDE_LEFT, options.left_content, *left_identity, memory);
  if (!left_content) return std::unexpected(std::move(left_content.error()));
  FileBytes left_bytes = std::move(*left_content);
  auto right_content = content_of(right, SIDE_RIGHT, options.right_content, *right_identity, memory);
  if (!right_content) return std::unexpected(std::move(right_content.error()));
  FileBytes right_bytes = std::move(*right_content);
  // Without digests the bytes themselves tell equal files, which costs less than hashing them.
  const Read<bool> same = digests ? Read<bool>(digests->first == digests->second &&
                                               left_bytes.length() == right_bytes.length())
                                  : left_bytes.same_bytes(right_bytes);
  if (!same) return std::unexpected(halt_error(same.error()));
  // Equal files skip the alignment and get one made from their length alone.
  Read<Alignment> alignment =
      *same ? Read<Alignment>(Alignment::identical(left_bytes.length())) : align(left_bytes, right_bytes, options.limits);
  if (!alignment) return std::unexpected(halt_error(alignment.error()));

  // The key is copied, not moved, because remember needs it below.
  auto comparison = summarize(*alignment, left_bytes, right_bytes, key, options.limit);
  if (!comparison) return std::unexpected(halt_error(comparison.error()));
  // Has to come before remember, or the entry would lack the digests a later call compares with.
  comparison->digests = std::move(digests);
  // A mapped side cut short was read as zeros past its new end.
  if (left_bytes.cut_short()) return std::unexpected(changed_error(SIDE_LEFT));
  if (right_bytes.cut_short()) return std::unexpected(changed_error(SIDE_RIGHT));

  // Comes after the last read of either side, excerpts included. A write that changed a file's
  // size or time meanwhile ends in an error, and no result mixed from two states is remembered.
  auto left_after = identity(left);
  if (!left_after) return std::unexpected(std::move(left_after.error()));
  if (*left_after != *left_identity) return std::unexpected(changed_error(SIDE_LEFT));
  auto right_after = identity(right);
  if (!right_after) return std::unexpected(std::move(right_after.error()));
  if (*right_after != *right_identity) return std::unexpected(changed_error(SIDE_RIGHT));

  // The comparison is copied, as it is also returned; the segments are moved, so the alignment
  // must not be used after this.
  remember(std::move(key), std::make_shared<const CachedComparison>(CachedComparison{
                               *comparison, encodings::lossy_utf8(left.native()), encodings::lossy_utf8(right.native()),
                               std::move(alignment->segments), *left_identity, *right_identity, comparison->shown_rows}));
  // The value is taken out of its wrapper because summarize reports another error type than this
  // function returns.
  return std::move(*comparison);
}

}  // namespace quorvel::comparison::bytes
