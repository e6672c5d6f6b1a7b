/*
 * Builds the HTML page for a compared folder or archive. Entries first go into one table; then, if
 * embedding is asked for, the changed text files among them are read, masked, compared and drawn
 * in the order of the entries. An Embedding carries the running totals and the names of skipped
 * files from one entry to the next, so earlier files use up the limits first. The closing notes
 * are written from those totals, which is why that section is put together after the loop.
 */
#include "face/report_render/folder_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/file_io/file.hpp"
#include "core/export/report_row.hpp"
#include "detection/recognition/language.hpp"
#include "detection/sources/read_source.hpp"
#include "dispatch/registry/modes.hpp"
#include "face/report_render/diff_table.hpp"
#include "face/report_render/html_escaping.hpp"
#include "face/report_render/page.hpp"
#include "formats/env/redaction.hpp"
#include "formats/http/credentials.hpp"

namespace quorvel::report {

namespace {

constexpr std::string_view ENTRIES_OPENING =
    "<table class=\"entries\"><caption class=\"sr-only\">Entries and how they differ</caption><thead><tr><th "
    "scope=\"col\">Path</th><th scope=\"col\">Status</th><th scope=\"col\">Original</th><th "
    "scope=\"col\">Updated</th><th scope=\"col\">Description</th><th scope=\"col\">Review</th></tr></thead><tbody>";
constexpr std::string_view NO_ENTRIES = "<p class=\"same\">No entries differ.</p>";
// The cells must keep the order of the headings in ENTRIES_OPENING. Nothing is escaped by the
// format itself, so the caller has to pass escaped text.
constexpr auto ENTRY_ROW =
    "<tr><th scope=\"row\" class=\"path\">{}</th><td class=\"status {}\"><span aria-hidden=\"true\">{} "
    "</span>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>";
constexpr auto LEFT_OUT_NOTE = "{} left out because a report embeds at most {} files and {} lines: {}.";
constexpr auto NOT_TEXT_NOTE = "{} not embedded because {} not text: {}.";
// The 1 MB is written by hand and stands for LARGEST_EMBEDDED_FILE, 1,048,576 bytes; change both
// together.
constexpr auto TOO_LARGE_NOTE = "{} not embedded because {} larger than 1 MB or could not be read: {}.";
// Written out for its comma, so it has to be changed by hand along with MOST_EMBEDDED_ROWS.
constexpr std::string_view MOST_ROWS_WORDED = "5,000";
constexpr auto FILES_SECTION =
    "<section aria-labelledby=\"files-heading\"><h2 id=\"files-heading\">Changed files</h2><p>Embeds the comparison "
    "of {} of {} changed text {}.</p>{}{}</section>";
// The id is used twice, so that the section takes its accessible name from its own heading.
constexpr auto FILE_SECTION = "<section class=\"file\" aria-labelledby=\"{0}\"><h3 id=\"{0}\">{1}</h3>{2}</section>";
constexpr std::string_view MISSING_SIDE = "—";

// The sign is hidden from screen readers in the row, so the label must carry the meaning without
// it.
struct EntryStatus {
  std::string_view difference_type;
  std::string_view sign;
  std::string_view status_class;
  std::string_view label;
};

constexpr std::array<EntryStatus, 7> STATUSES = {{
    {"added", "+", "added", "Added"},
    {"removed", "−", "removed", "Removed"},
    {"changed", "~", "changed", "Changed"},
    {"unverified", "?", "changed", "Not compared"},
    {"typeConflict", "~", "changed", "Type changed"},
    {"containsChanges", "~", "changed", "Contains changes"},
    {"identical", "=", "", "Identical"},
}};

// Returns null alike for a value that is no object, a missing member and a member that is no
// string, so callers need a single check.
const std::string* text_member(const value::Value& object, std::string_view key) {
  const value::Value* member = object.is_object() ? object.get(key) : nullptr;
  return member != nullptr ? member->if_string() : nullptr;
}

std::string text_or_empty(const value::Value& object, std::string_view key) {
  const std::string* text = text_member(object, key);
  return text != nullptr ? *text : std::string();
}

// A number not held as an unsigned 64-bit integer counts as no size, just like a missing member.
std::optional<std::uint64_t> size_member(const value::Value& object, std::string_view key) {
  const value::Value* member = object.is_object() ? object.get(key) : nullptr;
  const value::Number* number = member != nullptr ? member->if_number() : nullptr;
  if (number == nullptr || !number->is_u64()) return std::nullopt;
  return number->raw_u64();
}

// Without a status the review reads "pending", and a note alone is not shown. A status "approved"
// with the note "ok" gives "approved: ok"; an empty note adds no colon.
std::string review_text(const value::Value& entry) {
  const value::Value* review = entry.is_object() ? entry.get("review") : nullptr;
  const std::string* status = review != nullptr ? text_member(*review, "status") : nullptr;
  if (status == nullptr) return "pending";
  const std::string* note = text_member(*review, "note");
  return note != nullptr && !note->empty() ? *status + ": " + *note : *status;
}

std::string entry_row(const value::Value& entry) {
  const std::string* type = text_member(entry, "differenceType");
  std::string_view sign = "=";
  std::string_view status_class;
  // A type that is not in STATUSES keeps its raw name as the label, with the sign "=" and no
  // status class.
  std::string label = type != nullptr ? *type : std::string();
  if (type != nullptr) {
    for (const EntryStatus& status : STATUSES) {
      if (status.difference_type != *type) continue;
      sign = status.sign;
      status_class = status.status_class;
      label = std::string(status.label);
    }
  }
  // The class and sign come from constants in this file and go in as they are; the texts taken
  // from the entry are escaped.
  return fmt::format(ENTRY_ROW, escape(text_or_empty(entry, "relativePath")), status_class, sign, escape(label),
                     escape(entry_side(entry, "left")), escape(entry_side(entry, "right")),
                     escape(text_or_empty(entry, "description")), escape(review_text(entry)));
}

std::string entries_section(std::span<const value::Value> entries) {
  std::string out = "<section aria-labelledby=\"entries-heading\"><h2 id=\"entries-heading\">Entries</h2>";
  if (entries.empty()) {
    out += NO_ENTRIES;
  } else {
    out += ENTRIES_OPENING;
    for (const value::Value& entry : entries) out += entry_row(entry);
    out += "</tbody></table>";
  }
  out += "</section>";
  return out;
}

// Both sides must be plain files, since the text is read from both. An entry with an archivePath
// is refused because its path does not name a file under the two roots; a null archivePath counts
// as none.
bool is_candidate(const value::Value& entry) {
  const auto is = [&](std::string_view key, std::string_view expected) {
    const std::string* text = text_member(entry, key);
    return text != nullptr && *text == expected;
  };
  const value::Value* archive = entry.is_object() ? entry.get("archivePath") : nullptr;
  return is("differenceType", "changed") && is("leftEntryType", "file") && is("rightEntryType", "file") &&
         (archive == nullptr || archive->is_null());
}

// Lines as the row estimate counts them: split at LF, a last line without one counted.
std::size_t line_count(std::string_view text) {
  // The early return also keeps back() from being called on an empty string. "a\nb" counts 1 LF
  // plus the open last line, 2 in all; "a\nb\n" counts 2 LFs and nothing more.
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::ranges::count(text, '\n')) + (text.back() == '\n' ? 0 : 1);
}

std::string count_wording(std::size_t n) { return fmt::format("{} {}", n, n == 1 ? "file was" : "files were"); }

// Masks what no report may show: every value of an environment file, the credentials of an
// HTTP message (found by either side's name and text).
void mask_secrets(const std::filesystem::path& left_path, std::string& left, const std::filesystem::path& right_path,
                  std::string& right) {
  const auto secrets_of = [](const std::filesystem::path& path, const std::string& text) {
    const auto [format, language] = detection::detect_path_and_language(path, text);
    return comparison::registry::mode_of(format).secrets;
  };
  domain::SecretTexts secrets = secrets_of(left_path, left);
  // The right side is asked when the left shows no secrets, and whatever kind is found is masked
  // on both sides. A renamed file recognized on one side is thus masked on the other too.
  if (secrets == domain::SecretTexts::None) secrets = secrets_of(right_path, right);
  if (secrets == domain::SecretTexts::EnvironmentFile) {
    left = comparison::env::redact(left);
    right = comparison::env::redact(right);
  } else if (secrets == domain::SecretTexts::HttpMessage) {
    left = comparison::http::redact_credentials(left);
    right = comparison::http::redact_credentials(right);
  }
}

// Running totals over one report. Candidates counts the skipped files too, so it can exceed files,
// which counts drawn sections and also numbers their ids. The three lists hold unescaped paths;
// embedded_files_list escapes them.
struct Embedding {
  std::size_t files = 0;
  std::size_t rows = 0;
  std::size_t candidates = 0;
  std::vector<std::string> left_out;
  std::vector<std::string> not_text;
  std::vector<std::string> too_large;
  std::string sections;
};

// Takes one candidate through checks of rising cost: the totals, the file reads, an estimate from
// line counts, and last the real comparison. A candidate ends either in exactly one of the three
// lists or as a drawn section, which is what makes the notes add up.
void embed_one(const value::Value& entry, const EmbedSettings& embed, const ReportStyle& style, TokenBudget& budget,
               Embedding& state) {
  const std::string display = text_or_empty(entry, "relativePath");
  // Once a limit is reached, later files are named without being read.
  if (state.rows >= MOST_EMBEDDED_ROWS || state.files >= MOST_EMBEDDED_FILES) {
    state.left_out.push_back(display);
    return;
  }
  const auto side_path = [&](const std::filesystem::path& root, std::string_view key) {
    const std::string* own = text_member(entry, key);
    // A side without a path of its own, as when both sides have the same name, uses the entry's
    // relativePath.
    return root / (own != nullptr ? *own : display);
  };
  const std::filesystem::path left_path = side_path(embed.left_root, "leftRelativePath");
  const std::filesystem::path right_path = side_path(embed.right_root, "rightRelativePath");
  EmbeddedFile left = read_embedded_file(left_path);
  EmbeddedFile right = read_embedded_file(right_path);
  // Tested before the text check, so a pair with one oversized side and one binary side is listed
  // as too large.
  if (std::holds_alternative<TooLargeOrUnreadable>(left) || std::holds_alternative<TooLargeOrUnreadable>(right)) {
    state.too_large.push_back(display);
    return;
  }
  if (std::holds_alternative<NotText>(left) || std::holds_alternative<NotText>(right)) {
    state.not_text.push_back(display);
    return;
  }
  std::string& left_text = std::get<std::string>(left);
  std::string& right_text = std::get<std::string>(right);
  // The longer side gives the fewest rows a full drawing can take, as a row holds at most one line
  // of each side.
  std::size_t estimate = std::max(line_count(left_text), line_count(right_text));
  // With limited context, a change shows itself and at least that many neighbours if the file has
  // them: context 3 in a file of 100 lines lowers the estimate to 4. For an estimate of 0 the
  // subtraction wraps to a huge number, and the second test rejects that case.
  if (style.context && *style.context < estimate - 1 && estimate > 0) estimate = static_cast<std::size_t>(*style.context) + 1;
  // With 4,000 rows drawn, an estimate of 1,000 still fits and 1,001 does not. The first file is
  // let through whatever its length, so one long file still gets a comparison.
  if (estimate + state.rows + (estimate == 0 ? 1 : 0) > MOST_EMBEDDED_ROWS && state.files >= 1) {
    state.left_out.push_back(display);
    return;
  }
  // Must come before language detection and drawing, since from here on the texts end up in the
  // page.
  mask_secrets(left_path, left_text, right_path, right_text);
  // A language set in the options wins; otherwise it is found from the left side's path and masked
  // text.
  std::optional<std::string> language = embed.text_options.language;
  if (!language) {
    const auto named = detection::language_with_content(left_path, detection::detect_language_from_content(left_text));
    if (named) language = std::string(*named);
  }
  // The estimate is a lower bound, as removed and added lines without a partner take rows of their
  // own, so the limit is tested again with the rows really shown.
  const RowDrawing rows(left_text, right_text, embed.text_options, language, true, budget);
  const std::size_t drawn = shown_rows(rows, style.context).size();
  if (drawn + state.rows >= MOST_EMBEDDED_ROWS + 1 && state.files >= 1) {
    state.left_out.push_back(display);
    return;
  }
  // Raised only now, so skipped files take no number and the ids run from file-1 without gaps.
  ++state.files;
  const std::string id = fmt::format("file-{}", state.files);
  const std::string table = render_table(rows, style, display + " (original)", display + " (updated)", display);
  state.sections += fmt::format(FILE_SECTION, id, escape(display), table);
  // Adds the rows shown, not the estimate, so the next file is measured against the true total.
  state.rows += drawn;
}

std::string files_section(const Embedding& state) {
  std::string notes;
  // Adds a bullet only for a list that has names, and hands the wording function the count and the
  // escaped names.
  const auto note = [&](const std::vector<std::string>& list, auto&& words) {
    if (!list.empty()) notes += "<li>" + words(list.size(), embedded_files_list(list)) + "</li>";
  };
  note(state.left_out, [](std::size_t n, const std::string& list) {
    return fmt::format(LEFT_OUT_NOTE, count_wording(n), MOST_EMBEDDED_FILES, MOST_ROWS_WORDED, list);
  });
  note(state.not_text, [](std::size_t n, const std::string& list) {
    return fmt::format(NOT_TEXT_NOTE, count_wording(n), n == 1 ? "it is" : "they are", list);
  });
  note(state.too_large, [](std::size_t n, const std::string& list) {
    return fmt::format(TOO_LARGE_NOTE, count_wording(n), n == 1 ? "it is" : "they are", list);
  });
  if (!notes.empty()) notes = "<ul class=\"notes\">" + notes + "</ul>";
  return fmt::format(FILES_SECTION, state.files, state.candidates, state.candidates == 1 ? "file" : "files", notes,
                     state.sections);
}

}  // namespace

