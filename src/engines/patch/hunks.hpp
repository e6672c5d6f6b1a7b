#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::patch::hunks {

// One line of the text a patch is applied to: its text without the line feed (a carriage return
// before it stays) and whether a line feed ended it.
struct TargetLine {
  std::string_view text;
  bool newline = false;
};

// The text cut after every line feed; views into it. An empty text has no lines.
std::vector<TargetLine> cut_lines(std::string_view text);

// Where each line text occurs, exactly or loosely (without a leading byte order mark and one
// trailing carriage return). Each map is built on its first question and kept for the call of
// apply_hunks: placing a hunk where the patch expects it asks none.
class LineIndex {
 public:
  explicit LineIndex(std::span<const TargetLine> lines);
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;
  ~LineIndex();

  // The ascending positions of the lines whose key is the key of `text`.
  std::span<const std::uint32_t> positions(std::string_view text, bool loose);

 private:
  struct Map;
  const Map& map(bool loose);

  std::span<const TargetLine> lines_;
  std::unique_ptr<Map> exact_;
  std::unique_ptr<Map> loose_;
};

// The key a line has in the loose map.
std::string_view loose_key(std::string_view text);

// Whether a file line and a patch line are the same: equal bytes, or, loosely, equal once each
// drops a leading byte order mark and then one trailing carriage return.
bool same(std::string_view file_line, std::string_view patch_line, bool loose);

// The position nearest to `expected`, at or after `first_allowed`, where all old lines match
// the target lines; on a tie the later one. Candidates come from the index's rarest old line.
std::optional<std::size_t> find(std::span<const TargetLine> lines, LineIndex& index,
                                std::span<const std::string_view> old_lines, std::int64_t expected,
                                std::size_t first_allowed, bool loose);

}  // namespace quorvel::patch::hunks
