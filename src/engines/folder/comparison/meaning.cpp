/*
 * Decides whether two files that may differ in their bytes are still equal in a looser sense: in
 * their structured content, under the text rules of the options, or but for their line endings.
 * For structured content the extension picks an engine and the total of its summary gives the
 * answer. JSON is streamed from both files, while the other formats are read whole and checked as
 * UTF-8 first. The text checks decode both files instead, so they also take other encodings. A
 * file that cannot be read or parsed never counts as equal here.
 */
#include "engines/folder/comparison/meaning.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <expected>
#include <span>

#include "formats/csv/csv_compare_options.hpp"
#include "engines/csv/result_pages.hpp"
#include "formats/data/data_format.hpp"
#include "formats/data/data_input.hpp"
#include "engines/data/comparison.hpp"
#include "engines/env/comparison.hpp"
#include "engines/folder/comparison/content_reading.hpp"
#include "engines/json/comparison.hpp"
#include "engines/text/line_comparison.hpp"
#include "engines/xml/comparison.hpp"
#include "engines/yaml/comparison.hpp"
#include "detection/recognition/language.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/source_format.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::comparison::folder {

namespace {

using domain::SourceFormat;

// The extensions whose files a folder compares by meaning, and the format each is read as.
constexpr std::array<std::pair<std::string_view, SourceFormat>, 8> meaning_formats{{
    {"json", SourceFormat::Json},
    {"yaml", SourceFormat::Yaml},
    {"yml", SourceFormat::Yaml},
    {"toml", SourceFormat::Toml},
    {"ini", SourceFormat::Ini},
    {"xml", SourceFormat::Xml},
    {"csv", SourceFormat::Csv},
    {"env", SourceFormat::Env},
}};

// The extension arrives in lower case, so the table needs just one spelling of each.
std::optional<SourceFormat> meaning_format(std::string_view path) {
  const std::string extension = semantic_extension(path);
  const auto* found = std::ranges::find(meaning_formats, std::string_view(extension), &std::pair<std::string_view, SourceFormat>::first);
  if (found == meaning_formats.end()) return std::nullopt;
  return found->second;
}

// An empty text is blank too.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

struct Decoded {
  std::string text;
  std::string encoding;
};

// Decoding can fail, or succeed without finding a text; both give none here, as does a file that
// cannot be read.
std::optional<Decoded> decoded(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto text = sources::decode_text_bytes(*bytes);
  if (!text || !*text) return std::nullopt;
  return Decoded{std::move((*text)->first), std::move((*text)->second)};
}

// A file handed to the JSON reader in pieces, each piece checked as UTF-8 as it comes in, so
// that the file is never held whole.
class Utf8File {
 public:
  explicit Utf8File(OpenFile file) : file_(std::move(file)) {}

  // Fills the buffer until it is full or the file ends; a byte that is not UTF-8 ends the reading.
  std::expected<std::size_t, errors::IoError> read(std::span<char> buffer) {
    const auto got = fill(&::read, file_.fd(), buffer);
    if (!got) return std::unexpected(errors::IoError::from_errno(got.error()));
    const std::size_t filled = *got;
    // A buffer that is filled to the last byte says nothing about the end. A file of exactly that
    // size needs one more read, which gets 0 bytes, before it counts as ended.
    ended_ = filled < buffer.size();
    // The check lives as long as the file because a character of several bytes can be split
    // between two pieces.
    if (!check_.add(std::string_view(buffer.data(), filled)))
      return std::unexpected(errors::IoError::of_class(errors::IoClass::Other, "not UTF-8"));
    return filled;
  }

  // Whether every byte up to the end of the file is UTF-8, reading what the reader left.
  bool all_utf8() {
    // These bytes are only checked and then overwritten; the JSON reader has no more use for them.
    std::array<char, 4096> rest;
    while (!ended_)
      if (!read(rest)) return false;
    return check_.finish();
  }

