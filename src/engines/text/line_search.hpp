#pragma once

#include "core/sequence_diff/edit_search.hpp"
#include "engines/text/edit_operation.hpp"

// The step-bounded search of the sequence-diff core, under the line engine's names.
namespace quorvel::comparison::text {

using LineSearch = sequence_diff::IdentitySearch;
using sequence_diff::diff_ids;
using sequence_diff::EditSink;

}  // namespace quorvel::comparison::text
