#pragma once

#include "core/sequence_diff/sequence_diff_test_support.hpp"
#include "engines/text/edit_operation.hpp"

namespace quorvel::comparison::text {

using sequence_diff::delete_op;
using sequence_diff::equal_op;
using sequence_diff::insert_op;
using sequence_diff::letter_ids;
using sequence_diff::LetterCase;
using sequence_diff::replace_op;
using sequence_diff::script_problem;

}  // namespace quorvel::comparison::text
