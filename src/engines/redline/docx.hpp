#pragma once

#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "engines/redline/paragraphs.hpp"
#include "engines/redline/writer.hpp"
#include "formats/domain/export_request.hpp"

namespace quorvel::redline {

// A request without both texts.
inline constexpr std::string_view NO_TEXT = "This comparison has no text to write as tracked changes";

// Below this similarity a changed pair of paragraphs is written as a deleted and an inserted one.
inline constexpr float LEAST_SIMILARITY = 0.4F;

// One token of a pair and what happened to it, in the order the changes are listed.
struct TokenChange {
  ChangeKind kind = ChangeKind::Unchanged;
  std::string_view text;

  friend bool operator==(const TokenChange&, const TokenChange&) = default;
};

// Every token of the comparison in order: equal tokens (left side's) unchanged, deleted ones,
// inserted ones, a replacement's deleted before its inserted.
std::vector<TokenChange> token_changes(const TokenComparison& comparison);

// Blank unchanged tokens between two changes become part of the change (deleted, then inserted
// again), so that a changed phrase reads as one; the first and last positions never join.
void join_blank_gaps(std::vector<TokenChange>& changes);

// The changes as runs: between two unchanged stretches at most one deletion and then at most one
// insertion. Joined texts are kept in `storage`, which the runs view.
std::vector<TrackedRun> grouped_runs(std::span<const TokenChange> changes, std::deque<std::string>& storage);

// The body paragraphs (the XML between "<w:body>" and the section properties) that turn the left
// text into the right one by tracked revisions, written after `head` in the writer's one buffer.
Writer tracked_body(std::string_view left, std::string_view right, std::string_view head = {});

// The Word package around a whole document part (head, body paragraphs, tail), titled
// "Changes from LEFT to RIGHT".
std::expected<std::string, errors::AppError> package(std::string_view document, std::string_view left_name,
                                                     std::string_view right_name);

// The Word document of a comparison's two texts, every difference a tracked revision by "Quorvel":
// accepting all gives the right text, rejecting all the left, paragraph for paragraph.
std::expected<std::string, errors::AppError> docx(const domain::ExportRequest& request);

}  // namespace quorvel::redline
