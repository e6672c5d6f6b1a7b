#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/value/tree.hpp"

namespace quorvel::comparison::property_list {
struct ConversionTables;
}

namespace quorvel::comparison::property_list::internal {

// Writes a list's values straight into the data tree in reading order, converting them as it
// goes: dates as RFC 3339 text, data as Base64 (or its length and SHA-256 past 1,024 bytes), UIDs
// as numbers, non-finite reals as text. A dictionary key that repeats keeps its last value at its
// first place. What the tree cannot say is noted at the value's path, as a walk of the finished
// tree would note it: the notes of a value a repeated key replaced are dropped.
class ListBuilder {
 public:
  // Room is kept for the notes of a list read from a text of `text_size` bytes.
  explicit ListBuilder(std::size_t text_size = 0);
  ~ListBuilder();
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  void begin_array();
  void begin_dictionary();
  // The open dictionary's next key; true when the dictionary holds that key already, which is
  // then kept among the repeated keys.
  bool key(std::string_view text);
  // Closes the innermost open array or dictionary.
  void end();

  void boolean(bool b);
  // An integer: two's complement bits when `negative`, else unsigned.
  void integer(std::uint64_t bits, bool negative);
  void uid(std::uint64_t number);
  void real(double r);
  // Seconds from 2001-01-01T00:00:00Z.
  void date(double seconds);
  void data(std::string_view bytes);
  void string(std::string_view text);

  // The tree of the one value written, and the tables of what it holds; non-finite reals are
  // warned about under `label`.
  value::Document finish(ConversionTables& tables, std::string_view label);

  // A key met again within its dictionary: the repeated member's path, and the value it replaced
  // as canonical JSON.
  struct RepeatedKey {
    std::string path;
    std::string earlier;
  };
  // The repeated keys in reading order.
  const std::vector<RepeatedKey>& repeated_keys() const noexcept { return repeated_keys_; }

 private:
  enum class NoteKind : std::uint8_t { kind, non_finite, uid, large_data };
  // A note's path is kept in `paths_`, so that noting a value costs no allocation of its own;
  // its text is one of a few.
  struct Note {
    std::size_t path_at;
    std::uint32_t path_size;
    NoteKind kind;
    std::uint8_t text;
  };
  // Where the notes of one dictionary member's value stand among the notes.
  struct NoteRange {
    std::size_t place;
    std::size_t begin;
    std::size_t end;
  };
  struct Frame {
    bool dictionary = false;
    // Array: the item being written. Dictionary: the member's place (a repeated key's earlier one).
    std::size_t index = 0;
    std::string key;
    std::size_t notes_begin = 0;
    std::size_t member_notes_begin = 0;
    std::vector<NoteRange> ranges;
    // Some key repeated; the member being written repeats one.
    bool repeated = false;
    bool member_repeats = false;
    // Members of a large dictionary by key, filled up to `indexed` members.
    std::unordered_map<std::string_view, std::size_t> places;
    std::size_t indexed = 0;
  };

  void begin(bool dictionary);
  // Ends the value just written within the innermost container.
  void value_written();
  void close_member(Frame& frame);
  void note(NoteKind kind, std::uint8_t text = 0);
  // Appends the path of the value being written to `out`.
  void append_path(std::string& out) const;
  std::size_t find_member(Frame& frame, std::string_view text);

  value::TreeBuilder builder_;
  // Frames stay allocated when closed, so that their buffers serve the next container this deep.
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t depth_ = 0;
  // Lists hold a note for many of their values: the notes and their paths, one after another,
  // stay on huge pages.
  std::vector<Note> notes_;
  std::string paths_;
  std::string path_;
  std::string scratch_;
  std::vector<RepeatedKey> repeated_keys_;
};

}  // namespace quorvel::comparison::property_list::internal
