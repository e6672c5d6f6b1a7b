/*
 * Converts a layout-keeping TOML document into the value tree and gathers beside it what the tree
 * alone does not tell: the paths of date-times and whole floats, rounded spellings and non-finite
 * numbers. parse_with_kinds reads the text, and a Reader then walks the items depth first from the
 * root into a TreeBuilder. The current place is a chain of Step records linked through parent,
 * from which paths and pointers are built on demand. A walk must begin with start, which sets the
 * base and empties the chain. Long arrays of tables are split among Readers of their own and
 * joined again in order.
 */
#include "formats/toml/reader.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "formats/toml/read_spans.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/paths.hpp"
#include "base/value/spelling_rule.hpp"

namespace quorvel::comparison::toml {

namespace {

// The first field takes the label, the second the path of the number.
constexpr std::string_view non_finite_warning =
    "{} TOML contains a non-finite number at {}; it is compared by its TOML spelling";

// A float's text as the comparison sees it: no underscores, no "+" (a float's span holds no white
// space). Most are written so: they are then a view of the text, and only the others are made in
// `out`.
std::string_view cleaned(std::string_view spelling, std::string& out) {
  // A minus stays, since it changes the value: "+1_000.5" becomes "1000.5", but "-1_0.5" becomes
  // "-10.5".
  if (spelling.starts_with('+')) spelling.remove_prefix(1);
  if (spelling.find('_') == std::string_view::npos) return spelling;
  out.clear();
  for (const char c : spelling)
    if (c != '_') out += c;
  // The result now points into `out`, so it holds only until that string is changed again.
  return out;
}

// The date-time text without a fraction that is all zeros: the text itself, or made in `out`.
std::string_view without_zero_fraction(std::string_view text, std::string& out) {
  // For "07:32:00.000Z" the dot is at 8 and the digits end at 12, so "07:32:00" and "Z" are
  // joined. A single digit other than zero returns the text untouched.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return text;
  std::size_t end = dot + 1;
  bool zeros = true;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) zeros = zeros && text[end] == '0';
  if (!zeros) return text;
  out.assign(text.substr(0, dot));
  out.append(text.substr(end));
  return out;
}

// Arrays of at least this many tables are converted in shares on the pool, one for each thread
// it has: each share has a tree and lists of its own, whose last pages are partly used.
constexpr std::size_t shared_from = 16384;

}  // namespace

Reader::Reader(const Document& document, std::optional<std::string_view> label) : document_(document), label_(label) {
  // Room for the kinds of a document dense in dates and whole floats, without moving them.
  file_io::reserve_on_huge_pages(kinds, document.item_count() / 4);
}

// Sets no room aside for kinds, so converting a small piece does not pay for a quarter of the
// whole document's items.
Reader::Reader(const Document& document, Small) : document_(document) {}

// share_ changes two things: item_of does not split lists any further, and note_kind gathers paths
// in share_paths_ until take moves them over.
Reader::Reader(const Document& document, std::optional<std::string_view> label, ForShare)
    : document_(document), label_(label), share_(true) {}

// Has to run before each walk. note_kind cuts kind_path_ back to the length of the base, so that
// string must begin with the current base and hold no steps of an earlier walk.
void Reader::start(std::string_view path, std::string_view pointer) {
  base_path_ = path;
  base_pointer_ = pointer;
  step_ = nullptr;
  kind_path_.assign(base_path_);
  kind_path_steps_.clear();
}

void Reader::table(const Item& table, std::string_view path, std::string_view pointer, value::TreeBuilder& out) {
  out_ = &out;
  start(path, pointer);
  table_of(table);
}

// Returns false for an item of kind None, in which case nothing has been written to the builder.
bool Reader::item(const Item& item, std::string_view path, std::string_view pointer, value::TreeBuilder& out) {
  out_ = &out;
  start(path, pointer);
  return item_of(item);
}

void Reader::value(const Item& value, std::string_view path, std::string_view pointer, value::TreeBuilder& out) {
  out_ = &out;
  start(path, pointer);
  value_of(value);
}

std::string Reader::path() const {
  std::string path;
  append_path(path);
  return path;
}

void Reader::append_path(std::string& out) const {
  // Each step appends to the path in place, so that deep values cost their path's length.
  out += base_path_;
  append_steps(out, step_);
}

// The links lead only from inner to outer, so the recursion goes to the outermost step first and
// appends on the way back. Its depth is that of the value.
void Reader::append_steps(std::string& out, const Step* step) {
  if (step == nullptr) return;
  append_steps(out, step->parent);
  append_step(out, *step);
}

void Reader::append_step(std::string& out, const Step& step) {
  // is_index decides, not an empty name, because "" is a valid TOML key.
  if (step.is_index) value::append_index_step(out, step.index);
  else value::append_member_step(out, step.name);
}

