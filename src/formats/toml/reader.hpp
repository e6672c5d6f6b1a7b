#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/toml/document.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/arena.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::value {
class TreeBuilder;
}

namespace quorvel::comparison::toml {

// A reading warning and the value path it is about.
using PathWarning = std::pair<std::string, warnings::SourceWarning>;

// A value's TOML kind where the data tree cannot show it: "float" or "datetime". The path is a
// view into the kind paths of the reading that made the entry.
struct KindEntry {
  std::string_view path;
  std::string_view kind;
  friend bool operator==(const KindEntry&, const KindEntry&) = default;
};

// A float that is infinite or not a number, by its cleaned spelling.
struct NonFinite {
  std::string path;
  std::string spelling;
  friend bool operator==(const NonFinite&, const NonFinite&) = default;
};

// One TOML side read as data: its warnings, the spellings of floats a double does not hold, the
// data tree, the kinds table, and what a JSON patch must know: the floats no JSON number holds,
// and whether dates or times became text.
struct Parsed {
  std::vector<PathWarning> warnings;
  value::SpellingTable spellings;
  value::Document value;
  std::vector<KindEntry> kinds;
  value::Arena kind_paths;
  std::vector<NonFinite> non_finite;
  bool date_time_seen = false;
};

// Reads one side: a leading byte-order mark is dropped (texts of three bytes or more), a text
// that does not read fails with InvalidToml naming the label, line and column, and nesting
// beyond the limits with the nesting refusal.
std::expected<Parsed, errors::AppError> parse_with_kinds(std::string_view text, std::string_view label);

// Turns items of a layout-keeping document into the data tree, collecting what the tree cannot
// hold. Without a label no warning is made. Each conversion writes one value into `out`.
class Reader {
 public:
  Reader(const Document& document, std::optional<std::string_view> label);
  // For one item among many read one at a time: no room is kept ahead for kinds.
  struct Small {};
  Reader(const Document& document, Small);

  // A table or inline table as an object.
  void table(const Item& table, std::string_view path, std::string_view pointer, value::TreeBuilder& out);
  // False, writing nothing, for an empty item.
  bool item(const Item& item, std::string_view path, std::string_view pointer, value::TreeBuilder& out);
  void value(const Item& value, std::string_view path, std::string_view pointer, value::TreeBuilder& out);

  std::vector<PathWarning> warnings;
  value::SpellingTable spellings;
  std::vector<NonFinite> non_finite;
  std::vector<KindEntry> kinds;
  // Documents hold a kind for many values: their paths are kept together here.
  value::Arena kind_paths;
  bool date_time_seen = false;

 private:
  // A step below the path given to the public calls: a member name or an index. Each lives on
  // the stack of the conversion below it and names the step it stands in.
  struct Step {
    std::string_view name;
    std::size_t index = 0;
    bool is_index = false;
    const Step* parent = nullptr;
    // Tells steps apart over the whole reading, as their addresses on the stack are reused.
    std::uint64_t serial = 0;
  };

  // Runs `read` with `step` as the innermost step.
  template <typename Read>
  void below(const Step& step, const Read& read) {
    step_ = &step;
    read();
    step_ = step.parent;
  }
  // A reader for a share of a long array of tables, with no room kept for kinds.
  struct ForShare {};
  Reader(const Document& document, std::optional<std::string_view> label, ForShare);
  void start(std::string_view path, std::string_view pointer);
  // A long array of tables: its tables converted in shares at once, then joined in order.
  void tables_in_shares(const Item& list);
  // Takes over what a share's reader gathered, after what this one has.
  void take(Reader& share);
  void table_of(const Item& table);
  bool item_of(const Item& item);
  void value_of(const Item& value);
  void float_of(const Item& value);
  std::string path() const;
  void append_path(std::string& out) const;
  static void append_steps(std::string& out, const Step* step);
  static void append_step(std::string& out, const Step& step);
  // Notes the kind of the value being read.
  void note_kind(std::string_view kind);
  std::string pointer() const;

  const Document& document_;
  std::optional<std::string_view> label_;
  // A share's reader converts its tables one after another.
  bool share_ = false;
  value::TreeBuilder* out_ = nullptr;
  std::string base_path_;
  std::string base_pointer_;
  // The innermost step; none at the path given.
  const Step* step_ = nullptr;
  std::string scratch_;
  std::uint64_t serial_ = 0;
  // The path of the last kind noted and the steps it was made of, each with where its text
  // ends: values noted one after another share most of their steps.
  struct PathStep {
    std::uint64_t serial;
    std::size_t end;
  };
  std::string kind_path_;
  std::vector<PathStep> kind_path_steps_;
  // A share's kind paths, one after another, and where each ends: stored where the shares join,
  // as an arena of their own would take a huge page for a few of them.
  std::string share_paths_;
  std::vector<std::size_t> share_path_ends_;
  std::vector<const Step*> steps_;
  // A float's cleaned spelling, when it differs from the written one.
  std::string spelling_;
};

}  // namespace quorvel::comparison::toml
