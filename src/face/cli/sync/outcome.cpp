/*
 * Renders the outcome of a synchronization as text for a terminal or as JSON, and rewords refusals
 * for the command line. The text report passes paths and messages through sanitize_terminal,
 * whereas the JSON takes them unchanged and leaves escaping to the writer. Both only read the
 * Outcome; nothing here touches the disk. The wordings are gathered as constants at the top, and
 * the tests compare them in full.
 */
#include "face/cli/sync/outcome.hpp"

#include <fmt/format.h>

#include "face/cli/terminal/sanitize.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/value.hpp"

namespace quorvel::cli::sync {

namespace {

// Has to stay identical to the ending of CREATE_CLASH in operations.cpp, as command_line_words
// finds it by exact search.
constexpr std::string_view APP_ADVICE =
    "select both entries and choose Mirror destination, or turn off Case-sensitive paths in Folder options";
constexpr std::string_view ONE_WAY_ADVICE = "--mirror replaces it";
constexpr std::string_view TWO_WAY_ADVICE = "an update one way with --mirror replaces it";

constexpr const char* OPERATION_LINE = "{} {} on the {}\n";
constexpr const char* BOTH_SIDES_LINE = "left as it is, as it changed on both sides since the last update both ways: {}\n";
constexpr const char* UNDECIDED_LINE = "left as it is, as the dates do not tell which is newer: {}\n";
constexpr const char* MOVED_LINE = "left as it is, as it was moved or renamed; a sync in one direction moves it: {}\n";
constexpr const char* CLASH_LINE =
    "left as it is, as each side has another kind of entry by this name, such as a file and a folder: {}\n";
constexpr const char* NOT_COMPARED_LINE = "left as it is, as its content could not be compared: {}\n";
constexpr const char* WARNING_LINE = "not compared: {}\n";
constexpr std::string_view NOTHING_TO_DO = "Nothing to do\n";
constexpr std::string_view ONE_CHANGE_PLANNED = "Would make 1 change; nothing was changed\n";
constexpr const char* CHANGES_PLANNED = "Would make {} changes; nothing was changed\n";
constexpr const char* SYNCHRONIZED = "Synchronized {} {}{}; the app's undo history can undo this\n";
constexpr std::string_view VERIFIED_CLAUSE = ", each copy read back and found the same as its original";

// The wording arrives as an argument rather than a compile-time constant, hence fmt::runtime; each
// wording must have exactly one placeholder. An empty list adds nothing.
void lines(std::string& out, const char* wording, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) out += fmt::format(fmt::runtime(wording), terminal::sanitize_terminal(text));
}

value::Value texts(const std::vector<std::string>& list) {
  value::Array items;
  items.reserve(list.size());
  for (const std::string& text : list) items.emplace_back(text);
  return value::Value(std::move(items));
}

}  // namespace

// The lists come out in a fixed order, and exactly one closing line ends the text.
std::string summary(const Outcome& outcome) {
  std::string out;
  for (const Operation& op : outcome.operations)
    out += fmt::format(OPERATION_LINE, op.action, terminal::sanitize_terminal(op.path), op.side);
  lines(out, BOTH_SIDES_LINE, outcome.changed_on_both_sides);
  lines(out, UNDECIDED_LINE, outcome.undecided);
  lines(out, MOVED_LINE, outcome.moved);
  lines(out, CLASH_LINE, outcome.clashes);
  lines(out, NOT_COMPARED_LINE, outcome.not_compared);
  lines(out, WARNING_LINE, outcome.warnings);
  // Checked before the dry run, so a run without operations ends with "Nothing to do" either way,
  // even when entries were left as they are.
  if (outcome.operations.empty()) {
    out += NOTHING_TO_DO;
  } else if (outcome.dry_run) {
    if (outcome.operations.size() == 1) out += ONE_CHANGE_PLANNED;
    else out += fmt::format(CHANGES_PLANNED, outcome.operations.size());
  } else {
    // The count is changed_entries, not the number of operations: one operation can report 2
    // entries, and 0 takes the plural as well.
    out += fmt::format(SYNCHRONIZED, outcome.changed_entries, outcome.changed_entries == 1 ? "entry" : "entries",
                       outcome.verified ? VERIFIED_CLAUSE : std::string_view());
  }
  return out;
}

// The members appear in the order they are inserted here.
std::string outcome_json(const Outcome& outcome) {
  value::Object object;
  object.insert("dryRun", value::Value(outcome.dry_run));
  object.insert("verified", value::Value(outcome.verified));
  value::Array operations;
  for (const Operation& op : outcome.operations) {
    value::Object item;
    item.insert("action", value::Value(op.action));
    item.insert("side", value::Value(op.side));
    item.insert("path", value::Value(op.path));
    operations.emplace_back(std::move(item));
  }
  object.insert("operations", value::Value(std::move(operations)));
  object.insert("undecided", texts(outcome.undecided));
  // This list, notCompared and warnings are left out when empty; the other lists are written even
  // then, as [], so a reader can count on them.
  if (!outcome.changed_on_both_sides.empty()) object.insert("changedOnBothSides", texts(outcome.changed_on_both_sides));
  object.insert("clashes", texts(outcome.clashes));
  object.insert("moved", texts(outcome.moved));
  if (!outcome.not_compared.empty()) object.insert("notCompared", texts(outcome.not_compared));
  if (!outcome.warnings.empty()) object.insert("warnings", texts(outcome.warnings));
  object.insert("changedEntries", value::Value(outcome.changed_entries));
  object.insert("operationIds", texts(outcome.operation_ids));
  return value::to_pretty_json(value::Value(std::move(object)));
}

std::string command_line_words(std::string message, bool two_way) {
  const std::string_view advice = two_way ? TWO_WAY_ADVICE : ONE_WAY_ADVICE;
  // The search goes on behind the inserted advice, so every occurrence is replaced once and the
  // new text is not scanned again. A message without the advice comes back unchanged.
  for (std::size_t at = message.find(APP_ADVICE); at != std::string::npos;
       at = message.find(APP_ADVICE, at + advice.size()))
    message.replace(at, APP_ADVICE.size(), advice);
  return message;
}

}  // namespace quorvel::cli::sync
