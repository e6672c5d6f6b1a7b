#pragma once

#include "core/sequence_diff/intern.hpp"
#include "engines/text/edit_operation.hpp"

// The intern tables of the sequence-diff core, under the line engine's names.
namespace quorvel::comparison::text {

using sequence_diff::intern;
using sequence_diff::intern_hash;
using sequence_diff::InternTable;
using sequence_diff::NumberInternTable;
using sequence_diff::TextInternTable;

}  // namespace quorvel::comparison::text