// Serials rise with every step entered, so equal serials mean the very same step. After a kind at
// a.b[0], one at a.b[1] shares a and b: the path is cut to the end of b and only the index is
// appended.
void Reader::note_kind(std::string_view kind) {
  // The path kept from the last kind is cut back to the steps this one shares with it and
  // extended from there.
  steps_.clear();
  // This list runs from the innermost step outward, hence the index depth - 1 - i for the i-th
  // step from the base.
  for (const Step* step = step_; step != nullptr; step = step->parent) steps_.push_back(step);
  const std::size_t depth = steps_.size();
  std::size_t same = 0;
  while (same < kind_path_steps_.size() && same < depth && kind_path_steps_[same].serial == steps_[depth - 1 - same]->serial)
    ++same;
  kind_path_steps_.resize(same);
  // Each kept step records where its text ends, so cutting back needs no search; with nothing
  // shared, only the base remains.
  kind_path_.resize(same == 0 ? base_path_.size() : kind_path_steps_.back().end);
  for (std::size_t i = same; i < depth; ++i) {
    append_step(kind_path_, *steps_[depth - 1 - i]);
    kind_path_steps_.push_back({steps_[depth - 1 - i]->serial, kind_path_.size()});
  }
  // A share joins its paths into one string and notes where each ends; the entry's own path stays
  // empty until take fills it.
  if (share_) {
    share_paths_ += kind_path_;
    share_path_ends_.push_back(share_paths_.size());
    kinds.push_back(KindEntry{{}, kind});
    return;
  }
  kinds.push_back(KindEntry{kind_paths.store(kind_path_), kind});
}

std::string Reader::pointer() const {
  std::vector<const Step*> steps;
  for (const Step* step = step_; step != nullptr; step = step->parent) steps.push_back(step);
  std::string pointer = base_pointer_;
  // Goes from the outermost step inward. The text made for an index is a temporary that lives
  // until the end of this statement, long enough for the view passed on.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    pointer += value::pointer_step("", (*step)->is_index ? std::string_view(std::to_string((*step)->index)) : (*step)->name);
  return pointer;
}

void Reader::table_of(const Item& table) {
  out_->begin_object();
  for (const Member& member : document_.members(table)) {
    const Item& child = document_.item(member.item);
    // Skipped before the name is written, as a name with no value after it would break the object.
    if (child.kind == ItemKind::None) continue;
    const std::string_view key = document_.key_of(member);
    out_->name(key);
    below(Step{key, 0, false, step_, ++serial_}, [&] { item_of(child); });
  }
  out_->end();
}

bool Reader::item_of(const Item& item) {
  switch (item.kind) {
    case ItemKind::None: return false;
    case ItemKind::Value: value_of(item); return true;
    case ItemKind::Table: table_of(item); return true;
    case ItemKind::ArrayOfTables:
      // A list of 16384 tables is split, one of 16383 is walked here. The test of share_ keeps a
      // share from starting shares of its own.
      if (!share_ && item.count >= shared_from) {
        tables_in_shares(item);
        return true;
      }
      out_->begin_array();
      for (std::size_t i = 0; const ItemId element : document_.elements(item)) {
        below(Step{{}, i++, true, step_, ++serial_}, [&] { table_of(document_.item(element)); });
      }
      out_->end();
      return true;
  }
  return false;
}

void Reader::tables_in_shares(const Item& list) {
  // The shares start in the middle of the list, which needs access by index, so the ids are copied
  // out of the chain first.
  std::vector<ItemId> tables;
  tables.reserve(list.count);
  for (const ItemId element : document_.elements(list)) tables.push_back(element);
  // The steps inside a share have no parent in this Reader's chain, so the way to this array is
  // written out once and becomes their base.
  const std::string at = path();
  const std::string at_pointer = pointer();
  struct Share {
    Share(const Document& document, std::optional<std::string_view> label) : reader(document, label, ForShare{}) {}
    Reader reader;
    value::TreeBuilder builder;
    value::Document tree;
  };
  const std::size_t count = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  // Rounded up so that no table is left over: 16385 tables in 8 shares give 2049 each, and the
  // last takes the remaining 2042. With more threads than tables, later shares start past the end
  // and stay empty.
  const std::size_t tables_in_a_share = (tables.size() + count - 1) / count;
  std::vector<std::unique_ptr<Share>> shares;
  shares.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    shares.push_back(std::make_unique<Share>(document_, label_));
  // Each task writes only to shares[s] and otherwise reads the document and the id list, so no
  // lock is taken.
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t s) {
    Share& share = *shares[s];
    Reader& reader = share.reader;
    reader.out_ = &share.builder;
    reader.start(at, at_pointer);
    share.builder.begin_array();
    const std::size_t end = std::min(tables.size(), (s + 1) * tables_in_a_share);
    // i counts in the whole list, not in the share, so the paths equal those of an unsplit walk.
    for (std::size_t i = s * tables_in_a_share; i < end; ++i)
      reader.below(Step{{}, i, true, nullptr, ++reader.serial_}, [&] { reader.table_of(document_.item(tables[i])); });
    share.builder.end();
    share.tree = share.builder.finish();
  });
  // The shares' tables join this tree where they are, without a copy.
  out_->begin_array();
  // Shares are joined by number, not by when they finished, so tables, warnings and kinds keep the
  // order of the document.
  for (const auto& share : shares) {
    // The nodes are looked up before the tree is moved away; they are added only after keep has
    // taken it over.
    const std::span<const value::Node> converted = share->tree.root().items();
    out_->keep(std::move(share->tree));
    for (const value::Node& table : converted) out_->node(table);
    take(share->reader);
  }
  out_->end();
}