// The tests run from most to least telling: folder, size, type name, then "present". A size is
// shown even without a path, while a type without path or size gives the dash, so a side that
// merely names a type counts as missing.
std::string entry_side(const value::Value& entry, std::string_view side) {
  const std::string prefix(side);
  const std::string* type = text_member(entry, prefix + "EntryType");
  const std::optional<std::uint64_t> size = size_member(entry, prefix + "Size");
  const value::Value* relative = entry.is_object() ? entry.get(prefix + "RelativePath") : nullptr;
  const bool present = relative != nullptr && !relative->is_null();
  if (type != nullptr && *type == "directory" && (present || size)) return "folder";
  if (present) {
    if (size) return export_::size_text(*size);
    if (type != nullptr) return *type;
    return "present";
  }
  if (size) return export_::size_text(*size);
  return std::string(MISSING_SIDE);
}

EmbeddedFile read_embedded_file(const std::filesystem::path& path) {
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  if (!file) return TooLargeOrUnreadable{};
  struct stat status {};
  // Examines the open descriptor, not the path, so the file checked is the same one that is read
  // below, even if the path is replaced meanwhile.
  if (::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) > LARGEST_EMBEDDED_FILE)
    return TooLargeOrUnreadable{};
  // One byte past the limit tells a file that grew since it was examined.
  auto bytes = file->read_rest(LARGEST_EMBEDDED_FILE + 1);
  // A file of exactly 1,048,576 bytes passes; the extra byte asked for above makes a longer one
  // show up here.
  if (!bytes || bytes->size() > LARGEST_EMBEDDED_FILE) return TooLargeOrUnreadable{};
  auto decoded = sources::decode_text_bytes(*bytes);
  // Two levels are checked: the decoding itself, and whether it yielded a text. Both failures are
  // reported as NotText.
  if (!decoded || !*decoded) return NotText{};
  return std::move((*decoded)->first);
}

