#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Prose tidying: two texts extracted from documents of different layouts (a PDF against a Word
// file, Markdown against a PDF, a workbook against a slide deck) are rewritten so that the same
// prose reads the same on both sides. Every function here is pure: any text gives a result.
namespace quorvel::comparison::document::prose {

// ---- Layouts and the whole treatment -------------------------------------------------------

enum class Layout : std::uint8_t { Pdf, WordProcessing, Presentation, Text, Workbook };

// The layout family of a format label ("PDF", "Text", "DOCX", "ods", ...), none for others.
std::optional<Layout> layout_of(std::string_view format);

struct TextMarkup {
  enum class Kind : std::uint8_t { Plain, Markdown, Html, Delimited };
  Kind kind = Kind::Plain;
  char delimiter = ',';
  static TextMarkup plain() { return {}; }
  static TextMarkup markdown() { return {Kind::Markdown, ','}; }
  static TextMarkup html() { return {Kind::Html, ','}; }
  static TextMarkup delimited(char delimiter) { return {Kind::Delimited, delimiter}; }
};

// The markup of a text side from its file name's extension; the first line of its text tells a
// semicolon file from a comma file.
TextMarkup markup_for(std::string_view file_name, std::string_view text);

struct Side {
  std::string text;
  std::string format;
  std::vector<std::size_t> page_offsets;
  std::string name;
  TextMarkup markup;
};

struct Comparable {
  Side a;
  Side b;
  std::vector<std::string> notes;
};

bool differ_in_layout(std::string_view a, std::string_view b);
Comparable make_comparable(Side a, Side b);

// ---- Line tidying --------------------------------------------------------------------------

std::string tidy(std::string_view text, Layout layout, TextMarkup markup, bool annotated);
std::string tidy_line(std::string_view line);
std::string without_dot_leaders(std::string_view line);
std::vector<std::string> tidy_lines(std::string_view text);
std::string without_letter_spacing(std::string_view line);
std::string straight_quotes(std::string_view text);

// ---- Markup passes -------------------------------------------------------------------------

std::string without_html(std::string_view text);
std::string decode_entities(std::string_view text);
std::string delimited_fields(std::string_view text, char delimiter);
std::string without_markdown(std::string_view text);
std::string markdown_inline(std::string_view text);
bool is_setext_underline(std::string_view text);

// ---- List markers --------------------------------------------------------------------------

std::optional<std::size_t> list_marker_end(std::string_view line);
std::optional<std::size_t> glued_list_marker_end(std::string_view line);
bool starts_list_item(std::string_view line);
bool is_bullet(std::string_view text);
bool is_lone_list_marker(std::string_view line);
std::vector<std::optional<std::size_t>> list_markers(const std::vector<std::string_view>& lines);
std::vector<std::size_t> list_markers_to_strip(std::string_view text, std::string_view other);

struct StrippedText {
  std::string text;
  std::vector<std::size_t> offsets;
};
StrippedText strip_line_starts(std::string_view text, const std::vector<std::size_t>& offsets,
                               const std::vector<std::size_t>& counts);

// ---- Table rows ----------------------------------------------------------------------------

// Each distinct line of a text and its positions among the lines, ascending.
using LineIndex = std::unordered_map<std::string_view, std::vector<std::size_t>>;
LineIndex index_lines(const std::vector<std::string_view>& lines);

std::optional<std::vector<std::string_view>> split_into_consecutive(std::string_view line,
                                                                    const std::vector<std::string_view>& other_lines,
                                                                    const LineIndex& positions);
bool is_table_row(const std::vector<std::string_view>& pieces);

// ---- Running headers, footers and page numbers ---------------------------------------------

// Running key to the text of its first line, in no particular order.
using RunningLines = std::unordered_map<std::string, std::string>;
using KeySet = std::unordered_set<std::string>;

RunningLines running_lines(std::string_view text, const std::vector<std::size_t>& page_offsets, std::string_view other);
std::string running_key(std::string_view line);
bool is_page_number_key(std::string_view key);
std::vector<std::size_t> page_starts(const std::vector<std::size_t>& page_offsets);
// A blank entry is none.
std::vector<std::optional<std::string>> page_lines_without(std::string_view page, const KeySet& keys);
std::string context_key(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after);

// The text of page i: empty when its range is reversed or off character boundaries.
std::string_view page_text(std::string_view text, const std::vector<std::size_t>& starts, std::size_t i);

// ---- Paragraph guide -----------------------------------------------------------------------

enum class Joint : std::uint8_t { Space, Glue, DropHyphen, Break };

bool is_note_mark(char32_t c);
std::string note_number(std::string_view text);
bool is_divided_word(std::string_view word);

// What the other side's text tells the PDF line joining: its words, line openings, and the word
// pairs it has inside its lines and across its line breaks.
class ParagraphGuide {
 public:
  explicit ParagraphGuide(std::string_view other);

