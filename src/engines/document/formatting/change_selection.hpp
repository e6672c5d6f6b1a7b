#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/document/formatting/document_changes.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/formatting_difference.hpp"
#include "formats/domain/line_difference.hpp"
#include "base/value/value.hpp"

// The JSON list of a document comparison's differences, each marked as a text or a formatting
// change, and `--document-changes`, which lists and counts one kind only.
namespace quorvel::comparison::document::formatting {

// The note of a document comparison that compared formatting.
inline constexpr std::string_view FORMATTING_NOTE =
    "Document comparison uses extracted text and its character and paragraph formatting; layout is not compared";
// The note it replaces.
inline constexpr std::string_view EXTRACTED_TEXT_NOTE =
    "Document comparison uses extracted text; layout and styling are not compared";

// Each line difference as its JSON object, in order; when formatting was compared, each also
// says "documentChange" ("text" or "formatting"), and a formatting one carries its passages under
// "formatting" (a later formatting difference of the same id wins).
value::Value listed_differences(std::span<const domain::LineDifference> differences, bool formatting_compared,
                                std::span<const domain::FormattingDifference> formatting);

// Whether the notes hold FORMATTING_NOTE.
bool compares_formatting(std::span<const std::string> notes);

// Keeps the elements of a JSON array of differences whose "documentChange" is the kind kept (an
// element without a text there counts as text), renumbers their ids from 0, and lowers the
// summary's counts to match; a value that is no array keeps its elements and only the counts
// change. Returns how many differences were left out.
std::uint64_t keep_changes(domain::ComparisonSummary& summary, value::Value& differences, DocumentChanges kept);

// The same over the records the list is written from: the line differences, whether each is a
// formatting change (none when formatting was not compared), and the formatting differences,
// whose ids follow their line differences.
std::uint64_t keep_changes(domain::ComparisonSummary& summary, std::vector<domain::LineDifference>& differences,
                           std::vector<bool>& formatting_marks, std::vector<domain::FormattingDifference>& formatting,
                           DocumentChanges kept);

// The counts step of keep_changes alone: lowers the counts as if the other kind were left out and
// returns how many were.
std::uint64_t narrow_summary(domain::ComparisonSummary& summary, DocumentChanges kept);

// "Only text changes are listed and counted; 3 formatting changes are left out", or the form that
// says formatting is compared only between Word and OpenDocument texts; none when only text is
// kept and formatting was not compared.
std::optional<std::string> changes_left_out_note(DocumentChanges kept, bool formatting_compared, std::uint64_t left_out);

}  // namespace quorvel::comparison::document::formatting
