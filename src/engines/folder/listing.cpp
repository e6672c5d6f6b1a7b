/*
 * Picks, sorts and pages the entries of a finished folder comparison. listed_indices drives it: it
 * builds a Selection from the options, with a path search, attribute limits and, if asked for, a
 * content search, and runs over the records twice. The first pass collects the ancestors of
 * entries that pass, the second keeps those entries together with the containers above them. The
 * result holds indices into the source's records, so it is valid only for that same record list.
 * Modification times are decimal texts of nanoseconds, parsed into 128 bits where they are
 * compared.
 */
#include "engines/folder/listing.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "engines/folder/scan_both.hpp"
#include "formats/gitignore/glob.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::folder {

using domain::FolderDifferenceType;

namespace {

using Pair = std::pair<std::size_t, const domain::FolderEntryDifference*>;
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// 8 MiB, the memory budget given to RE2 for one user-written expression.
constexpr std::int64_t search_memory_limit = 8 << 20;
constexpr Int128 nanoseconds_per_second = 1'000'000'000;
constexpr Int128 seconds_per_day = 86'400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Orders two path components with digit runs compared by value and other characters by byte, so
// "file2" comes before "file10".
std::strong_ordering component_order(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. No run is converted to a number, so its length cannot cause an overflow.
      if (ei - si != ej - sj) return ei - si <=> ej - sj;
      if (const auto digits = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); digits != 0) return digits <=> 0;
      // Runs of equal value, such as "007" and "7", count as equal here, and the comparison goes
      // on behind both. natural_path_order settles such ties at the end.
      i = ei;
      j = ej;
      continue;
    }
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if (x != y) return x <=> y;
    ++i;
    ++j;
  }
  // At least one side is used up here. The one with characters left comes second, so "a" is before
  // "a1".
  return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

// Reads a time as a sort key. Missing, empty, negative or otherwise malformed text, and values
// beyond 128 bits, give no value, and optional_order puts those entries last.
std::optional<UInt128> unsigned_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  UInt128 value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const UInt128 next = value * 10 + static_cast<unsigned>(c - '0');
    // If the multiplication or addition wrapped around, dividing by ten does not give the earlier
    // value back.
    if (next / 10 != value) return std::nullopt;
    value = next;
  }
  return value;
}

