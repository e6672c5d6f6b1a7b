/*
 * Passes the value on to value::display_text and returns its text unchanged.
 */
#include "core/export/display_json.hpp"

#include "base/value/display_text.hpp"

namespace quorvel::export_ {

std::string display_json(const value::Value& v) { return value::display_text(v); }

}  // namespace quorvel::export_
