/*
 * Reads the formatting of a Word or OpenDocument text and returns it only when its lines match the
 * text already compared. Control starts in read: the label picks the format, the ZIP is opened and
 * its entries counted, read_parts decompresses the needed parts, walked turns them into lines, and
 * lines_agree decides whether the result is kept. One byte allowance spans the run: read_so_far
 * grows with each decompressed part, and what remains of PACKAGE_TEXT_LIMIT becomes the TextBudget
 * for styles and trackers. Failures travel as AppError, while an empty optional means there is no
 * formatting to show.
 */
#include "formats/office/formatting/reader.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/zip/archive.hpp"
#include "formats/office/formatting/opendocument.hpp"
#include "formats/office/formatting/word_styles.hpp"
#include "formats/office/formatting/word_tracker.hpp"
#include "formats/office/office_package.hpp"
#include "base/document/formats.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::string_view reader_not_zip = "Office document is not a valid ZIP: {}";
constexpr std::string_view reader_too_many_entries = "Office document contains too many entries";
constexpr std::string_view reader_entry_unreadable = "Office document entry could not be read: {}";
constexpr std::string_view reader_expands = "Office document expands beyond the safe text extraction limit";
// A part's buffer starts at its declared size, but never larger than this.
constexpr std::uint64_t first_buffer_limit = 1'048'576;
// Prefixes, not full names: role_of also asks for the ending ".xml", so "word/header" covers
// word/header1.xml and word/header2.xml alike.
constexpr std::array<std::string_view, 5> word_content_prefixes{"word/document.xml", "word/header", "word/footer",
                                                                "word/footnotes.xml", "word/endnotes.xml"};
constexpr std::array<std::string_view, 2> opendocument_content_parts{"content.xml", "styles.xml"};
// Passed to read_part_lines for the OpenDocument styles.xml alone, where text outside these
// elements belongs to style definitions and not to the page.
constexpr std::array<std::string_view, 6> page_furniture{"header",      "header-left", "header-first",
                                                         "footer",      "footer-left", "footer-first"};
// Compared with text that is already lower-cased, so a new prefix must be written in lower case or
// it can never match.
constexpr std::array<std::string_view, 4> trailing_line_prefixes{"[comment] ", "[link] ", "[image] ", "[alt text] "};
constexpr std::string_view word_main = "word/document.xml";
constexpr std::string_view word_relationships = "word/_rels/document.xml.rels";
// The fixed key for the theme, whatever its file name under word/theme/ is.
constexpr std::string_view word_theme_key = "word/theme";

errors::AppError reader_failure(std::string message) { return errors::AppError::native(std::move(message)); }
errors::AppError expands_beyond() { return reader_failure(std::string(reader_expands)); }

// Changes ASCII letters alone and byte for byte, so the length stays the same; read_parts relies
// on that when it compares sizes before lower-casing a name.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Decides where read_parts stores an entry's text. A Skipped entry is never decompressed and costs
// nothing of the package total.
enum class EntryRole : std::uint8_t { Skipped, Content, Style, Theme, Relationships };

// Matches names with exact case. The ".xml" ending keeps out other files that share a prefix, and
// word/_rels/header1.xml.rels matches no rule at all, so it is skipped.
EntryRole role_of(std::string_view name, DocumentFormat format) {
  if (format == DocumentFormat::Docx) {
    if (name.ends_with(".xml") && std::any_of(word_content_prefixes.begin(), word_content_prefixes.end(),
                                              [&](std::string_view prefix) { return name.starts_with(prefix); }))
      return EntryRole::Content;
    if (name == "word/styles.xml" || name == "word/numbering.xml") return EntryRole::Style;
    if (name.starts_with("word/theme/") && name.ends_with(".xml")) return EntryRole::Theme;
    if (name == word_relationships) return EntryRole::Relationships;
    return EntryRole::Skipped;
  }
  if (std::find(opendocument_content_parts.begin(), opendocument_content_parts.end(), name) != opendocument_content_parts.end())
    return EntryRole::Content;
  return EntryRole::Skipped;
}

