/*
 * Turns a run of begin, key, value and end calls into a data tree, and keeps notes of what the
 * tree cannot express. The stack of frames tracks where the next value stands, and note() builds
 * its path from them, so a value has to be noted before value_written() moves its container on. In
 * a dictionary, key() must come before each value. A container is itself a value of the one around
 * it, so end() closes it there too. finish() at last sorts the notes into the caller's tables,
 * whose paths point into text handed over with them.
 */
#include "formats/property_list/internal/list_builder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "formats/property_list/internal/forms.hpp"
#include "formats/property_list/reading.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/canonical_json.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::property_list::internal {

namespace {

constexpr auto NON_FINITE = "{} plist contains a non-finite number at {}; it is compared as {}";
constexpr auto LARGE_DATA = "<data: {} bytes, SHA-256 {}>";
constexpr std::size_t LARGEST_BASE64_DATA = 1024;
// Dictionaries up to this size find a repeated key by looking at each member; larger ones index
// their keys.
constexpr std::size_t SCANNED_MEMBERS = 16;
// The largest size_t, which no member's place can reach.
constexpr std::size_t NO_MEMBER = static_cast<std::size_t>(-1);
// A repeated key's earlier value longer than this as JSON is kept as its SHA-256.
constexpr std::size_t KEPT_EARLIER_VALUE = 256;
// The texts of notes: kind names, then the spellings of non-finite reals.
constexpr std::string_view NOTE_TEXTS[] = {"real", "date", "data", "nan", "inf", "-inf"};
// These index NOTE_TEXTS, so both must keep the same order.
enum : std::uint8_t { REAL, DATE, DATA, NAN_SPELLING, INF_SPELLING, MINUS_INF_SPELLING };

void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Every started group of three bytes becomes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    // Splits 24 bits into four groups of six, highest first: "Man" becomes "TWFu".
    for (const int shift : {18, 12, 6, 0}) out += ALPHABET[(n >> shift) & 63];
  }
  // One or two bytes left over are padded with zero bits, and '=' fills the group: "M" becomes
  // "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

// Room for the notes of a list dense in dates, data and whole reals, and for their paths. Reserved
// room costs nothing until it is used; a list that needs more grows on huge pages too.
ListBuilder::ListBuilder(std::size_t text_size) {
  file_io::reserve_on_huge_pages(notes_, text_size / 32);
  file_io::reserve_on_huge_pages(paths_, text_size / 2);
}
ListBuilder::~ListBuilder() = default;

void ListBuilder::begin(bool dictionary) {
  // A frame is allocated only when this depth is first reached. Being held by pointer, frames keep
  // their addresses when frames_ grows.
  if (depth_ == frames_.size()) frames_.push_back(std::make_unique<Frame>());
  Frame& frame = *frames_[depth_++];
  frame.dictionary = dictionary;
  frame.index = 0;
  frame.notes_begin = notes_.size();
  frame.member_notes_begin = notes_.size();
  frame.ranges.clear();
  frame.repeated = false;
  frame.member_repeats = false;
  // The index holds views of the names of the dictionary that last used this frame, so it must be
  // emptied before reuse. A dictionary small enough to be scanned leaves `indexed` at zero and
  // skips this.
  if (frame.indexed != 0) {
    frame.places.clear();
    frame.indexed = 0;
  }
}

void ListBuilder::begin_array() {
  begin(false);
  builder_.begin_array();
}

void ListBuilder::begin_dictionary() {
  begin(true);
  builder_.begin_object();
}

std::size_t ListBuilder::find_member(Frame& frame, std::string_view text) {
  const auto members = builder_.open_members();
  // Counts the members already written, so the index first comes into use at the 17th, when key()
  // is called for the 18th.
  if (members.size() <= SCANNED_MEMBERS) {
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].name() == text) return i;
    return NO_MEMBER;
  }
  // The names are the tree's own, so they stay put while the dictionary is written.
  for (; frame.indexed < members.size(); ++frame.indexed) frame.places.try_emplace(members[frame.indexed].name(), frame.indexed);
  const auto found = frame.places.find(text);
  return found == frame.places.end() ? NO_MEMBER : found->second;
}