  bool is_known_word(std::string_view text) const;
  static bool begins_divisible_word(const std::vector<std::string>& sorted_words, std::string_view text);
  std::optional<std::string_view> footnote_text(std::string_view line) const;
  std::optional<std::string_view> footnote(std::string_view line) const;
  std::string without_note_marks(std::string_view text) const;
  std::optional<Joint> joint(std::string_view tail, std::string_view next) const;

  // Lookups of one context key, the words before and after a place.
  bool in_inner_joints(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after) const;
  bool in_break_joints(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after) const;
  bool has_break_joints() const noexcept { return break_count_ > 0; }
  bool has_word(std::string_view word) const { return word_ids_.contains(std::string(word)); }
  bool has_words() const noexcept { return !word_ids_.empty(); }

  const std::vector<std::string>& sorted_words() const noexcept { return sorted_words_; }
  const std::string& joined_text() const noexcept { return joined_text_; }
  std::unordered_set<std::string> note_numbers;

 private:
  // A context key as interned word ids, each one more than the word's number so that 0 is no
  // word: the two words before the place (the first 0 when there is one) and the two after it
  // (the second 0 when there is one), packed in two numbers.
  struct Key {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    auto operator<=>(const Key&) const = default;
  };
  struct KeyEntry {
    Key key;
    std::uint8_t flags = 0;  // 1 inside a line, 2 across a line break
  };
  std::uint8_t key_flags(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after) const;

  std::vector<std::string> sorted_words_;
  std::string joined_text_;
  // Both joint sets in one, sorted by key: built once, then only searched.
  std::vector<KeyEntry> joints_;
  std::size_t break_count_ = 0;
  std::unordered_map<std::string, std::uint32_t> word_ids_;
  std::unordered_set<std::string> straight_words_;
  std::unordered_set<std::string> line_openings_;
};

// ---- PDF line joining ----------------------------------------------------------------------

struct JoinOptions {
  bool join_by_layout = true;
  std::vector<std::string> shared_running_lines;
};

struct JoinedText {
  std::string text;
  std::vector<std::size_t> page_offsets;
};

JoinedText join_pdf_lines(std::string_view pdf, const std::vector<std::size_t>& page_offsets, std::string_view other,
                          const KeySet& running_keys, const JoinOptions& options);

// ---- Workbooks -----------------------------------------------------------------------------

// Opens a sheet-name line of workbook prose.
inline constexpr std::string_view sheet_name_mark = "\xEF\xB7\x92";

std::vector<std::string> workbook_values(std::string_view sheet_text);
std::string with_sheet_names_as_other(std::string_view text, std::string_view other);

// ---- Plain punctuation ---------------------------------------------------------------------

// Dashes, typographic quotes and the ellipsis flattened, page offsets moved with the text.
StrippedText plain_punctuation(std::string_view text, const std::vector<std::size_t>& offsets);

}  // namespace quorvel::comparison::document::prose