// An entry's bytes within the part limit and the package's total, as text.
std::expected<std::string, errors::AppError> part_text(const zip::Archive& archive, std::size_t index,
                                                       std::uint64_t& read_so_far) {
  const std::uint64_t declared = archive.entries()[index].uncompressed_size;
  // Refusing on the declared size costs no decompression. The size is only a claim, so the real
  // length is checked again after the read.
  if (declared > PART_LIMIT) return std::unexpected(expands_beyond());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(declared, first_buffer_limit)));
  // Once the first buffer is full the content is as large as it said, or close: grow to that at
  // once rather than doubling, which copies the part and touches fresh pages each time.
  auto read = archive.read_pieces(index, PART_LIMIT + 1, [&](std::string_view piece) {
    // For a part declaring 5 MiB, the buffer starts at 1 MiB and the first piece that does not fit
    // raises it to 5 MiB. From then on capacity is no longer below the declared size, so content
    // longer than declared grows the string in the usual way.
    if (bytes.size() + piece.size() > bytes.capacity() && bytes.capacity() < declared)
      bytes.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(declared, bytes.size() + piece.size())));
    bytes += piece;
  });
  if (!read) return std::unexpected(errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, std::move(read.error()))));
  // Reading up to PART_LIMIT + 1 bytes is what separates an overlong part from one of exactly
  // PART_LIMIT. The second test holds the sum of all parts read so far, this one included, to the
  // package total.
  if (bytes.size() > PART_LIMIT || read_so_far + bytes.size() > PACKAGE_TEXT_LIMIT) return std::unexpected(expands_beyond());
  // Counts the bytes as decompressed, before lossy_utf8 can change their length.
  read_so_far += bytes.size();
  if (encodings::is_valid_utf8(bytes)) return bytes;
  return encodings::lossy_utf8(bytes);
}

// The view points into the list's own string, so it is good only until walked empties that text. A
// missing part gives nullopt, which is not an error.
std::optional<std::string_view> part_named(const PartList& parts, std::string_view name) {
  for (const auto& [part, text] : parts)
    if (part == name) return std::string_view(text);
  return std::nullopt;
}

// Consumes the parts: texts are emptied as they are walked. One builder serves all parts, so the
// lines come out in the order of parts.contents, and the styles and trackers share one pool.
std::expected<std::optional<Formatting>, errors::AppError> walked(Parts& parts, DocumentFormat format,
                                                                 const FormattingCancel& cancelled, TextBudget& budget) {
  TextPool pool;
  LineBuilder builder;
  // Generic because the two formats use different tracker types. Each part gets a fresh tracker,
  // so no tracker state carries from the body into a header.
  const auto walk_all = [&](auto make_tracker) -> std::expected<void, errors::AppError> {
    for (auto& [name, text] : parts.contents) {
      // Polled once per part. The callback may be empty, and calling an empty std::function
      // throws, hence the test before the call.
      if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
      auto tracker = make_tracker(name);
      const bool furniture_only = format == DocumentFormat::Odt && name == "styles.xml";
      read_part_lines(text, furniture_only ? std::span<const std::string_view>(page_furniture)
                                           : std::span<const std::string_view>(),
                      tracker, builder);
      // Swapping with an empty string gives the memory back at once, where clear() would usually
      // keep the capacity; a large body is then not held while later parts are walked.
      std::string().swap(text);
      // Trackers draw on the budget while they work, and the result is looked at after each part,
      // so an exceeded budget stops the walk before the next one.
      if (budget.exceeded()) return std::unexpected(expands_beyond());
    }
    return {};
  };
  std::expected<void, errors::AppError> done;
  if (format == DocumentFormat::Docx) {
    const WordStyles styles = WordStyles::read(parts.styles, pool);
    // The style XML is dropped before the walk begins, which lowers peak memory.
    parts.styles.clear();
    done = walk_all([&](const std::string&) { return WordTracker(styles, pool, budget); });
  } else {
    const OpenDocumentStyles styles =
        OpenDocumentStyles::read(part_named(parts.contents, "content.xml"), part_named(parts.contents, "styles.xml"), pool, budget);
    // Resolving the styles draws on the same budget, so it may already be used up before any part
    // is walked.
    if (budget.exceeded()) return std::unexpected(expands_beyond());
    done = walk_all([&](const std::string& name) { return OpenDocumentTracker(styles, name == "styles.xml", pool, budget); });
  }
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(builder).finish();
}

}  // namespace

std::optional<DocumentFormat> format_of(std::string_view label) {
  const DocumentFormatRow* row = label_format(label);
  if (row == nullptr || (row->format != DocumentFormat::Docx && row->format != DocumentFormat::Odt)) return std::nullopt;
  return row->format;
}