// Reads a time for the filters and, unlike unsigned_time, accepts a minus sign.
std::optional<Int128> signed_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  bool negative = false;
  if (digits.starts_with('-') || digits.starts_with('+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // 38 digits always fit a signed 128-bit number, whose largest value has 39, so the loop needs no
  // overflow check.
  if (digits.empty() || digits.size() > 38) return std::nullopt;
  Int128 value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Only the comparison of two present values turns around for descending order. A missing value
// sorts after a present one in both directions.
template <typename Value>
std::weak_ordering optional_order(const std::optional<Value>& a, const std::optional<Value>& b, bool descending) {
  if (a && b) {
    if (*a == *b) return std::weak_ordering::equivalent;
    const bool less = descending ? *b < *a : *a < *b;
    return less ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  if (a) return std::weak_ordering::less;
  if (b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Must fold a path the same way PathSearch::from folds the search text, or matches are lost. Pure
// ASCII is already composed and needs just A to Z lowered, so it skips the Unicode work.
std::string lower_search_text(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  return encodings::unicode_lowercase(encodings::nfc(text));
}

}  // namespace

// Compares paths one component at a time, so a folder's contents stay together: "a/b" comes before
// "a-b", although "-" is the smaller byte. Equal is returned for identical paths alone.
std::strong_ordering natural_path_order(std::string_view a, std::string_view b) noexcept {
  std::string_view x = a;
  std::string_view y = b;
  bool x_done = false;
  bool y_done = false;
  for (;;) {
    if (x_done || y_done) {
      // One path ended while all components so far were equal, so it is the parent of the other
      // and goes first.
      if (x_done != y_done) return x_done ? std::strong_ordering::less : std::strong_ordering::greater;
      break;
    }
    const std::size_t sx = x.find('/');
    const std::size_t sy = y.find('/');
    const auto order = component_order(x.substr(0, sx), y.substr(0, sy));
    if (order != 0) return order;
    x_done = sx == std::string_view::npos;
    y_done = sy == std::string_view::npos;
    if (!x_done) x.remove_prefix(sx + 1);
    if (!y_done) y.remove_prefix(sy + 1);
  }
  // Decides between paths that differ merely in leading zeros, such as "a01" and "a1", where the
  // first is smaller by bytes.
  const auto bytes = a.compare(b);
  return bytes <=> 0;
}

// Sorts in place. An unknown sort_by means path order, and any direction other than "desc" is
// ascending. Status and path order are turned around as a whole, while for sizes and times ties
// stay in ascending path order even when descending.
void sort_entries(std::vector<Pair>& pairs, std::string_view sort_by, std::string_view sort_direction) {
  const bool descending = sort_direction == "desc";
  auto path_order = [](const Pair& a, const Pair& b) {
    return natural_path_order(a.second->relative_path, b.second->relative_path);
  };
  auto by = [&](auto order) { std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) { return order(a, b) < 0; }); };
  if (sort_by == "status") {
    by([&](const Pair& a, const Pair& b) {
      const std::string_view left_status = domain::spelling(a.second->difference_type);
      // Statuses sort alphabetically by their spelling, not by the order of the enumeration.
      auto order = left_status.compare(domain::spelling(b.second->difference_type)) <=> 0;
      if (order == 0) order = path_order(a, b);
      return descending ? 0 <=> order : order;
    });
  } else if (sort_by == "leftSize" || sort_by == "rightSize") {
    const bool left = sort_by == "leftSize";
    by([&](const Pair& a, const Pair& b) -> std::weak_ordering {
      const auto order = left ? optional_order(a.second->left_size, b.second->left_size, descending)
                              : optional_order(a.second->right_size, b.second->right_size, descending);
      return order != 0 ? order : std::weak_ordering(path_order(a, b));
    });
  } else if (sort_by == "leftModified" || sort_by == "rightModified") {
    const bool left = sort_by == "leftModified";
    by([&](const Pair& a, const Pair& b) -> std::weak_ordering {
      const auto& ta = left ? a.second->left_modified : a.second->right_modified;
      const auto& tb = left ? b.second->left_modified : b.second->right_modified;
      // Compared as numbers, because as text "9" would come after "10".
      const auto order = optional_order(unsigned_time(ta), unsigned_time(tb), descending);
      return order != 0 ? order : std::weak_ordering(path_order(a, b));
    });
  } else {
    by([&](const Pair& a, const Pair& b) {
      const auto order = path_order(a, b);
      return descending ? 0 <=> order : order;
    });
  }
}

// What a search needs beyond its plain text. PathSearch::from fills one of the two members,
// depending on the mode.
struct PathSearch::Compiled {
  std::optional<gitignore::GlobSet> glob;
  std::unique_ptr<re2::RE2> regex;
};

// Defaulted here, after Compiled has been defined, because destroying an owned Compiled needs the
// complete type.
PathSearch::PathSearch() = default;
PathSearch::~PathSearch() = default;
PathSearch::PathSearch(PathSearch&&) noexcept = default;
PathSearch& PathSearch::operator=(PathSearch&&) noexcept = default;

// Prepares a search that ignores case in all modes. A regular expression or glob that cannot be
// compiled is not reported as an error: it becomes Invalid, which matches no path, so the
// listing's search finds nothing. Any mode other than "regex" and "glob" is a plain text search.
PathSearch PathSearch::from(std::string_view search, std::string_view mode) {
  PathSearch built;
  if (search.empty()) return built;
  if (mode == "regex") {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(false);
    options.set_max_mem(search_memory_limit);
    auto regex = std::make_unique<re2::RE2>(search, options);
    if (!regex->ok()) {
      built.kind_ = Kind::Invalid;
      return built;
    }
    built.kind_ = Kind::Regex;
    built.compiled_ = std::make_unique<Compiled>();
    built.compiled_->regex = std::move(regex);
  } else if (mode == "glob") {
    gitignore::GlobSyntax syntax;
    syntax.case_insensitive = true;
    auto glob = gitignore::GlobSet::build({std::string(search)}, syntax);
    if (!glob) {
      built.kind_ = Kind::Invalid;
      return built;
    }
    built.kind_ = Kind::Glob;
    // A glob without a slash is also tried on single path components in matches.
    built.no_slash_ = search.find('/') == std::string_view::npos;
    built.compiled_ = std::make_unique<Compiled>();
    built.compiled_->glob = std::move(*glob);
  } else {
    built.kind_ = Kind::Text;
    built.text_ = encodings::unicode_lowercase(encodings::nfc(search));
  }
  return built;
}

// Text and regular expressions may match anywhere in the path, whereas a glob has to cover the
// whole path, a leading folder or, if it has no slash, one component.
bool PathSearch::matches(std::string_view path) const {
  switch (kind_) {
    case Kind::None: return true;
    case Kind::Invalid: return false;
    case Kind::Text: return lower_search_text(path).find(text_) != std::string::npos;
    case Kind::Regex: return re2::RE2::PartialMatch(path, *compiled_->regex);
    case Kind::Glob: {
      const gitignore::GlobSet& glob = *compiled_->glob;
      if (glob.matches(path)) return true;
      // Tries the folders above the path, so a glob that matches "src" also finds "src/a/b.c".
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (glob.matches(path.substr(0, slash))) return true;
      if (!no_slash_) return false;
      // For "src/a/b.c" this tries "src", "a" and "b.c". After the last component start is one
      // past the end, which stops the loop.
      for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (glob.matches(path.substr(start, slash - start))) return true;
        start = slash + 1;
      }
      return false;
    }
  }
  return false;
}

// Lists the keys under which the containers of an entry may appear. For "d/a.zip!/x/y.txt" with an
// archive length of 7, the path splits into "d/a.zip" and "x/y.txt"; the inner ancestors get
// "d/a.zip!/" back in front, followed by the archive itself and then the archive's own ancestors.
std::vector<std::string> listing_ancestors(std::string_view listing_path, std::optional<std::size_t> archive_key_length) {
  // A length beyond the end of the path is treated like no archive, which keeps the cuts below
  // within the text.
  if (!archive_key_length || *archive_key_length > listing_path.size()) return ancestor_paths(listing_path);
  const std::string_view archive = listing_path.substr(0, *archive_key_length);
  std::string_view member = listing_path.substr(*archive_key_length);
  if (member.starts_with("!/")) member.remove_prefix(2);
  std::vector<std::string> ancestors;
  for (const std::string& inner : ancestor_paths(member)) ancestors.push_back(std::string(archive) + "!/" + inner);
  ancestors.emplace_back(archive);
  for (std::string& outer : ancestor_paths(archive)) ancestors.push_back(std::move(outer));
  return ancestors;
}

// Naming "identical" in the status filters is enough; without this, that filter would select
// nothing unless show_identical were set too.
bool lists_identical(const FolderCompareOptions& options) {
  return options.show_identical ||
         std::find(options.status_filters.begin(), options.status_filters.end(), "identical") != options.status_filters.end();
}

// A type conflict counts as a change. An unverified entry raises two counters, so
// unverified_warnings is a part of warnings and the two must not be added up. The last three kinds
// are not counted here.
void count_entry(domain::ComparisonSummary& summary, FolderDifferenceType difference_type) {
  switch (difference_type) {
    case FolderDifferenceType::Added: ++summary.added; break;
    case FolderDifferenceType::Removed: ++summary.removed; break;
    case FolderDifferenceType::Changed:
    case FolderDifferenceType::TypeConflict: ++summary.changed; break;
    case FolderDifferenceType::Unverified:
      ++summary.warnings;
      ++summary.unverified_warnings;
      break;
    case FolderDifferenceType::Identical:
    case FolderDifferenceType::Unreadable:
    case FolderDifferenceType::ContainsChanges: break;
  }
}

namespace {

enum class Side { Either, Left, Right };

// The limits on time, size and kind of change. Times are nanoseconds, with lower included and
// upper excluded. change_kind is a view into the options, which therefore have to outlive the
// filter.
struct AttributeFilter {
  std::optional<Int128> lower;
  std::optional<Int128> upper;
  std::optional<std::uint64_t> min_size;
  std::optional<std::uint64_t> max_size;
  Side side = Side::Either;
  Side newer = Side::Either;
  std::string_view change_kind;
};

// Gives no filter when nothing in the options limits attributes, which also decides whether
// container_only treats folders as mere containers.
std::optional<AttributeFilter> attribute_filter(const FolderCompareOptions& options) {
  AttributeFilter filter;
  if (options.modified_within_days) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const Int128 now = std::max<Int128>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    // Worked out in 128 bits: the largest day count is about 3.7e23 nanoseconds, far beyond 64
    // bits. Two days are 172'800'000'000'000.
    filter.lower = now - static_cast<Int128>(*options.modified_within_days) * seconds_per_day * nanoseconds_per_second;
  }
  if (options.modified_after) {
    const Int128 after = static_cast<Int128>(*options.modified_after) * 1'000'000;
    // With both a day window and a start date, the later and so stricter bound applies. The
    // options hold milliseconds, hence the factor of a million.
    filter.lower = filter.lower ? std::max(*filter.lower, after) : after;
  }
  if (options.modified_before) filter.upper = static_cast<Int128>(*options.modified_before) * 1'000'000;
  filter.min_size = options.min_size;
  filter.max_size = options.max_size;
  filter.side = options.filter_side == "left" ? Side::Left : options.filter_side == "right" ? Side::Right : Side::Either;
  if (options.newer_side == "left") filter.newer = Side::Left;
  if (options.newer_side == "right") filter.newer = Side::Right;
  if (options.change_kind == "moved" || options.change_kind == "permissions" || options.change_kind == "content")
    filter.change_kind = *options.change_kind;
  // The side is left out on purpose of this test: it says where the other limits look, and set
  // alone it filters nothing.
  const bool any = filter.lower || filter.upper || filter.min_size || filter.max_size || filter.newer != Side::Either ||
                   !filter.change_kind.empty();
  if (!any) return std::nullopt;
  return filter;
}

// Reads the change from the description's wording, either at its start or after "; ". Rewording
// those descriptions would break the "permissions" filter.
bool permissions_changed(std::string_view description) {
  return description.starts_with("Permissions changed") || description.find("; Permissions changed") != std::string_view::npos;
}

// Decides for single records whether they belong in the listing. It keeps references to the source
// and options and a bare pointer to the found set, so all three have to outlive it. A null found
// set means that no content search was made, whereas an empty one means that nothing was found.
class Selection {
 public:
  Selection(const ListingSource& source, const FolderCompareOptions& options, PathSearch search,
            std::optional<AttributeFilter> filter, const std::set<std::size_t>* found)
      : source_(source), options_(options), search_(std::move(search)), filter_(std::move(filter)), found_(found) {
    identical_listed_ = lists_identical(options);
  }

  // Tells which entries are listed just because something inside them is. Under an attribute
  // filter or content search this covers folders as well, since the limits are meant for files; a
  // type conflict is still judged by itself.
  bool container_only(const domain::FolderEntryDifference& d) const {
    if (d.difference_type == FolderDifferenceType::ContainsChanges) return true;
    return (filter_ || found_) && d.entry_type == domain::EntryKind::Directory &&
           d.difference_type != FolderDifferenceType::TypeConflict;
  }

  // Applies status, search, content and attribute limits, all of which must hold.
  bool passes(std::size_t i) const {
    const EntryRecord& record = source_.records[i];
    const domain::FolderEntryDifference& d = record.difference;
    // An added or removed entry with a known counterpart goes by the status "moved", so a filter
    // for "added" alone leaves it out.
    const bool moved = d.move_peer_path && (d.difference_type == FolderDifferenceType::Added ||
                                            d.difference_type == FolderDifferenceType::Removed);
    const std::string_view status = moved ? std::string_view("moved") : domain::spelling(d.difference_type);
    if (!options_.status_filters.empty() &&
        std::find(options_.status_filters.begin(), options_.status_filters.end(), status) == options_.status_filters.end())
      return false;
    if (d.difference_type == FolderDifferenceType::Identical && !identical_listed_) return false;
    // A moved entry is found by either of its two paths.
    if (!search_.matches(d.relative_path) && !(d.move_peer_path && search_.matches(*d.move_peer_path))) return false;
    if (found_ && !found_->contains(i)) return false;
    return !filter_ || attributes_pass(record);
  }

 private:
  bool attributes_pass(const EntryRecord& record) const {
    const AttributeFilter& f = *filter_;
    const domain::FolderEntryDifference& d = record.difference;
    std::optional<std::string> left_time = d.left_modified;
    std::optional<std::string> right_time = d.right_modified;
    // An entry inside an archive is judged by the times recorded for that archive, if there are
    // any, in place of its own.
    if (record.archive_key_length && source_.archive_times != nullptr &&
        *record.archive_key_length <= record.key.size()) {
      const auto found = source_.archive_times->find(record.key.substr(0, *record.archive_key_length));
      if (found != source_.archive_times->end()) std::tie(left_time, right_time) = found->second;
    }
    if (f.newer != Side::Either) {
      const auto l = signed_time(left_time);
      const auto r = signed_time(right_time);
      if (!l || !r) return false;
      const Int128 gap = f.newer == Side::Left ? *l - *r : *r - *l;
      // The wanted side must be newer by at least one second: a lead of 500'000'000 nanoseconds
      // does not count. If either time is missing or unreadable, the entry has already been
      // dropped.
      if (gap < nanoseconds_per_second) return false;
    }
    if (f.change_kind == "moved" && !d.move_peer_path) return false;
    if (f.change_kind == "permissions" && !permissions_changed(d.description)) return false;
    // A content change is recognised by exclusion: the entry is changed, has not moved, and its
    // description does not begin with permissions or dates.
    if (f.change_kind == "content" &&
        (d.difference_type != FolderDifferenceType::Changed || d.move_peer_path ||
         d.description.starts_with("Permissions changed") ||
         d.description.starts_with("Modified dates differ")))
      return false;
    const bool left_considered = d.left_relative_path && f.side != Side::Right;
    const bool right_considered = d.right_relative_path && f.side != Side::Left;
    const bool sizes = f.min_size || f.max_size;
    const bool times = f.lower || f.upper;
    // Without size or time limits it is enough that the entry exists on a side being looked at.
    if (!sizes && !times) return left_considered || right_considered;
    // Both limits have to hold on the same side. Sizes include both ends, while a time equal to
    // the upper bound fails. A side without the needed size or time does not pass.
    auto side_passes = [&](const std::optional<std::uint64_t>& size, const std::optional<std::string>& time) {
      if (sizes) {
        if (!size || (f.min_size && *size < *f.min_size) || (f.max_size && *size > *f.max_size)) return false;
      }
      if (times) {
        const auto t = signed_time(time);
        if (!t || (f.lower && *t < *f.lower) || (f.upper && *t >= *f.upper)) return false;
      }
      return true;
    };
    return (left_considered && side_passes(d.left_size, left_time)) ||
           (right_considered && side_passes(d.right_size, right_time));
  }

  const ListingSource& source_;
  const FolderCompareOptions& options_;
  PathSearch search_;
  std::optional<AttributeFilter> filter_;
  const std::set<std::size_t>* found_;
  bool identical_listed_ = false;
};

// Returns the records whose files contain the wanted text, taking the last result again when the
// text is the same. The cache holds a single search and is keyed by its text alone, so it belongs
// to one record list.
std::shared_ptr<const std::set<std::size_t>> content_found(const ListingSource& source, const FolderCompareOptions& options,
                                                           const std::pair<std::filesystem::path, std::filesystem::path>& roots) {
  if (source.content_lock != nullptr && source.content_cache != nullptr) {
    // The lock covers the lookup and, further down, the store, but not the reading of files in
    // between. Two callers may therefore search at the same time, and the later store stays.
    const std::lock_guard guard(*source.content_lock);
    if (*source.content_cache && (*source.content_cache)->text == options.containing) return (*source.content_cache)->found;
  }
  const auto pattern = folder_content::content_pattern(options.containing);
  // A text that gives no usable pattern finds nothing; this empty result is not put in the cache.
  if (!pattern) return std::make_shared<const std::set<std::size_t>>();
  auto found = std::make_shared<const std::set<std::size_t>>(folder_content::entries_containing(
      source.records, roots.first, roots.second, *pattern, folder_content::carry_length(options.containing)));
  if (source.content_lock != nullptr && source.content_cache != nullptr) {
    const std::lock_guard guard(*source.content_lock);
    *source.content_cache = FoundContent{options.containing, found};
  }
  return found;
}

}  // namespace

