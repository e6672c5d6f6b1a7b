#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/office/formatting/list_number.hpp"
#include "formats/office/formatting/shared_text.hpp"

// The words of the formatting reader: the resolved formats of runs and paragraphs, the lines of a
// document with their runs, the property records that styles and runs overlay, and the walk that
// turns one XML part into lines while a tracker says which formatting is in force.
namespace quorvel::comparison::document::formatting {

enum class VerticalPosition : std::uint8_t { Baseline, Superscript, Subscript };

// The resolved character formatting of a run.
struct RunFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  // Single or double strike-through.
  bool strike = false;
  VerticalPosition vertical = VerticalPosition::Baseline;
  std::optional<SharedText> font;
  // In half-points (20 is 10 pt).
  std::optional<std::uint32_t> size;
  // "auto" when none is set.
  SharedText color;
  // None for no highlight.
  std::optional<SharedText> highlight;

  friend bool operator==(const RunFormat&, const RunFormat&) = default;
};

struct RunFormatHash {
  std::size_t operator()(const RunFormat& format) const noexcept;
};

// Alignment codes of paragraphs.
inline constexpr std::uint8_t ALIGN_START = 0;
inline constexpr std::uint8_t ALIGN_CENTER = 1;
inline constexpr std::uint8_t ALIGN_END = 2;
inline constexpr std::uint8_t ALIGN_JUSTIFY = 3;

// The resolved formatting of a paragraph.
struct ParagraphFormat {
  // The style's name as the user sees it.
  std::optional<SharedText> style;
  std::optional<ListItem> list;
  // No style, or the document's default paragraph style.
  bool default_style = false;
  std::uint8_t alignment = ALIGN_START;

  friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

// A stretch of a line's text in one format: the format's position in the document's table and
// the stretch's length in characters (Unicode scalar values).
struct FormatRun {
  std::uint32_t format = 0;
  std::size_t length = 0;

  friend bool operator==(const FormatRun&, const FormatRun&) = default;
};

// One non-empty paragraph: its text with white space collapsed (one " " per run of white space,
// none at either end), runs covering the text exactly (neighbours never share a format), and its
// paragraph formatting.
struct Line {
  std::string text;
  std::vector<FormatRun> runs;
  ParagraphFormat paragraph;

  friend bool operator==(const Line&, const Line&) = default;
};

// A document's formatting: its paragraphs in reading order, and every distinct run format asked
// for while reading, in order of first use (some may be used by no run).
struct Formatting {
  std::vector<Line> lines;
  std::vector<RunFormat> formats;
};

// A font: a family by name, or the major or minor font of the document's theme.
struct Font {
  enum class Kind : std::uint8_t { Named, Theme };
  Kind kind = Kind::Named;
  SharedText name;
  bool major = false;

  static Font named(SharedText family) { return Font{Kind::Named, std::move(family), false}; }
  static Font theme(bool major) { return Font{Kind::Theme, SharedText(), major}; }
  friend bool operator==(const Font&, const Font&) = default;
};

struct FontSize {
  enum class Kind : std::uint8_t { HalfPoints, Percent };
  Kind kind = Kind::HalfPoints;
  std::uint32_t value = 0;

  static FontSize half_points(std::uint32_t v) { return {Kind::HalfPoints, v}; }
  static FontSize percent(std::uint32_t v) { return {Kind::Percent, v}; }
  friend bool operator==(const FontSize&, const FontSize&) = default;
};

// The two fonts of a document's theme.
struct Theme {
  std::optional<SharedText> major;
  std::optional<SharedText> minor;
};

// The character properties one style, default or run states; every field starts unset, and set
// fields win when records are laid over each other.
struct RunProperties {
  // A character style named by the run (Word only); never overlaid.
  std::optional<SharedText> style;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strike;
  std::optional<bool> double_strike;
  std::optional<VerticalPosition> vertical;
  std::optional<Font> font;
  std::optional<FontSize> size;
  std::optional<SharedText> color;
  // Unset; set to no highlight (an empty inner value); set to a colour.
  std::optional<std::optional<SharedText>> highlight;

  // Every field set in `other` replaces this one's (not the style); a percentage over a size in
  // half-points scales it.
  void overlay(const RunProperties& other);
  // The format these properties give: Word asks for 20 half-points where no size is stated.
  RunFormat resolve(const Theme& theme, bool default_size_wanted) const;

  friend bool operator==(const RunProperties&, const RunProperties&) = default;
};

struct RunPropertiesHash {
  std::size_t operator()(const RunProperties& properties) const noexcept;
};

// The largest size a percentage can make.
inline constexpr std::uint32_t LARGEST_SIZE = 4'294'967'295U;

// b × p / 100 rounded half up, in 64 bits and saturated, so that no hostile size wraps.
std::uint32_t scaled_size(std::uint32_t base, std::uint32_t percent) noexcept;

// Builds the lines of one document, part after part; the format table grows across parts.
class LineBuilder {
 public:
  // Appends every character of the text with the format number.
  void push_text(std::string_view text, std::uint32_t format);
  void push_char(char32_t c, std::uint32_t format) { chars_.emplace_back(c, format); }
  // The paragraph read so far becomes a line (none when it holds no text); `chars` empties.
  void push_line(const ParagraphFormat& paragraph);
  // The position of the format in the table, added when new.
  std::uint32_t number(const RunFormat& format);

  std::size_t line_count() const noexcept { return lines_.size(); }
  // Drops the lines from `count` on and the paragraph being read.
  void roll_back(std::size_t count);
  // Drops the paragraph being read.
  void drop_paragraph() noexcept { chars_.clear(); }
  const std::vector<Line>& lines() const noexcept { return lines_; }
  const std::vector<RunFormat>& formats() const noexcept { return formats_; }
  Formatting finish() &&;

 private:
  std::vector<Line> lines_;
  std::vector<std::pair<char32_t, std::uint32_t>> chars_;
  std::vector<RunFormat> formats_;
  std::unordered_map<RunFormat, std::uint32_t, RunFormatHash> numbers_;
};

// What a format-specific tracker says while a part is walked.
class Tracker {
 public:
  virtual ~Tracker() = default;
  // An element opens (an empty one too): its tag (name and attributes, as the tokenizer gives
  // it), its local name, and the local names of the elements already open, outermost first.
  virtual void start(std::string_view tag, std::string_view local, std::span<const std::string_view> open) = 0;
  // An element closes (right after `start` for an empty one).
  virtual void end(std::string_view local) = 0;
  // The character formatting in force now.
  virtual RunFormat run_format() = 0;
  // The formatting of the innermost open paragraph; asked before `end` of that paragraph.
  virtual ParagraphFormat paragraph() = 0;
};

// The part of a qualified name after its first colon; the name itself without one.
std::string_view local_part(std::string_view qualified) noexcept;

// Walks one XML part and appends its lines. With container names, only text inside elements of
// those names is read, each ending a line. Malformed XML takes back the lines of this part and
// nothing else; it never fails.
void read_part_lines(std::string_view part, std::span<const std::string_view> containers, Tracker& tracker,
                     LineBuilder& builder);

}  // namespace quorvel::comparison::document::formatting
