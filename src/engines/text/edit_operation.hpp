#pragma once

#include "core/sequence_diff/edit_operation.hpp"

// The edit scripts of the sequence-diff core, under the line engine's names.
namespace quorvel::comparison::text {

// One identity per compared line, token or key.
using LineId = sequence_diff::Identity;

using sequence_diff::append_operation;
using sequence_diff::CancelCheck;
using sequence_diff::changed_count;
using sequence_diff::EditKind;
using sequence_diff::EditOperation;
using sequence_diff::EditScript;
using sequence_diff::equal_count;
using sequence_diff::never_cancel;
using sequence_diff::renumbered;

}  // namespace quorvel::comparison::text
