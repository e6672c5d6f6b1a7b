/*
 * Builds a Word document that shows how one text becomes another as tracked revisions. The texts
 * are compared by paragraph first; changed paragraphs are paired by position, and each pair is
 * compared again by token unless its sides are too different. Token changes are then grouped into
 * runs, which the Writer turns into XML, and package puts the finished document part into a zip
 * archive with its fixed companions. Tokens and runs are views, so the texts and the storage
 * behind them must outlive the writing of each paragraph.
 */
#include "engines/redline/docx.hpp"

#include <algorithm>
#include <array>

#include "core/sequence_diff/patience_diff.hpp"
#include "formats/archive/zip/writer.hpp"

namespace quorvel::redline {

namespace {

using comparison::sequence_diff::EditKind;
using comparison::sequence_diff::EditOperation;
using errors::AppError;

// Macros, because only string literals can be joined with their neighbours at compile time; both
// are undefined again after the last constant.
#define QUORVEL_XML_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define QUORVEL_W_NAMESPACE "\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""

// A part without an Override gets the plain type of its extension, so a new part in `package` that
// needs its own type needs a line here too.
constexpr std::string_view CONTENT_TYPES =
    QUORVEL_XML_DECLARATION
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";

constexpr std::string_view PACKAGE_RELATIONSHIPS =
    QUORVEL_XML_DECLARATION
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/></Relationships>";

// Targets here are relative to the word folder, as these are the relationships of
// word/document.xml; those of the package above start at its root.
constexpr std::string_view DOCUMENT_RELATIONSHIPS =
    QUORVEL_XML_DECLARATION
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/></Relationships>";

// Leaves w:document and w:body open. DOCUMENT_TAIL closes both, so one can't be written without
// the other.
constexpr std::string_view DOCUMENT_HEAD = QUORVEL_XML_DECLARATION "<w:document xmlns:w=" QUORVEL_W_NAMESPACE ">"
                                                                   "<w:body>";

// An A4 page with margins of one inch.
constexpr std::string_view DOCUMENT_TAIL =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

// Font sizes count half points and spacing counts twentieths of a point: 22 is 11 points and 120
// is 6 points.
constexpr std::string_view STYLES =
    QUORVEL_XML_DECLARATION
    "<w:styles xmlns:w=" QUORVEL_W_NAMESPACE ">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" "
    "w:cs=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
    "w:after=\"120\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
    "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style></w:styles>";

// Revision tracking stays off: the revisions are there to be reviewed, not added to.
constexpr std::string_view SETTINGS =
    QUORVEL_XML_DECLARATION
    "<w:settings xmlns:w=" QUORVEL_W_NAMESPACE ">"
    "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
    "w:val=\"15\"/></w:compat></w:settings>";

// The title goes between head and middle, the author between middle and tail. Only the title is
// escaped when they are joined, so the author must hold no markup characters.
constexpr std::string_view CORE_HEAD =
    QUORVEL_XML_DECLARATION
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>";
constexpr std::string_view CORE_MIDDLE = "</dc:title><dc:creator>";
constexpr std::string_view CORE_TAIL = "</dc:creator></cp:coreProperties>";

#undef QUORVEL_XML_DECLARATION
#undef QUORVEL_W_NAMESPACE

void append_tokens(std::vector<TokenChange>& out, std::span<const std::string_view> tokens, std::size_t start,
                   std::size_t length, ChangeKind kind) {
  for (std::size_t i = start; i < start + length; ++i) out.push_back({kind, tokens[i]});
}

// `storage` holds the joined texts that the runs view, so it has to live until the paragraph is
// written. Gaps must be joined before grouping, as grouping ends a change at the first unchanged
// token.
void write_token_merge(Writer& writer, const TokenComparison& comparison) {
  std::vector<TokenChange> changes = token_changes(comparison);
  join_blank_gaps(changes);
  std::deque<std::string> storage;
  const std::vector<TrackedRun> runs = grouped_runs(changes, storage);
  writer.paragraph(runs);
}

// The second argument marks the paragraph's own end as deleted or inserted. Without it, accepting
// a deletion would remove the words but leave an empty paragraph behind.
void write_whole(Writer& writer, std::string_view paragraph, ChangeKind kind) {
  const std::array runs{TrackedRun{kind, paragraph}};
  writer.paragraph(runs, kind == ChangeKind::Unchanged ? std::nullopt : std::optional(kind));
}

void write_pair(Writer& writer, std::string_view left, std::string_view right) {
  TokenComparison comparison = tokens(left, right);
  const bool both_blank = is_blank(left) && is_blank(right);
  const std::size_t all = comparison.left.size() + comparison.right.size();
  // The test is strict, so a pair at exactly the limit is still merged. Two blank paragraphs, or
  // two without tokens, are merged whatever their similarity, and so stay one paragraph instead of
  // becoming two.
  if (!both_blank && all != 0 && comparison.similarity() < LEAST_SIMILARITY) {
    write_whole(writer, left, ChangeKind::Deleted);
    write_whole(writer, right, ChangeKind::Inserted);
    return;
  }
  write_token_merge(writer, comparison);
}

}  // namespace

std::vector<TokenChange> token_changes(const TokenComparison& comparison) {
  std::vector<TokenChange> out;
  // Only a lower bound, since replacements list both sides: "the big cat" against "the small cat"
  // has five tokens a side but gives six changes.
  out.reserve(std::max(comparison.left.size(), comparison.right.size()));
  for (const EditOperation& op : comparison.operations) {
    if (op.kind == EditKind::Equal) {
      append_tokens(out, comparison.left, op.left_start, op.left_length, ChangeKind::Unchanged);
      continue;
    }
    // The lengths decide what is added, so an operation with nothing on one side adds nothing for
    // it.
    append_tokens(out, comparison.left, op.left_start, op.left_length, ChangeKind::Deleted);
    append_tokens(out, comparison.right, op.right_start, op.right_length, ChangeKind::Inserted);
  }
  return out;
}

void join_blank_gaps(std::vector<TokenChange>& changes) {
  // Below three entries there is no inner position, and the unsigned subtraction that follows
  // would wrap for fewer than two.
  if (changes.size() < 3) return;
  // Fixed before the list grows, while each joined gap pushes later entries one place on. Three
  // replaced words make 8 entries and a limit of 6; the second gap moves from 5 to 6 and still
  // joins. With four words the limit is 9, and the third gap moves from 8 to 10, out of reach.
  const std::size_t last = changes.size() - 2;
  for (std::size_t i = 1; i <= last; ++i) {
    // This reference must not be used after the insertion below, which may move the whole list.
    const TokenChange& here = changes[i];
    if (here.kind != ChangeKind::Unchanged || !is_blank(here.text) || changes[i - 1].kind == ChangeKind::Unchanged)
      continue;
    // Looks past further blanks for a change. In a gap of several blanks the first one joins, and
    // its inserted copy is then the changed neighbour that lets the next one join. A word that
    // isn't blank, or the end of the list, leaves the gap alone.
    for (std::size_t j = i + 1; j < changes.size(); ++j) {
      if (changes[j].kind == ChangeKind::Unchanged) {
        if (is_blank(changes[j].text)) continue;
        break;
      }
      changes[i].kind = ChangeKind::Deleted;
      // The new entry takes the left side's blank for the inserted text as well, so both sides of
      // the change keep the gap.
      changes.insert(changes.begin() + static_cast<std::ptrdiff_t>(i) + 1, TokenChange{ChangeKind::Inserted, changes[i].text});
      break;
    }
  }
}

std::vector<TrackedRun> grouped_runs(std::span<const TokenChange> changes, std::deque<std::string>& storage) {
  std::vector<TrackedRun> runs;
  // Pieces of one run in order; a run of one piece views it, a longer one is joined into storage.
  struct Pending {
    std::string_view first;
    // Points into the deque, whose elements stay where they are when more are added at the end; a
    // vector could move them and leave this pointer and the finished runs dangling.
    std::string* joined = nullptr;
    void add(std::string_view text, std::deque<std::string>& storage) {
      if (joined != nullptr) {
        *joined += text;
      } else if (first.empty()) {
        first = text;
      } else if (first.data() + first.size() == text.data()) {
        // The new piece starts where the view ends in memory, so the view is widened and nothing
        // is copied.
        first = std::string_view(first.data(), first.size() + text.size());
      } else {
        // Pieces from different places need a copy. After a joined gap, the inserted "w", " " and
        // "x" are such a case, because the blank comes from the left text.
        joined = &storage.emplace_back(first);
        *joined += text;
      }
    }
    std::string_view text() const { return joined != nullptr ? std::string_view(*joined) : first; }
    // Only lets go of the string; it stays in storage because a run already views it. The next
    // piece starts afresh, so that string isn't changed again.
    void clear() {
      first = {};
      joined = nullptr;
    }
  };
  Pending deleted;
  Pending inserted;
  Pending unchanged;
  const auto flush_unchanged = [&] {
    if (!unchanged.text().empty()) runs.push_back({ChangeKind::Unchanged, unchanged.text()});
    unchanged.clear();
  };
  const auto flush_changes = [&] {
    if (!deleted.text().empty()) runs.push_back({ChangeKind::Deleted, deleted.text()});
    if (!inserted.text().empty()) runs.push_back({ChangeKind::Inserted, inserted.text()});
    deleted.clear();
    inserted.clear();
  };
  for (const TokenChange& change : changes) {
    switch (change.kind) {
      case ChangeKind::Deleted:
        deleted.add(change.text, storage);
        break;
      case ChangeKind::Inserted:
        inserted.add(change.text, storage);
        break;
      case ChangeKind::Unchanged:
        // An unchanged token closes the change before it. The older unchanged text goes out first,
        // then the deletion and the insertion; with no change pending, the token just extends the
        // unchanged run.
        if (!deleted.text().empty() || !inserted.text().empty()) {
          flush_unchanged();
          flush_changes();
        }
        unchanged.add(change.text, storage);
        break;
    }
  }
  // The end of the list closes whatever is pending, in the same order as above.
  flush_unchanged();
  flush_changes();
  return runs;
}

Writer tracked_body(std::string_view left, std::string_view right, std::string_view head) {
  const std::vector<std::string_view> left_paragraphs = paragraphs(left);
  const std::vector<std::string_view> right_paragraphs = paragraphs(right);
  const comparison::sequence_diff::EditScript script = comparison::sequence_diff::bounded_diff(
      std::span<const std::string_view>(left_paragraphs), std::span<const std::string_view>(right_paragraphs));
  // Reserved pages are only touched as they are written: enough for a document of changes.
  Writer writer;
  // Counts the tail as well, which `docx` appends to this same buffer, and 64 bytes of markup for
  // each paragraph.
  writer.reserve(head.size() + DOCUMENT_TAIL.size() + std::max(left.size(), right.size()) +
                 (left_paragraphs.size() + right_paragraphs.size()) * 64);
  writer.raw(head);
  for (const EditOperation& op : script) {
    if (op.kind == EditKind::Equal) {
      for (std::size_t i = 0; i < op.left_length; ++i)
        write_whole(writer, left_paragraphs[op.left_start + i], ChangeKind::Unchanged);
      continue;
    }
    // Paragraphs are paired by position within the operation, and the longer side's rest is
    // written whole. Two paragraphs against three give two pairs and one insertion.
    const std::size_t pairs = std::max(op.left_length, op.right_length);
    for (std::size_t k = 0; k < pairs; ++k) {
      const bool has_left = k < op.left_length;
      const bool has_right = k < op.right_length;
      if (has_left && has_right) {
        write_pair(writer, left_paragraphs[op.left_start + k], right_paragraphs[op.right_start + k]);
      } else if (has_left) {
        write_whole(writer, left_paragraphs[op.left_start + k], ChangeKind::Deleted);
      } else {
        write_whole(writer, right_paragraphs[op.right_start + k], ChangeKind::Inserted);
      }
    }
  }
  return writer;
}

std::expected<std::string, AppError> package(std::string_view document, std::string_view left_name,
                                             std::string_view right_name) {
  std::string core(CORE_HEAD);
  std::string title = "Changes from ";
  title += left_name;
  title += " to ";
  title += right_name;
  // The names may hold characters such as & or <, so the title is escaped as a whole before it
  // enters the XML.
  push_escaped(core, title);
  core += CORE_MIDDLE;
  core += AUTHOR;
  core += CORE_TAIL;
  // The entries view `document` and `core`, so both must be complete here and live until the
  // archive is written.
  const std::array<comparison::zip::WrittenEntry, 7> entries{{
      {"[Content_Types].xml", CONTENT_TYPES},
      {"_rels/.rels", PACKAGE_RELATIONSHIPS},
      {"word/_rels/document.xml.rels", DOCUMENT_RELATIONSHIPS},
      {"word/document.xml", document},
      {"word/styles.xml", STYLES},
      {"word/settings.xml", SETTINGS},
      {"docProps/core.xml", core},
  }};
  auto bytes = comparison::zip::write_archive(entries);
  if (!bytes) return std::unexpected(AppError::with_text(AppError::Kind::ExportFailed, std::move(bytes.error())));
  return std::move(*bytes);
}

std::expected<std::string, AppError> docx(const domain::ExportRequest& request) {
  // Only an absent text is refused. An empty one is valid, and two empty ones give a document with
  // no paragraphs.
  if (!request.left_content || !request.right_content)
    return std::unexpected(AppError::with_text(AppError::Kind::ExportFailed, std::string(NO_TEXT)));
  // The document part is written in place around its body: the package holds the one copy.
  Writer writer = tracked_body(*request.left_content, *request.right_content, DOCUMENT_HEAD);
  writer.raw(DOCUMENT_TAIL);
  const std::string document = writer.take_body();
  return package(document, request.left_name, request.right_name);
}

}  // namespace quorvel::redline
