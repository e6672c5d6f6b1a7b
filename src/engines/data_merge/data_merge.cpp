/*
 * Merges three versions of a data file by their parsed trees, and falls back to a merge by lines
 * when that cannot be done. merge_file picks the way; merge_by_data runs merge_documents on a
 * worker and turns a failure into a report with its reason. merge_documents reads the three texts,
 * merges the trees into an ours, a theirs and a base view, and then looks for a text that holds
 * them. A text is accepted after it has been read back and compared with its view, so an
 * unfaithful rendering ends in the fallback instead of in the result.
 */
#include "engines/data_merge/data_merge.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <unordered_set>
#include <variant>

#include "base/encodings/white_space.hpp"
#include "base/value/exact_number_marker.hpp"
#include "base/value/json_writer.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "detection/recognition/content_format.hpp"
#include "detection/recognition/language.hpp"
#include "engines/api/recognition.hpp"
#include "engines/data_merge/format_reading.hpp"
#include "engines/data_merge/layout/layout.hpp"
#include "engines/data_merge/tree_merge.hpp"
#include "engines/merge/line_merge.hpp"
#include "engines/merge/lines.hpp"
#include "engines/structured/worker_thread.hpp"
#include "engines/structured_write/serialize.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"
#include "formats/json/document.hpp"

