// Stored records read from JSON text: every record reader meets the same document. A record that
// reads writes back as valid UTF-8 JSON that reads to the same record.

#include <cstdint>
#include <string>

#include "formats/domain/folder_entry.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/merge_result.hpp"
#include "formats/domain/record_arrays.hpp"
#include "formats/domain/stored/record_text.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/structured_difference.hpp"
#include "formats/domain/text_options.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"

namespace {

using namespace quorvel;

// Reads the tree with `read`; what reads must survive writing, parsing and reading again.
template <typename Read, typename Write>
void check_reader(const value::Value& tree, Read read, Write write) {
  // A refusal is a valid outcome as long as its error has words; the round trip below is for trees
  // that read.
  auto record = read(tree);
  if (!record) {
    FUZZ_CHECK(!record.error().text().empty());
    return;
  }
  const std::string written = value::to_compact_json(write(*record));
  FUZZ_CHECK(encodings::is_valid_utf8(written));
  // The written text goes through parsing again with the same reader, so a fault in the writer,
  // the parser or the reader shows up as a failed read or an unequal record.
  auto again = domain::stored::read_record_text(written, read);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *record);
}

// Record is deduced from the vector a list reader returns, so one function writes both the ignore
// rules and the folder entries.
template <typename Record>
value::Value list_value(const std::vector<Record>& records) {
  return domain::array_of(records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::domain;
  // The text is parsed once and the same tree is offered to each reader below; text that does not
  // parse ends the run here.
  auto tree = stored::parse_record_text(fuzz::as_text(data, size));
  if (!tree) {
    FUZZ_CHECK(!tree.error().text().empty());
    return 0;
  }
  // Being generic, the lambda picks the to_value for each record type when check_reader calls it;
  // the bare name could not be passed, since its type would not be deduced.
  const auto one = [](const auto& record) { return to_value(record); };
  check_reader(*tree, read_line_difference, one);
  check_reader(*tree, read_line_differences, one);
  check_reader(*tree, read_text_compare_options, one);
  check_reader(*tree, read_text_ignore_rule, one);
  check_reader(*tree, read_text_ignore_rules, [](const auto& rules) { return list_value(rules); });
  check_reader(*tree, read_sync_point, one);
  check_reader(*tree, read_structured_compare_options, one);
  // The lambda gives check_reader a reader that is called with the tree alone.
  check_reader(*tree, [](const value::Value& v) { return read_structured_differences(v); }, one);
  check_reader(*tree, read_folder_entry, one);
  check_reader(*tree, read_folder_entries, [](const auto& entries) { return list_value(entries); });
  check_reader(*tree, read_three_way_merge_result, one);
  check_reader(*tree, read_merge_conflict_region, one);
  check_reader(*tree, read_data_merge_report, one);
  return 0;
}