bool ListBuilder::key(std::string_view text) {
  Frame& frame = *frames_[depth_ - 1];
  // Marks where this member's notes start; close_member() later takes what was added since. The
  // frame's key is set next, as append_path() reads it for the repeated key below.
  frame.member_notes_begin = notes_.size();
  frame.key.assign(text);
  const std::size_t place = find_member(frame, text);
  frame.member_repeats = place != NO_MEMBER;
  if (place == NO_MEMBER) {
    // A new member goes to the end, so its place is the number of members so far.
    frame.index = builder_.open_members().size();
    builder_.name(text);
    return false;
  }
  frame.index = place;
  frame.repeated = true;
  RepeatedKey repeated;
  append_path(repeated.path);
  // Must run before replace(), while the earlier value is still in the tree.
  value::append_canonical_json(repeated.earlier, builder_.open_members()[place].value);
  // A binary list may repeat a key over one large value many times: keep its digest instead.
  if (repeated.earlier.size() > KEPT_EARLIER_VALUE) repeated.earlier = encodings::sha256_hex(repeated.earlier);
  repeated_keys_.push_back(std::move(repeated));
  // The next value written goes to `place` instead of the end, which keeps the first occurrence's
  // position.
  builder_.replace(place);
  return true;
}

void ListBuilder::close_member(Frame& frame) {
  // A repeated key's value leaves its range even when empty: it drops the earlier value's notes.
  if (notes_.size() > frame.member_notes_begin || frame.member_repeats)
    frame.ranges.push_back({frame.index, frame.member_notes_begin, notes_.size()});
}

void ListBuilder::value_written() {
  // The root has no container to move on.
  if (depth_ == 0) return;
  Frame& frame = *frames_[depth_ - 1];
  if (frame.dictionary) close_member(frame);
  else ++frame.index;
}

void ListBuilder::end() {
  Frame& frame = *frames_[depth_ - 1];
  // Without a repeated key the notes already stand in member order.
  if (frame.repeated && !frame.ranges.empty()) {
    // The notes follow the members' final order, and a replaced value's notes go with it.
    std::stable_sort(frame.ranges.begin(), frame.ranges.end(),
                     [](const NoteRange& a, const NoteRange& b) { return a.place < b.place; });
    std::vector<Note> kept;
    for (std::size_t i = 0; i < frame.ranges.size(); ++i) {
      const NoteRange& range = frame.ranges[i];
      // Keys a, b, a leave ranges for places 0, 1, 0, sorted to 0, 0, 1. The first is skipped
      // because another for place 0 follows, so the second a's notes come before b's.
      if (i + 1 < frame.ranges.size() && frame.ranges[i + 1].place == range.place) continue;
      for (std::size_t n = range.begin; n < range.end; ++n) kept.push_back(std::move(notes_[n]));
    }
    // Only this container's notes are cut back and rewritten; those of values before it stand
    // below notes_begin.
    notes_.resize(frame.notes_begin);
    std::move(kept.begin(), kept.end(), std::back_inserter(notes_));
  }
  builder_.end();
  --depth_;
  // Runs last because it acts on the outer frame, whose range for this container ends at the size
  // notes_ has after the rewriting above.
  value_written();
}

void ListBuilder::append_path(std::string& out) const {
  out += '$';
  for (std::size_t i = 0; i < depth_; ++i) {
    const Frame& frame = *frames_[i];
    if (frame.dictionary) value::append_member_step(out, frame.key);
    else value::append_index_step(out, frame.index);
  }
}

