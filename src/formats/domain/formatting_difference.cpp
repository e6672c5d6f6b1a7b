/*
 * Turns a passage into a data tree object, putting text before changes so the written order is
 * fixed.
 */
#include "formats/domain/formatting_difference.hpp"

#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

value::Value to_value(const FormattedPassage& passage) {
  RecordWriter w(2);
  w.put_if_set("text", passage.text);
  w.put("changes", strings_value(passage.changes));
  return w.done();
}

}  // namespace quorvel::domain