 private:
  OpenFile file_;
  encodings::Utf8Check check_;
  bool ended_ = false;
};

std::optional<Utf8File> opened(const std::string& path) {
  auto file = open_few_at_once(path);
  if (!file) return std::nullopt;
  return Utf8File(std::move(*file));
}

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

using Summary = std::optional<domain::ComparisonSummary>;

// Both files stay open side by side, and the reader pulls pieces from each through its own
// callback. The callbacks refer to the locals `left` and `right`, which therefore have to outlive
// the call.
Summary json_summary(const std::string& left_path, const std::string& right_path, const FolderCompareOptions& options) {
  // A file that is not UTF-8 throughout, even in a comment or past the document, is judged by its bytes.
  auto left = opened(left_path);
  if (!left) return std::nullopt;
  auto right = opened(right_path);
  if (!right) return std::nullopt;
  domain::StructuredCompareOptions structured;
  // The ignored paths reach JSON alone; the other formats are compared without them.
  structured.ignore_paths = options.semantic_ignore_paths;
  const auto result = json::compare_read_with_options([&](std::span<char> buffer) { return left->read(buffer); },
                                                      [&](std::span<char> buffer) { return right->read(buffer); }, structured);
  if (!result || !left->all_utf8() || !right->all_utf8()) return std::nullopt;
  return result->summary;
}

std::optional<std::string> utf8_text(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !encodings::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

// Turns a failed comparison into none, so that a parse error ends up as DoesNotApply and not as a
// difference.
template <typename Result>
Summary summary_of(const std::expected<Result, errors::AppError>& result) {
  if (!result) return std::nullopt;
  return result->summary;
}

// The summary of the engine that reads files of this format, with the options a folder gives it
// (none beyond the defaults); none when it cannot read either side.
Summary engine_summary(SourceFormat format, std::string_view left, std::string_view right) {
  switch (format) {
    case SourceFormat::Yaml: return summary_of(yaml::compare_with_options(left, right, {}));
    case SourceFormat::Toml:
    // Both formats go through the same engine, and the pair tells it to read the two sides alike.
    case SourceFormat::Ini: {
      const data::DataFormat data_format = format == SourceFormat::Toml ? data::DataFormat::Toml : data::DataFormat::Ini;
      return summary_of(data::compare_inputs(data::DataInput::text(left), data::DataInput::text(right),
                                             data::FormatPair{data_format, data_format}, {}));
    }
    // Only the counts are read, so the value forms are not turned into texts.
    case SourceFormat::Xml: return summary_of(xml::compare_documents(left, right));
    case SourceFormat::Csv: return summary_of(csv::compare_window(left, right, csv::CsvCompareOptions{}, true));
    // This engine hands back its result directly, with no error to unwrap.
    case SourceFormat::Env: return env::compare(left, right).summary;
    // JSON ends up here as well, but semantic_files_equal sends it to json_summary before it gets
    // this far.
    default: return std::nullopt;
  }
}

// The left text is checked before the right file is read, so a left side that cannot be used saves
// the second read.
Summary whole_text_summary(SourceFormat format, const std::string& left_path, const std::string& right_path) {
  const auto left = utf8_text(left_path);
  if (!left) return std::nullopt;
  const auto right = utf8_text(right_path);
  if (!right) return std::nullopt;
  return engine_summary(format, *left, *right);
}

}  // namespace

// None means that no rule is in force, and text_files_match_by_rules then answers without opening
// either file. An option that should loosen the text comparison must be in the test below as well
// as in the copying, or it has no effect when set alone.
std::optional<domain::TextCompareOptions> text_rules(const FolderCompareOptions& options) {
  // A list of nothing but disabled rules counts as no rule. Once something else is in force, the
  // list is passed on with its disabled rules still in it.
  const bool any_rule = std::any_of(options.text_ignore_rules.begin(), options.text_ignore_rules.end(),
                                    [](const domain::TextIgnoreRule& rule) { return rule.enabled; });
  // A tolerance of spaces only is treated as not given.
  const bool tolerance = options.text_number_tolerance && !blank(*options.text_number_tolerance);
  if (!options.text_ignore_whitespace && !options.text_trim_whitespace && !options.text_ignore_blank_lines &&
      !options.text_ignore_case && !options.text_ignore_line_endings && !options.text_ignore_comments &&
      !options.text_ignore_all_whitespace && !any_rule && !tolerance)
    return std::nullopt;
  domain::TextCompareOptions text;
  text.ignore_whitespace = options.text_ignore_whitespace;
  text.trim_whitespace = options.text_trim_whitespace;
  text.ignore_blank_lines = options.text_ignore_blank_lines;
  text.ignore_case = options.text_ignore_case;
  text.normalize_line_endings = options.text_ignore_line_endings;
  text.ignore_comments = options.text_ignore_comments;
  text.ignore_all_whitespace = options.text_ignore_all_whitespace;
  text.ignore_rules = options.text_ignore_rules;
  if (tolerance) text.number_tolerance = options.text_number_tolerance;
  return text;
}

// Gives the part after the last dot of the last name in the path, in lower case: "a/B.JSON" and
// "b.json/" give "json", and "x.tar.gz" gives "gz".
std::string semantic_extension(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // A dot at the start belongs to the name, so ".env" has no extension while "prod.env" has "env".
  // A name that ends in a dot gives an empty one further down.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || !encodings::is_valid_utf8(extension)) return {};
  std::string lower(extension);
  // Only ASCII letters change, whatever the locale; the bytes of longer UTF-8 characters stay as
  // they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool compared_by_meaning(std::string_view path) { return meaning_format(path).has_value(); }

// The format comes from the relative path, so both sides are read as the same one. DoesNotApply is
// kept apart from NotEqual because it says nothing about the contents and leaves the caller to
// judge in another way.
MeaningAnswer semantic_files_equal(std::string_view relative_path, const std::string& left_path,
                                   const std::string& right_path, const FolderCompareOptions& options) {
  const auto format = meaning_format(relative_path);
  if (!format) return MeaningAnswer::DoesNotApply;
  const auto summary = *format == SourceFormat::Json ? json_summary(left_path, right_path, options)
                                                     : whole_text_summary(*format, left_path, right_path);
  if (!summary) return MeaningAnswer::DoesNotApply;
  return domain::counted_total(*summary, options.warnings_as_differences) == 0 ? MeaningAnswer::Equal : MeaningAnswer::NotEqual;
}

// False means only that no match was shown: it is also the answer when no rule is in force, when a
// side has no readable text or when the comparison fails.
bool text_files_match_by_rules(const std::string& left_path, const std::string& right_path,
                               const FolderCompareOptions& options) {
  const auto text_options = text_rules(options);
  if (!text_options) return false;
  const auto left = decoded(left_path);
  if (!left) return false;
  const auto right = decoded(right_path);
  if (!right) return false;
  // The language is taken from the left side and used for both texts.
  const auto language = detection::detect_path_and_language(left_path, left->text).second;
  const auto result = text::compare_without_analysis(left->text, right->text, *text_options, language);
  // Warnings are part of this total, so a warning alone is enough to prevent a match.
  return result && domain::counted_total(result->summary) == 0;
}

bool differ_only_in_line_endings(const std::string& left_path, const std::string& right_path) {
  const auto left = decoded(left_path);
  if (!left) return false;
  const auto right = decoded(right_path);
  if (!right) return false;
  // With different encodings more than the line endings differs in the bytes, unless both texts
  // are plain ASCII.
  if (left->encoding != right->encoding && (!ascii(left->text) || !ascii(right->text))) return false;
  // Equal texts have no differing line endings, so whatever sets the files apart lies elsewhere.
  if (left->text == right->text) return false;
  // For example "a\r\n" and "a\n" both become "a\n" and match, while "a\r\n" and "b\n" do not.
  return encodings::with_line_feeds(left->text) == encodings::with_line_feeds(right->text);
}

}  // namespace quorvel::comparison::folder