void ListBuilder::note(NoteKind kind, std::uint8_t text) {
  // Only these kinds need a path. The other two merely set a flag in finish(), so they are stored
  // with an empty one.
  const bool at_path = kind == NoteKind::kind || kind == NoteKind::non_finite;
  file_io::make_room_on_huge_pages(notes_, 1);
  // Paths are kept as offsets, since paths_ may move as it grows.
  const std::size_t at = paths_.size();
  if (at_path) {
    path_.clear();
    append_path(path_);
    file_io::make_room_on_huge_pages(paths_, path_.size());
    paths_ += path_;
  }
  notes_.push_back({at, static_cast<std::uint32_t>(paths_.size() - at), kind, text});
}

void ListBuilder::boolean(bool b) {
  builder_.boolean(b);
  value_written();
}

void ListBuilder::integer(std::uint64_t bits, bool negative) {
  builder_.number(negative ? value::Number::from_i64(static_cast<std::int64_t>(bits)) : value::Number::from_u64(bits));
  value_written();
}

void ListBuilder::uid(std::uint64_t number) {
  // In the tree a UID looks like any other number, so the note is its only trace.
  note(NoteKind::uid);
  builder_.number(value::Number::from_u64(number));
  value_written();
}

void ListBuilder::real(double r) {
  if (const auto number = value::Number::from_f64(r)) {
    // A whole real such as 2.0 is noted as a real; 2.5 is not.
    if (std::trunc(r) == r) note(NoteKind::kind, REAL);
    builder_.number(*number);
  } else {
    // NaN is tested first: it is not greater than zero and would otherwise be spelled as negative
    // infinity.
    const std::uint8_t spelling = std::isnan(r) ? NAN_SPELLING : r > 0 ? INF_SPELLING : MINUS_INF_SPELLING;
    note(NoteKind::non_finite, spelling);
    builder_.string(NOTE_TEXTS[spelling]);
  }
  value_written();
}

void ListBuilder::date(double seconds) {
  note(NoteKind::kind, DATE);
  builder_.string(date_text(seconds));
  value_written();
}

void ListBuilder::data(std::string_view bytes) {
  note(NoteKind::kind, DATA);
  if (bytes.size() <= LARGEST_BASE64_DATA) {
    scratch_.clear();
    append_base64(scratch_, bytes);
    builder_.string(scratch_);
  } else {
    // A second note beside the one above, which records the path; this one just sets a flag.
    note(NoteKind::large_data);
    builder_.string(fmt::format(LARGE_DATA, bytes.size(), encodings::sha256_hex(bytes)));
  }
  value_written();
}

void ListBuilder::string(std::string_view text) {
  builder_.string(text);
  value_written();
}

value::Document ListBuilder::finish(ConversionTables& tables, std::string_view label) {
  std::size_t kinds = 0;
  for (const Note& n : notes_) kinds += n.kind == NoteKind::kind ? 1 : 0;
  file_io::reserve_on_huge_pages(tables.kinds, tables.kinds.size() + kinds);
  // The paths stay where the notes wrote them.
  const std::string_view paths = *(tables.paths = std::make_unique<const std::string>(std::move(paths_)));
  for (const Note& n : notes_) {
    const std::string_view path = paths.substr(n.path_at, n.path_size);
    const std::string_view text = NOTE_TEXTS[n.text];
    switch (n.kind) {
      case NoteKind::kind:
        tables.date_seen = tables.date_seen || n.text == DATE;
        tables.data_seen = tables.data_seen || n.text == DATA;
        tables.kinds.push_back({path, text});
        break;
      case NoteKind::non_finite:
        tables.warnings.push_back(
            {std::string(path), warnings::SourceWarning::plain(fmt::format(NON_FINITE, label, path, text))});
        tables.non_finite.push_back({path, text});
        break;
      case NoteKind::uid: tables.uid_seen = true; break;
      case NoteKind::large_data: tables.large_data_seen = true; break;
    }
  }
  notes_.clear();
  return builder_.finish();
}

}  // namespace quorvel::comparison::property_list::internal