// Returns one page of indices in sorted order, plus the total before paging. Without roots there
// are no files to read, so the containing option is then ignored.
ListingPage listed_indices(const ListingSource& source, const FolderCompareOptions& options,
                           std::optional<std::uint64_t> page_size,
                           const std::optional<std::pair<std::filesystem::path, std::filesystem::path>>& roots) {
  // Keeps the set alive for as long as selection points to it, even if another caller replaces the
  // cached result meanwhile.
  std::shared_ptr<const std::set<std::size_t>> found;
  if (roots && !options.containing.empty()) found = content_found(source, options, *roots);
  const Selection selection(source, options, PathSearch::from(options.search, options.search_mode), attribute_filter(options),
                            found.get());
  // Has to be complete before the second pass, because a container may come before its contents in
  // the records.
  std::set<std::string> ancestors;
  for (std::size_t i = 0; i < source.records.size(); ++i) {
    const EntryRecord& record = source.records[i];
    if (selection.container_only(record.difference) || !selection.passes(i)) continue;
    for (std::string& path : listing_ancestors(record.key, record.archive_key_length))
      ancestors.insert(std::move(path));
  }
  std::vector<Pair> selected;
  for (std::size_t i = 0; i < source.records.size(); ++i) {
    const EntryRecord& record = source.records[i];
    // A container is kept if something that passed lies below it. An archive with compared
    // contents is kept for that reason too, or because it passes by itself.
    const bool keep = selection.container_only(record.difference)
                          ? ancestors.contains(record.key)
                          : selection.passes(i) ||
                                (record.difference.archive_contents && ancestors.contains(record.key));
    if (keep) selected.emplace_back(i, &record.difference);
  }
  sort_entries(selected, options.sort_by, options.sort_direction);
  ListingPage page;
  page.total = selected.size();
  // Without a page size the whole selection is one page, reported as at least 1 so that it is not
  // zero for an empty listing.
  page.page_size = page_size ? *page_size : std::max<std::uint64_t>(selected.size(), 1);
  // An offset beyond the end gives an empty page. With 10 entries, offset 8 and page size 5, the
  // page holds positions 8 and 9.
  const std::uint64_t offset = std::min<std::uint64_t>(options.offset, selected.size());
  const std::uint64_t end = page_size ? std::min<std::uint64_t>(selected.size(), offset + *page_size) : selected.size();
  for (std::uint64_t i = offset; i < end; ++i) page.indices.push_back(selected[i].first);
  return page;
}

}  // namespace quorvel::comparison::folder