std::string embedded_files_list(std::span<const std::string> paths) {
  std::string out;
  // For 23 paths this writes 20 names, and the line after the loop adds ", and 3 more"; with 20 or
  // fewer that ending is left off.
  for (std::size_t i = 0; i < std::min(paths.size(), MOST_NAMED_FILES); ++i) {
    if (i > 0) out += ", ";
    out += escape(paths[i]);
  }
  if (paths.size() > MOST_NAMED_FILES) out += fmt::format(", and {} more", paths.size() - MOST_NAMED_FILES);
  return out;
}

std::string folder_report(const PageHeader& header, std::span<const value::Value> entries,
                          const std::optional<EmbedSettings>& embed, const ReportStyle& style, TokenBudget& budget) {
  std::string body = entries_section(entries);
  if (embed) {
    Embedding state;
    for (const value::Value& entry : entries) {
      if (!is_candidate(entry)) continue;
      // Counted before embedding is tried, so the total in "25 of 30" includes the files that were
      // skipped.
      ++state.candidates;
      embed_one(entry, *embed, style, budget, state);
    }
    // With no candidates the whole section is dropped instead of saying that 0 of 0 files are
    // embedded.
    if (state.candidates > 0) body += files_section(state);
  }
  return page(header, style, body);
}

}  // namespace quorvel::report
