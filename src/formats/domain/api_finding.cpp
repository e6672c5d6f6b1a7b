/*
 * Turns an API finding into a value by chaining its four fields through a RecordWriter, with
 * compatibility written as its spelling.
 */
#include "formats/domain/api_finding.hpp"

#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

value::Value to_value(const ApiFinding& finding) {
  RecordWriter writer;
  writer.put("path", finding.path)
      .put_if_set("ruleId", finding.rule_id)
      .put("compatibility", spelling(finding.compatibility))
      .put("description", finding.description);
  return writer.done();
}

}  // namespace quorvel::domain
