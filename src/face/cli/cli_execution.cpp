/*
 * Builds the JSON result of one comparison in a single growing string, with members in the order
 * of the calls. result_document drives a DocumentWriter, whose value methods all go through member
 * for the separator and key before appending the value, until done closes the object. Absent
 * optional members are left out, not written as null.
 */
#include "face/cli/cli_execution.hpp"

#include <string_view>
#include <vector>

#include "base/value/json_writer.hpp"

namespace quorvel::cli {

namespace {

// The document is written member by member rather than built as one tree, so that a large
// differences array is written where it lies instead of being copied first.
class DocumentWriter {
 public:
  DocumentWriter() { text_ = "{"; }

  void member(std::string_view key) {
    // The separator goes before a key, never after a value, so skipping an optional member cannot
    // leave a stray comma.
    text_ += first_ ? "\n  " : ",\n  ";
    first_ = false;
    value::append_json_string(text_, key);
    text_ += ": ";
  }
  void text(std::string_view key, std::string_view value) {
    member(key);
    value::append_json_string(text_, value);
  }
  void tree(std::string_view key, const value::Value& value) {
    member(key);
    // The value sits one level inside the document; the 1 keeps its inner lines indented to match.
    value::append_pretty_json(text_, value, 1);
  }
  void differences(std::string_view key, const comparison::runner::Differences& differences) {
    member(key);
    comparison::runner::append_differences_json(text_, differences, 1);
  }
  void count(std::string_view key, std::uint64_t count) { tree(key, value::Value(count)); }
  void texts(std::string_view key, const std::vector<std::string>& texts) {
    value::Array items;
    items.reserve(texts.size());
    for (const auto& text : texts) items.emplace_back(text);
    tree(key, value::Value(std::move(items)));
  }
  // Callable on an rvalue only, because it moves the text out and leaves the writer spent.
  std::string done() && {
    text_ += "\n}";
    return std::move(text_);
  }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace

std::string result_document(const CliExecution& execution) {
  const auto& run = execution.run;
  DocumentWriter document;
  // The mode pointer starts as null and must be set before this call.
  document.text("mode", execution.mode->name);
  document.text("left", execution.left_name);
  document.text("right", execution.right_name);
  document.tree("summary", domain::to_value(run.summary));
  // Tests presence, not the number: a count of 0 is still written.
  if (execution.breaking) document.count("breaking", *execution.breaking);
  if (execution.to_review) document.count("toReview", *execution.to_review);
  document.differences("differences", run.differences);
  document.texts("warnings", run.warnings);
  if (!run.notes.empty()) document.texts("notes", run.notes);
  if (const auto* table = std::get_if<comparison::runner::TableResult>(&run.differences)) {
    if (!table->added_columns.empty()) document.texts("addedColumns", table->added_columns);
    if (!table->removed_columns.empty()) document.texts("removedColumns", table->removed_columns);
  }
  return std::move(document).done();
}

}  // namespace quorvel::cli