void Reader::take(Reader& share) {
  for (auto& warning : share.warnings) warnings.push_back(std::move(warning));
  for (auto& spelling : share.spellings) spellings.push_back(std::move(spelling));
  for (auto& entry : share.non_finite) non_finite.push_back(std::move(entry));
  // The ends cut the joined string: ends of 5 and 12 mean the paths at 0 to 5 and 5 to 12. Entry i
  // of kinds belongs to end i, so both lists must grow together.
  const std::string_view paths = share.share_paths_;
  std::size_t from = 0;
  for (std::size_t i = 0; i < share.kinds.size(); ++i) {
    const std::size_t end = share.share_path_ends_[i];
    kinds.push_back(KindEntry{kind_paths.store(paths.substr(from, end - from)), share.kinds[i].kind});
    from = end;
  }
  date_time_seen = date_time_seen || share.date_time_seen;
}

void Reader::value_of(const Item& item) {
  switch (item.value_kind) {
    case ValueKind::String: out_->string(document_.text_of(item)); return;
    case ValueKind::Integer: out_->number(value::Number::from_i64(item.integer)); return;
    case ValueKind::Boolean: out_->boolean(item.boolean); return;
    case ValueKind::Float: float_of(item); return;
    case ValueKind::DateTime:
      out_->string(without_zero_fraction(document_.text_of(item), scratch_));
      date_time_seen = true;
      // In the tree a date-time is a plain string; this entry is what tells it from a quoted one.
      note_kind("datetime");
      return;
    case ValueKind::Array:
      out_->begin_array();
      for (std::size_t i = 0; const ItemId element : document_.elements(item)) {
        below(Step{{}, i++, true, step_, ++serial_}, [&] { value_of(document_.item(element)); });
      }
      out_->end();
      return;
    case ValueKind::InlineTable: table_of(item); return;
  }
}

// The spelling comes from the first source that has one: the item's span in the text, then the
// item's own text, then the formatted double. An empty span, one past the text or one that cuts a
// character is passed over.
void Reader::float_of(const Item& item) {
  const std::string_view source = document_.text();
  std::string_view spelling;
  // Declared out here because spelling may be a view of it until the method ends.
  std::string formatted;
  if (item.span.begin < item.span.end && item.span.end <= source.size() && on_character_boundary(source, item.span.begin) &&
      on_character_boundary(source, item.span.end))
    spelling = cleaned(source.substr(item.span.begin, item.span.end - item.span.begin), spelling_);
  else if (!document_.text_of(item).empty())
    spelling = cleaned(document_.text_of(item), spelling_);
  else
    spelling = cleaned(formatted = fmt::format("{}", item.floating), spelling_);
  const auto number = value::Number::from_f64(item.floating);
  // An infinity or a NaN goes into the tree as its spelling, a string. It is listed in non_finite
  // with or without a label; only the warning needs one.
  if (!number) {
    const std::string at = path();
    if (label_) warnings.emplace_back(at, warnings::SourceWarning::plain(fmt::format(non_finite_warning, *label_, at)));
    non_finite.push_back(NonFinite{at, std::string(spelling)});
    out_->string(spelling);
    return;
  }
  if (value::rounded(spelling, *number)) spellings.push_back({pointer(), std::string(spelling)});
  // A whole float such as 1e06 equals an integer in value, so its kind is noted; 2.5 needs no such
  // entry.
  if (item.floating == std::trunc(item.floating)) note_kind("float");
  out_->number(*number);
}

std::expected<Parsed, errors::AppError> parse_with_kinds(std::string_view text, std::string_view label) {
  // The mark is cut off before reading, so spans and reported columns count from the first
  // character after it.
  if (text.size() > 2 && text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(3);
  // The document lives only while its tree is built, within the caller's text.
  auto document = read_borrowed(text);
  // Gets the same shortened text that was read, since the error's range is an offset into it.
  if (!document) return std::unexpected(invalid_toml(text, label, document.error()));
  Reader reader(*document, label);
  value::TreeBuilder builder;
  // Open arrays gather their elements until they close: never more than the document holds.
  builder.reserve_elements(document->element_count());
  reader.table(document->root(), "$", "", builder);
  return Parsed{std::move(reader.warnings), std::move(reader.spellings), builder.finish(), std::move(reader.kinds),
                std::move(reader.kind_paths), std::move(reader.non_finite), reader.date_time_seen};
}

}  // namespace quorvel::comparison::toml