namespace quorvel::comparison::data_merge {

namespace {

constexpr std::string_view MERGED_BY_LINES = "Merged by lines";
constexpr std::string_view FALLBACK_SUMMARY = "Merged by lines: {}";
// The reasons from here to NO_NONCE start in lower case and have no closing period, because
// FALLBACK_SUMMARY puts them after its colon.
constexpr std::string_view NOT_VALID = "{} is not valid {} ({})";
constexpr std::string_view LEFT_OUT = "{} has a repeated key or a tag, which its data leaves out";
constexpr std::string_view NOT_WRITTEN = "the merged data could not be written into ours ({})";
constexpr std::string_view NOT_READ_BACK = "the merged {} would not read back as the merged data";
constexpr std::string_view NO_NONCE = "no random bytes could be drawn for the merge ({})";
constexpr std::string_view DATA_SUMMARY = "Merged by data: {} from ours and {} from theirs";
constexpr std::string_view CONFLICT_SUMMARY = "; {} at {}";
constexpr std::string_view ONE_COMMENT_LOST = "A comment is not in the result; a merge by lines keeps it";
constexpr std::string_view COMMENTS_LOST = "{} comments are not in the result; a merge by lines keeps them";
constexpr std::string_view EDIT_DIRECTLY = " Edit the file directly instead.";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t SUMMARY_PATHS = 5;
constexpr std::size_t SIDE_BY_SIDE_BYTES = 1 << 20;  // texts from this size merge by lines beside the trees
// The first integer above zero that a double cannot hold: 2^53 still fits, 2^53 + 1 would round.
constexpr std::uint64_t LARGE_INTEGER = 9'007'199'254'740'993;  // 2^53 + 1

// The two names of one text: reading is handed to the parsers as the text's name, message is put
// into the reasons shown in the summary.
struct dm_Side {
  std::string_view reading;  // "Base", "Ours", "Theirs", "Merged"
  std::string_view message;  // "the base", "ours", "theirs"
};

// Plist breaks out to the last return, so that every path returns a value; without a default,
// compilers can warn about a format the switch does not list.
std::string dm_report_name(data::DataFormat format) {
  switch (format.kind()) {
    case data::DataFormat::Json: return "json";
    case data::DataFormat::Yaml: return "yaml";
    case data::DataFormat::Toml: return "toml";
    case data::DataFormat::Ini: return "ini";
    case data::DataFormat::Plist: break;
  }
  return "plist";
}

// Cuts an error's message down so that it fits inside brackets or after a colon: "Bad key. Edit
// the file directly instead." becomes "Bad key". The closing hint goes first, since the period
// before it is at the end only after that.
std::string dm_detail(const errors::AppError& error) {
  std::string text = error.message();
  while (text.ends_with(EDIT_DIRECTLY)) text.resize(text.size() - EDIT_DIRECTLY.size());
  if (text.ends_with('.')) text.pop_back();
  return text;
}

std::string_view dm_without_mark(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

// The limit is the same on both sides of zero: 9007199254740992 and -9007199254740992 stay plain
// numbers, while one further out in either direction counts as large.
bool dm_large_integer(const value::Number& n) {
  return (n.is_u64() && n.raw_u64() >= LARGE_INTEGER) ||
         (n.is_i64() && n.raw_i64() <= -static_cast<std::int64_t>(LARGE_INTEGER));
}

// Numbers whose spelling the tree cannot hold, and integers beyond 2^53, become exact-number markers.
void dm_mark_numbers(value::TreeBuilder& builder, const value::Node& node) {
  // The source spelling wins over the size test, so a large integer that has a spelling is marked
  // with that spelling and not with text made from its value.
  if (node.is_number()) {
    const std::string_view spelling = node.spelling();
    const bool large = dm_large_integer(node.as_number());
    if (!spelling.empty()) value::add_marker(builder, spelling);
    else if (large) value::add_marker(builder, value::json_number_text(node.as_number()));
    else builder.node(node);
    return;
  }
  if (node.is_array()) {
    builder.begin_array();
    for (const value::Node& item : node.items()) dm_mark_numbers(builder, item);
    builder.end();
  } else if (node.is_object()) {
    builder.begin_object();
    for (const auto& [name, member] : node.fields()) {
      builder.name(name);
      dm_mark_numbers(builder, member);
    }
    builder.end();
  } else {
    builder.node(node);
  }
}

// Stops at the first number that dm_mark_numbers would replace. The two must use the same test, or
// a tree that needs markers would be passed on without them.
bool dm_needs_markers(const value::Node& node) {
  if (node.is_number()) return !node.spelling().empty() || dm_large_integer(node.as_number());
  if (node.is_array()) {
    for (const value::Node& item : node.items())
      if (dm_needs_markers(item)) return true;
  } else if (node.is_object()) {
    for (const value::Field& field : node.fields())
      if (dm_needs_markers(field.value)) return true;
  }
  return false;
}

value::Document dm_marked(value::Document document) {
  const value::Node& root = document.root();
  // Most documents spell every number as its value does: the tree serves as it is.
  if (!dm_needs_markers(root)) return document;
  value::TreeBuilder builder;
  // The root is still read after its document has been moved into the builder, so the document
  // goes to keep before the walk starts and its nodes must stay where they are.
  builder.keep(std::move(document));
  dm_mark_numbers(builder, root);
  return builder.finish();
}

// The parser's message can open with the side and the format, which the reason already names, so
// that prefix is cut. With the display name YAML, "Ours YAML: bad indent" becomes "ours is not
// valid YAML (bad indent)".
std::string dm_not_valid(const errors::AppError& error, data::DataFormat format, dm_Side side) {
  const std::string_view display = format.display_name();
  std::string why = dm_detail(error);
  const std::string prefix = fmt::format("{} {}: ", side.reading, display);
  if (why.starts_with(prefix)) why.erase(0, prefix.size());
  return fmt::format(NOT_VALID, side.message, display, why);
}

// A text whose data leaves something out is refused, because a merge of the trees could not see
// that part and would drop it without a conflict. Spellings noted by the reader become markers
// first; dm_marked then covers the large integers.
std::expected<value::Document, std::string> dm_read_other(data::DataFormat format, std::string_view text, dm_Side side) {
  auto read = read_format(format, text, side.reading);
  if (!read) return std::unexpected(dm_not_valid(read.error(), format, side));
  if (read->leaves_out) return std::unexpected(fmt::format(LEFT_OUT, side.message));
  return dm_marked(value::with_markers(std::move(read->document), read->spellings));
}

// JSON has a parser of its own that accepts lenient input and lists repeated keys. Any repeated
// key refuses the text, for the same reason as in dm_read_other.
std::expected<value::Document, std::string> dm_read(data::DataFormat format, std::string_view text, dm_Side side) {
  const std::string_view display = format.display_name();
  if (format != data::DataFormat::Json) return dm_read_other(format, text, side);
  auto parsed = json::parse_noting_leniency(text, side.reading);
  if (!parsed) {
    std::string why = dm_detail(parsed.error());
    const std::string prefix = fmt::format("{} {}: ", side.reading, display);
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    return std::unexpected(fmt::format(NOT_VALID, side.message, display, why));
  }
  if (!parsed->duplicates.empty()) return std::unexpected(fmt::format(LEFT_OUT, side.message));
  return dm_marked(std::move(parsed->document));
}

// A written text read back as a marked tree; none when it does not read.
std::optional<value::Document> dm_read_back(data::DataFormat format, std::string_view text) {
  if (format != data::DataFormat::Json) {
    auto read = read_format(format, dm_without_mark(text), "Merged");
    if (!read) return std::nullopt;
    return dm_marked(value::with_markers(std::move(read->document), read->spellings));
  }
  auto parsed = json::parse_noting_leniency(text, "Merged");
  if (!parsed) return std::nullopt;
  return dm_marked(std::move(parsed->document));
}

// Both comparisons have to hold before a text counts as the expected data.
bool dm_matches(const value::Document& read, const value::Node& expected) {
  return equal(read.root(), expected) && value::values_equal(read.root(), expected, true);
}

bool dm_reads_as(data::DataFormat format, std::string_view text, const value::Node& expected) {
  const auto read = dm_read_back(format, text);
  return read && dm_matches(*read, expected);
}

// The line merge of the texts, and its text read back when it is clean.
struct dm_Lines {
  domain::ThreeWayMergeResult result;
  std::optional<value::Document> read_back;
};

// The three trees read, the three views of their merge and its conflicts.
struct dm_Trees {
  value::Document base, ours, theirs;
  value::Document ours_view, theirs_view, base_view;
  std::vector<std::string> conflicts;
};

// Holds a reference, so it must be used before the prepared sources are reset.
struct dm_Writer {
  const structured_write::PreparedSources& sources;

  // A failure to write comes back as a finished reason, which merge_documents returns as it is.
  std::expected<std::string, std::string> render(const value::Node& v) const {
    auto written = structured_write::serialize_with_sources(sources, v);
    if (!written) return std::unexpected(fmt::format(NOT_WRITTEN, dm_detail(written.error())));
    return std::move(*written);
  }
};

// Builds a text with a single conflict that spans everything between the lines all three texts
// share at the start and at the end. For base a b c, ours a x c and theirs a y c, one line each,
// lead and trail are 1 and the conflict holds x, b and y. The shared lines are the same in all
// three, so a side's section between them makes up that side's whole text, which gives the data
// the best chance to read back.
std::optional<domain::ThreeWayMergeResult> dm_one_conflict(std::string_view base, std::string_view ours,
                                                        std::string_view theirs,
                                                        const std::optional<merge::ConflictLabels>& labels) {
  // One CRLF anywhere in ours is enough to give the markers CRLF endings.
  const auto ending = ours.find("\r\n") != std::string_view::npos ? merge::MarkerLineEnding::CrLf
                                                                  : merge::MarkerLineEnding::Lf;
  auto split = [](std::string_view text) {
    std::vector<std::string_view> out;
    // Each line keeps its line feed, and a last line without one is kept too, so joining the
    // pieces gives the text back byte for byte.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t feed = text.find('\n', at);
      feed = feed == std::string_view::npos ? text.size() : feed + 1;
      out.push_back(text.substr(at, feed - at));
      at = feed;
    }
    return out;
  };
  const auto b = split(base), o = split(ours), t = split(theirs);
  std::size_t lead = 0;
  while (lead < b.size() && lead < o.size() && lead < t.size() && b[lead] == o[lead] && o[lead] == t[lead]) ++lead;
  std::size_t trail = 0;
  // The trail is bounded by what the lead left over, so no line is counted twice. With ours a and
  // the others a a, the lead is 1 and nothing of ours is left, so the trail stays 0.
  while (trail < b.size() - lead && trail < o.size() - lead && trail < t.size() - lead &&
         b[b.size() - 1 - trail] == o[o.size() - 1 - trail] && o[o.size() - 1 - trail] == t[t.size() - 1 - trail])
    ++trail;
  auto join = [](const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += lines[i];
    return out;
  };
  std::string text = join(o, 0, lead);
  text += merge::conflict_marker(1, labels, join(o, lead, o.size() - trail), join(b, lead, b.size() - trail),
                                 join(t, lead, t.size() - trail), ending);
  text += join(o, o.size() - trail, o.size());
  auto resolved = conflict_markers::resolve(text);
  if (!resolved) return std::nullopt;
  return std::move(resolved->result);
}

// Resolves the marked text to each side in turn and checks that side against its view, so that a
// reader who takes one side throughout gets that side's data. The base is checked when the markers
// carry one.
bool dm_markers_read_back(data::DataFormat format, const domain::ThreeWayMergeResult& result, const value::Node& ours_view,
                       const value::Node& theirs_view, const value::Node& base_view) {
  auto resolved = conflict_markers::resolve(result.merged);
  if (!resolved) return false;
  if (!dm_reads_as(format, resolved->ours, ours_view) || !dm_reads_as(format, resolved->theirs, theirs_view)) return false;
  return !resolved->base || dm_reads_as(format, *resolved->base, base_view);
}

// Expects a trimmed line and looks at its start alone: a comment behind a value is not seen, nor
// are the later lines of a block comment unless they start like one.
bool dm_comment_line(data::DataFormat format, std::string_view line) {
  switch (format.kind()) {
    case data::DataFormat::Json: return line.size() >= 2 && (line.starts_with("//") || line.starts_with("/*"));
    case data::DataFormat::Yaml:
    case data::DataFormat::Toml: return line.starts_with('#');
    case data::DataFormat::Ini: return line.starts_with(';') || line.starts_with('#');
    case data::DataFormat::Plist: break;
  }
  return false;
}

// The set holds views into the text, which must outlive it. Equal lines count once, and since they
// are trimmed, a comment that was only indented anew is still the same comment.
std::unordered_set<std::string_view> dm_comment_lines(data::DataFormat format, std::string_view text) {
  std::unordered_set<std::string_view> out;
  // A JSON comment line starts with one of these: a text without them has none to split for.
  if (format == data::DataFormat::Json && text.find("//") == std::string_view::npos &&
      text.find("/*") == std::string_view::npos)
    return out;
  for (std::string_view line : merge::lines(text)) {
    line = encodings::trim_unicode_white_space(line);
    if (dm_comment_line(format, line)) out.insert(line);
  }
  return out;
}

std::string dm_changes(std::uint64_t count) { return count == 1 ? "1 change" : fmt::format("{} changes", count); }

domain::DataMergeReport dm_fallback_report(data::DataFormat format, std::string_view reason) {
  domain::DataMergeReport report;
  report.format = dm_report_name(format);
  report.method = domain::DataMergeMethod::Fallback;
  report.summary = fmt::format(FALLBACK_SUMMARY, reason);
  return report;
}

}  // namespace

// Counts the distinct comment lines of ours and theirs that the merged text lacks. A line both
// sides share is counted once, because the lost lines form a set.
std::uint64_t lost_comments(data::DataFormat format, std::string_view base, std::string_view ours,
                            std::string_view theirs, std::string_view merged) {
  const auto in_base = dm_comment_lines(format, base);
  const auto in_ours = dm_comment_lines(format, ours);
  const auto in_theirs = dm_comment_lines(format, theirs);
  const auto in_merged = dm_comment_lines(format, merged);
  std::unordered_set<std::string_view> lost;
  for (const auto* side : {&in_ours, &in_theirs}) {
    for (std::string_view line : *side) {
      if (in_merged.contains(line)) continue;
      // A base comment that one side removed was deleted on purpose and is not lost. If the base
      // and theirs have "# a" and ours does not, its absence is fine; if all three have it, or one
      // side added it, its absence counts.
      if (in_base.contains(line) && !(in_ours.contains(line) && in_theirs.contains(line))) continue;
      lost.insert(line);
    }
  }
  return lost.size();
}

// Names up to five conflict paths and ends in an ellipsis when there are more. For 1 and 2 changes
// and one conflict at $.a it gives "Merged by data: 1 change from ours and 2 changes from theirs;
// 1 conflicting value at $.a".
std::string merge_summary(std::uint64_t ours_changes, std::uint64_t theirs_changes,
                          std::span<const std::string> conflict_paths) {
  std::string summary = fmt::format(DATA_SUMMARY, dm_changes(ours_changes), dm_changes(theirs_changes));
  if (conflict_paths.empty()) return summary;
  std::string paths;
  for (std::size_t i = 0; i < conflict_paths.size() && i < SUMMARY_PATHS; ++i) {
    if (i > 0) paths += ", ";
    paths += conflict_paths[i];
  }
  if (conflict_paths.size() > SUMMARY_PATHS) paths += ", \u2026";
  const std::string count = conflict_paths.size() == 1 ? "1 conflicting value"
                                                       : fmt::format("{} conflicting values", conflict_paths.size());
  summary += fmt::format(CONFLICT_SUMMARY, count, paths);
  return summary;
}

// Decides from the path first, and from the content when the path says no more than text. None
// means that the file has no data format to merge by; Plist is not among the answers.
std::optional<data::DataFormat> merge_format(std::string_view path, std::string_view content) {
  auto from_kind = [&](domain::SourceFormat kind, std::string_view text) -> std::optional<data::DataFormat> {
    if (kind == domain::SourceFormat::Json) return data::DataFormat::Json;
    if (kind == domain::SourceFormat::Yaml) return data::DataFormat::Yaml;
    if (kind == domain::SourceFormat::Ini) return data::DataFormat::Ini;
    if (kind == domain::SourceFormat::Toml) return data::DataFormat::Toml;
    // An API schema is merged as the JSON or YAML it is written in; other schema forms have no
    // data format here.
    if (kind == domain::SourceFormat::Api) {
      const api::SchemaFormat form = api::schema_format(text);
      if (form == api::SchemaFormat::Json) return data::DataFormat::Json;
      if (form == api::SchemaFormat::Yaml) return data::DataFormat::Yaml;
    }
    return std::nullopt;
  };
  const std::filesystem::path file(path);
  const auto [kind, language] = detection::detect_path_and_language(file, content);
  if (kind != domain::SourceFormat::Text) return from_kind(kind, content);
  const std::string name = file.filename().string();
  // A name with an extension that detection took for text stays text, whatever its content looks
  // like. The search starts at the second character, so the dot that opens a hidden file's name
  // does not count: "notes.txt" stops here, ".settings" goes on to its content.
  if (name != ".." && name.size() > 1 && name.find('.', 1) != std::string::npos) return std::nullopt;
  if (detection::detect_language(file)) return std::nullopt;
  // Leading marks and outer white space are dropped so that content detection starts at the first
  // real character; a text with nothing else has no format.
  std::string_view trimmed = content;
  while (trimmed.starts_with("\xEF\xBB\xBF")) trimmed.remove_prefix(3);
  trimmed = encodings::trim_unicode_white_space(trimmed);
  if (trimmed.empty()) return std::nullopt;
  return from_kind(detection::detect_content_with_language(trimmed, detection::detect_language_from_content(trimmed)),
                   trimmed);
}

// For a merge by lines that was asked for; dm_fallback_report is for one that had to replace a
// merge by data.
domain::DataMergeReport line_merge_report(data::DataFormat format) {
  domain::DataMergeReport report;
  report.format = dm_report_name(format);
  report.method = domain::DataMergeMethod::Lines;
  report.summary = std::string(MERGED_BY_LINES);
  return report;
}

// Returns the merged result, or the reason why the data could not be merged. It makes no fallback
// itself: each early return of a string leaves the line merge to the caller.
std::variant<domain::ThreeWayMergeResult, std::string> merge_documents(
    std::string_view base_text, std::string_view ours_text, std::string_view theirs_text, data::DataFormat format,
    const std::optional<merge::ConflictLabels>& labels) {
  if (auto nonce = value::process_nonce(); !nonce) return fmt::format(NO_NONCE, nonce.error());
  if (format == data::DataFormat::Plist) {
    // Formats without a writer here would read but could not be written back.
    const value::Document null_tree = build_view(std::nullopt);
    // Called for its error, which becomes the reason; nothing written here is used.
    auto written = structured_write::serialize_document(format, null_tree.root(), std::nullopt,
                                                        std::nullopt);
    return fmt::format(NOT_WRITTEN, written ? std::string("no writer") : dm_detail(written.error()));
  }
  // The mark is taken off for reading, merging and comparing, and put back at the end if ours had
  // it. A mark on the base or theirs alone does not reach the result.
  const bool ours_mark = ours_text.starts_with(BYTE_ORDER_MARK);
  const std::string_view base = dm_without_mark(base_text);
  const std::string_view ours = dm_without_mark(ours_text);
  const std::string_view theirs = dm_without_mark(theirs_text);
  // For large texts the trees and the line merge of the texts (which a merge without conflicts
  // may take as it is) are made side by side. The three texts are read one after another: reading them at once
  // faults in fresh pages side by side, which costs more than it gains on the hosts this runs on.
  auto read_and_merge = [&]() -> std::expected<dm_Trees, std::string> {
    dm_Trees trees;
    // The sides are read in a fixed order and the first failure returns, so with several bad texts
    // the reason names the base before ours and ours before theirs.
    auto base_tree = dm_read(format, base, {"Base", "the base"});
    if (!base_tree) return std::unexpected(base_tree.error());
    auto ours_tree = dm_read(format, ours, {"Ours", "ours"});
    if (!ours_tree) return std::unexpected(ours_tree.error());
    auto theirs_tree = dm_read(format, theirs, {"Theirs", "theirs"});
    if (!theirs_tree) return std::unexpected(theirs_tree.error());
    trees.base = std::move(*base_tree);
    trees.ours = std::move(*ours_tree);
    trees.theirs = std::move(*theirs_tree);
    Merger merger;
    // The merged views' made containers are copied into the view documents and then freed, before
    // the texts are written.
    const Merged merged = merger.merge("$", &trees.base.root(), &trees.ours.root(), &trees.theirs.root());
    trees.ours_view = build_view(merged.ours);
    trees.theirs_view = build_view(merged.theirs);
    trees.base_view = build_view(merged.base);
    // The merger gathers conflicts while it merges, so they are taken after merge has returned.
    trees.conflicts = std::move(merger.conflicts);
    return trees;
  };
  auto line_merge = [&] { return merge::merge_marked(base, ours, theirs, labels, true); };
  // A placeholder: both branches below assign it before it is tested.
  std::expected<dm_Trees, std::string> made = std::unexpected(std::string());
  std::optional<dm_Lines> early_lines;
  // Small texts merge faster than a worker starts: they are merged by lines only when needed.
  if (base.size() + ours.size() + theirs.size() >= SIDE_BY_SIDE_BYTES) {
    // The worker also reads a clean line merge back, which the ours view is then compared with.
    auto lines_read_back = [&] {
      // Runs beside read_and_merge, so it may share with it nothing but the texts, the format and
      // the labels, which neither of them changes.
      dm_Lines lines{line_merge(), std::nullopt};
      if (lines.result.clean) lines.read_back = dm_read_back(format, lines.result.merged);
      return lines;
    };
    auto both = structured::side_by_side(read_and_merge, lines_read_back);
    if (!both) return dm_detail(both.error());
    made = std::move(both->first);
    early_lines.emplace(std::move(both->second));
  } else {
    made = read_and_merge();
  }
  if (!made) return made.error();
  dm_Trees& trees = *made;
  const value::Document& ours_view = trees.ours_view;
  const value::Document& theirs_view = trees.theirs_view;
  const value::Document& base_view = trees.base_view;

  // Ours and theirs are outlined once for every text written into ours, and only when one is
  // written: the outlines and a line merge's buffers are each as large as the texts, so they are
  // never alive together, and the outlines go before the written texts are read back.
  std::optional<structured_write::PreparedSources> sources;
  auto writer = [&] {
    // Outlined at first use and then shared by later calls; after a reset, another call would
    // outline both texts again.
    if (!sources) sources.emplace(format, ours, theirs);
    return dm_Writer{*sources};
  };
  const std::string not_read_back = fmt::format(NOT_READ_BACK, format.display_name());
  // Ours' own data written into ours, which layout keeping lines up with ours. The JSON, TOML and
  // INI writers give ours itself back for its own data (their fuzz targets hold them to that), so
  // only the YAML writer, which renders in its emitter's style, writes it.
  std::string baseline_text;
  std::string_view baseline = ours;
  if (format == data::DataFormat::Yaml) {
    auto rendered = writer().render(trees.ours.root());
    if (!rendered) return rendered.error();
    baseline_text = std::move(*rendered);
    baseline = baseline_text;
  }
  // A rendered text in ours' layout when that reads back as its view, else the rendered text
  // when that does; none when neither does.
  auto laid_out = [&](std::string rendered, const value::Node& view) -> std::optional<std::string> {
    if (baseline != ours) {
      auto kept = layout::keep_layout(format, ours, baseline, rendered);
      if (kept && dm_reads_as(format, *kept, view)) return kept;
    }
    if (dm_reads_as(format, rendered, view)) return rendered;
    return std::nullopt;
  };

  domain::ThreeWayMergeResult result;
  // Without conflicts the ours view is the merged data, so it is the one view that is written or
  // compared here.
  if (trees.conflicts.empty()) {
    if (!early_lines) {
      early_lines.emplace(dm_Lines{line_merge(), std::nullopt});
      if (early_lines->result.clean) early_lines->read_back = dm_read_back(format, early_lines->result.merged);
    }
    // A clean line merge can still give other data than the trees do, so it is taken only when it
    // reads back as the ours view. It is preferred because it carries over both sides' own text,
    // comments included.
    const bool lines_read_back = early_lines->read_back && dm_matches(*early_lines->read_back, ours_view.root());
    early_lines->read_back.reset();
    if (early_lines->result.clean && lines_read_back) {
      result = std::move(early_lines->result);
      early_lines.reset();
    } else {
      // Destroyed, not assigned over: an emptied string keeps its buffer.
      early_lines.reset();
      auto rendered = writer().render(ours_view.root());
      sources.reset();
      if (!rendered) return rendered.error();
      auto merged = laid_out(std::move(*rendered), ours_view.root());
      if (!merged) return not_read_back;
      result.merged = std::move(*merged);
      // The written text comes from no line merge that could fill these in, so they are set by
      // hand.
      result.conflicts = 0;
      result.clean = true;
    }
  } else {
    early_lines.reset();
    // The order is ours, theirs, base, and texts below has the same one. merge_marked and
    // dm_one_conflict take the base first, hence the indices 2, 0, 1 in those calls.
    const value::Node* views[3] = {&ours_view.root(), &theirs_view.root(), &base_view.root()};
    std::string texts[3];
    for (int v = 0; v < 3; ++v) {
      auto rendered = writer().render(*views[v]);
      if (!rendered) return rendered.error();
      texts[v] = std::move(*rendered);
    }
    sources.reset();
    // The three in ours' layout only when all three keep it and read back.
    bool kept = baseline != ours;
    if (kept) {
      std::string laid[3];
      for (int v = 0; v < 3 && kept; ++v) {
        auto one = layout::keep_layout(format, ours, baseline, texts[v]);
        kept = one && dm_reads_as(format, *one, *views[v]);
        if (kept) laid[v] = std::move(*one);
      }
      if (kept)
        for (int v = 0; v < 3; ++v) texts[v] = std::move(laid[v]);
    }
    if (!kept)
      for (int v = 0; v < 3; ++v)
        if (!dm_reads_as(format, texts[v], *views[v])) return not_read_back;
    // The base's section of a conflict shows the base's own comments.
    if (std::string commented = layout::with_own_comments(format, texts[2], texts[0], base);
        commented != texts[2] && dm_reads_as(format, commented, *views[2]))
      texts[2] = std::move(commented);
    domain::ThreeWayMergeResult by_lines = merge::merge_marked(texts[2], texts[0], texts[1], labels, false);
    // The trees found conflicts, so a clean merge of their texts would hide them; the reason is
    // returned instead.
    if (by_lines.clean) return not_read_back;
    if (dm_markers_read_back(format, by_lines, *views[0], *views[1], *views[2])) {
      result = std::move(by_lines);
    } else {
      // Several small conflicts can cut a structure so that a side no longer reads as its view.
      // One conflict around all the differing lines is tried next, under the same check, and if
      // that fails too the data merge is given up.
      auto single = dm_one_conflict(texts[2], texts[0], texts[1], labels);
      if (!single || !dm_markers_read_back(format, *single, *views[0], *views[1], *views[2])) return not_read_back;
      result = std::move(*single);
    }
  }

  // Counted while the merged text has no byte order mark, like the three inputs it is compared
  // with.
  const std::uint64_t lost = lost_comments(format, base, ours, theirs, result.merged);
  domain::DataMergeReport report;
  report.format = dm_report_name(format);
  report.method = domain::DataMergeMethod::Data;
  // Changes are counted between the trees, so reformatting or comments do not add to them.
  report.ours_changes = count_changes(&trees.base.root(), &trees.ours.root());
  report.theirs_changes = count_changes(&trees.base.root(), &trees.theirs.root());
  // Moved out here, so the conflicts must not be read from trees after this; the summary takes
  // them from the report.
  report.conflict_paths = std::move(trees.conflicts);
  report.summary = merge_summary(report.ours_changes, report.theirs_changes, report.conflict_paths);
  if (lost == 1) report.notes.emplace_back(ONE_COMMENT_LOST);
  else if (lost > 1) report.notes.push_back(fmt::format(COMMENTS_LOST, lost));
  // The test keeps a text that already starts with a mark from getting a second one.
  if (ours_mark && !result.merged.starts_with(BYTE_ORDER_MARK)) result.merged.insert(0, BYTE_ORDER_MARK);
  result.data_merge = std::move(report);
  return result;
}

// Gives a merged result or a fallback report. The report has the reason but no merged text, so
// whoever gets it has to merge by lines.
std::variant<domain::ThreeWayMergeResult, domain::DataMergeReport> merge_by_data(
    std::string_view base, std::string_view ours, std::string_view theirs, data::DataFormat format,
    const std::optional<merge::ConflictLabels>& labels) {
  auto ran = structured::run_on_worker([&] {
    try {
      return merge_documents(base, ours, theirs, format, labels);
    } catch (const std::bad_alloc&) {
      return std::variant<domain::ThreeWayMergeResult, std::string>(std::string("there was not enough memory"));
    }
  });
  if (!ran) return dm_fallback_report(format, dm_detail(ran.error()));
  if (auto* reason = std::get_if<std::string>(&*ran)) return dm_fallback_report(format, *reason);
  return std::move(std::get<domain::ThreeWayMergeResult>(*ran));
}

// A known format is merged by data unless line_merge asks otherwise. If that fails, the texts are
// merged by lines and the result carries the fallback report; a line merge by request carries a
// plain one, and without a format no report is attached.
domain::ThreeWayMergeResult merge_file(std::string_view base, std::string_view ours, std::string_view theirs,
                                       std::optional<data::DataFormat> format, bool line_merge,
                                       const std::optional<merge::ConflictLabels>& labels) {
  if (format && !line_merge) {
    auto by_data = merge_by_data(base, ours, theirs, *format, labels);
    if (auto* result = std::get_if<domain::ThreeWayMergeResult>(&by_data)) return std::move(*result);
    domain::ThreeWayMergeResult result = merge::merge_marked(base, ours, theirs, labels, true);
    result.data_merge = std::move(std::get<domain::DataMergeReport>(by_data));
    return result;
  }
  domain::ThreeWayMergeResult result = merge::merge_marked(base, ours, theirs, labels, true);
  if (format) result.data_merge = line_merge_report(*format);
  return result;
}

}  // namespace quorvel::comparison::data_merge
