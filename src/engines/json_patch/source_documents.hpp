#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/data_format.hpp"
#include "formats/data/data_input.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::json_patch {

struct SourceDocument {
  value::Document document;
  // Spellings the reader listed apart from those the document's numbers keep.
  value::SpellingTable spellings;
};

// Reads one document of a patch as the JSON value the patch addresses. `role` is "original" for
// the document the patch applies to and "updated" for the other; notes on how the original was
// read (and on what either holds that JSON has not) are appended to `notes` once each. Documents
// holding what no JSON value holds are refused.
std::expected<SourceDocument, errors::AppError> read_document(data::DataFormat format, data::DataInput input,
                                                              std::string_view side_label, std::string_view role,
                                                              std::vector<std::string>& notes);

}  // namespace quorvel::comparison::json_patch