// Takes the entries in archive order, then drops headers and footers that are not in use and sorts
// the rest into reading order. An error in any one part fails the whole collection.
std::expected<Parts, errors::AppError> read_parts(const zip::Archive& archive, DocumentFormat format,
                                                  const std::optional<std::string>& main_part,
                                                  const FormattingCancel& cancelled, std::uint64_t& read_so_far) {
  Parts parts;
  std::optional<std::string> relationships;
  const std::optional<std::string> main_lower = main_part ? std::optional(ascii_lower(*main_part)) : std::nullopt;
  for (std::size_t index = 0; index < archive.entries().size(); ++index) {
    if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
    // Runs before the role is known, so an unreadable entry fails the read even if its text would
    // have been skipped.
    if (auto readable = archive.check_readable(index); !readable)
      return std::unexpected(reader_failure(fmt::format(fmt::runtime(reader_entry_unreadable), readable.error())));
    std::string name = entry_name(archive, index);
    if (format == DocumentFormat::Docx && main_lower) {
      // The main part takes the standard name whatever it is called, so role_of and the sort key
      // treat it as the body. Case is ignored: a main part WORD/Main.xml finds the entry
      // word/main.xml.
      if (name.size() == main_lower->size() && ascii_lower(name) == *main_lower)
        name = std::string(word_main);
      else if (name == word_main)
        continue;
    }
    const EntryRole role = role_of(name, format);
    if (role == EntryRole::Skipped) continue;
    auto text = part_text(archive, index, read_so_far);
    if (!text) return std::unexpected(std::move(text.error()));
    switch (role) {
      case EntryRole::Content: parts.contents.emplace_back(std::move(name), std::move(*text)); break;
      // try_emplace keeps the first entry when a name or a theme key comes twice; a repeated
      // relationships entry instead replaces the earlier one.
      case EntryRole::Style: parts.styles.try_emplace(std::move(name), std::move(*text)); break;
      case EntryRole::Theme: parts.styles.try_emplace(std::string(word_theme_key), std::move(*text)); break;
      case EntryRole::Relationships: relationships = std::move(*text); break;
      case EntryRole::Skipped: break;
    }
  }
  // Has to wait for the end of the loop, because the relationships entry may come after the
  // headers and footers it names.
  if (format == DocumentFormat::Docx) retain_named_headers(parts.contents, relationships);
  // Stable, so parts with equal keys keep their archive order and the line numbers stay the same
  // from run to run.
  std::stable_sort(parts.contents.begin(), parts.contents.end(), [&](const auto& a, const auto& b) {
    return office_part_sort_key(a.first, format_name(format)) < office_part_sort_key(b.first, format_name(format));
  });
  return parts;
}

bool lines_agree(const std::vector<Line>& lines, std::string_view text) {
  std::string joined;
  for (const Line& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line.text;
  }
  const std::string lines_lower = encodings::unicode_lowercase(std::move(joined));
  const std::string text_lower = encodings::unicode_lowercase(std::string(text));
  if (lines_lower == text_lower) return true;
  // The text must go on with a line feed directly after the lines: "a" matches "a\n[link] x" but
  // not "a[link] x". Empty lines match empty text alone. The size test comes before the index that
  // looks one byte past the prefix.
  if (lines_lower.empty() || !text_lower.starts_with(lines_lower) || text_lower.size() == lines_lower.size() ||
      text_lower[lines_lower.size()] != '\n')
    return false;
  // Starts after that line feed. If the text ends there, rest is empty and the loop accepts it, so
  // one final line feed is allowed.
  std::string_view rest = std::string_view(text_lower).substr(lines_lower.size() + 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A blank line carries none of the prefixes and so counts as a disagreement.
    if (std::none_of(trailing_line_prefixes.begin(), trailing_line_prefixes.end(),
                     [&](std::string_view prefix) { return line.starts_with(prefix); }))
      return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

std::expected<std::optional<Formatting>, errors::AppError> read(const std::filesystem::path& path, std::string_view label,
                                                               std::string_view text, const FormattingCancel& cancelled) {
  const auto format = format_of(label);
  if (!format) return std::nullopt;
  // Opened only to tell a missing or locked file, reported as an I/O error, from a file that is no
  // ZIP. The handle closes again before the archive is opened.
  if (auto file = file_io::File::open_read(path); !file) return std::unexpected(errors::AppError::io(std::move(file.error())));
  auto package = zip::Archive::open(path);
  if (!package)
    return std::unexpected(reader_failure(fmt::format(fmt::runtime(reader_not_zip), archive::plain_reason(package.error()))));
  // Both the count the archive records and the number of entries found must keep to the limit.
  if (package->recorded_count() > PACKAGE_ENTRY_LIMIT || package->entries().size() > PACKAGE_ENTRY_LIMIT)
    return std::unexpected(reader_failure(std::string(reader_too_many_entries)));
  std::optional<std::string> main_part;
  // Only Word packages name their main part through relationships; the OpenDocument parts have
  // fixed names.
  if (*format == DocumentFormat::Docx) {
    auto found = office_main_part(*package);
    if (!found) return std::unexpected(std::move(found.error()));
    main_part = std::move(*found);
  }
  std::uint64_t read_so_far = 0;
  auto parts = read_parts(*package, *format, main_part, cancelled, read_so_far);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // Cannot wrap below zero: part_text adds to read_so_far only while the sum stays within
  // PACKAGE_TEXT_LIMIT. With 28 MiB read out of 128 MiB, 100 MiB remain.
  TextBudget budget(PACKAGE_TEXT_LIMIT - read_so_far);
  auto formatting = walked(*parts, *format, cancelled, budget);
  if (!formatting) return std::unexpected(std::move(formatting.error()));
  // Disagreeing lines are no error. Line numbers would point at the wrong text, so the caller gets
  // none instead.
  if (!*formatting || !lines_agree((*formatting)->lines, text)) return std::nullopt;
  return formatting;
}

}  // namespace quorvel::comparison::document::formatting
