#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engines/document/formatting/change_selection.hpp"
#include "dispatch/runner/execution.hpp"
#include "formats/domain/record_arrays.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::runner {

namespace {

// The lines of a document comparison that compared formatting say which kind of change each is,
// and a formatting change says what changed where.
value::Value extracted_value(const ExtractedResult& result) {
  return document::formatting::listed_differences(result.differences, result.formatting_compared,
                                                  result.formatting_differences);
}

// The byte comparison and its ranges; else the pixel record, then the comparison's own differences.
value::Value byte_value(const ByteResult& result) {
  value::Array items;
  if (result.bytes) {
    items.reserve(result.ranges.size() + 1);
    items.push_back(domain::to_value(*result.bytes));
    for (const domain::ByteRange& range : result.ranges) items.push_back(domain::to_value(range));
    return value::Value(std::move(items));
  }
  items.reserve(result.differences.size() + 1);
  if (result.pixels) items.push_back(*result.pixels);
  for (const domain::StructuredDifference& difference : result.differences) items.push_back(domain::to_value(difference));
  return value::Value(std::move(items));
}

}  // namespace

ComparisonExecution structured_execution(domain::StructuredComparisonResult&& result, bool keep_documents) {
  ComparisonExecution execution;
  std::shared_ptr<const ReadDocuments> documents;
  if (keep_documents) {
    documents = std::make_shared<const ReadDocuments>(
        ReadDocuments{std::move(result.left_document), std::move(result.right_document),
                      std::move(result.left_spellings), std::move(result.right_spellings)});
  }
  execution.differences = StructuredResult{std::move(result.differences), std::nullopt, std::move(documents)};
  execution.warnings = std::move(result.warnings);
  execution.notes = std::move(result.notes);
  execution.summary = result.summary;
  return execution;
}

value::Value differences_value(const Differences& differences) {
  return std::visit(
      [](const auto& result) -> value::Value {
        using Result = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<Result, ByteResult>) {
          return byte_value(result);
        } else if constexpr (std::is_same_v<Result, ExtractedResult>) {
          return extracted_value(result);
        } else {
          return domain::array_of(result.differences);
        }
      },
      differences);
}

void append_differences_json(std::string& out, const Differences& differences, std::size_t depth) {
  // A byte comparison's ranges, thousands of them, are written straight into the text, as the
  // whole array's tree would be.
  if (const auto* byte = std::get_if<ByteResult>(&differences); byte != nullptr && byte->bytes) {
    value::PrettyArray items(out, depth);
    value::append_pretty_json(out, domain::to_value(*byte->bytes), items.item());
    for (const domain::ByteRange& range : byte->ranges) domain::append_pretty_json(out, range, items.item());
    items.close();
    return;
  }
  // A folder's records, thousands of them, are written each to a text of its own on the pool
  // (at the depth of the array's items), and the texts joined in order.
  if (const auto* entries = std::get_if<EntryResult>(&differences); entries != nullptr && !entries->differences.empty()) {
    const std::vector<domain::FolderEntryDifference>& records = entries->differences;
    value::PrettyArray items(out, depth);
    const std::size_t item_depth = items.item();
    std::vector<std::string> texts(records.size());
    using Range = tbb::blocked_range<std::size_t>;
    tbb::parallel_for(Range(0, records.size(), 16), [&](const Range& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i)
        value::append_pretty_json(texts[i], domain::to_value(records[i]), item_depth);
    });
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) (void)items.item();
      out += texts[i];
    }
    items.close();
    return;
  }
  const auto* structured = std::get_if<StructuredResult>(&differences);
  if (structured == nullptr) {
    value::append_pretty_json(out, differences_value(differences), depth);
    return;
  }
  value::PrettyArray items(out, depth);
  for (const auto& difference : structured->differences) domain::append_pretty_json(out, difference, items.item());
  items.close();
}

std::size_t listed_count(const Differences& differences) {
  return std::visit(
      [](const auto& result) -> std::size_t {
        using Result = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<Result, ByteResult>) {
          if (result.bytes) return result.ranges.size() + 1;
          return result.differences.size() + (result.pixels ? 1 : 0);
        } else {
          return result.differences.size();
        }
      },
      differences);
}

}  // namespace quorvel::comparison::runner
