#include "cli/arguments/internal/grammars.hpp"

// These commands have no grammar in this build yet; routing answers them with a failure
// that names the command.
namespace quorvel::cli::arguments {

ParseResult parse_batch(const Arguments&) { return Unavailable{"--batch"}; }
ParseResult parse_merge(const Arguments&) { return Unavailable{"--merge"}; }
ParseResult parse_diff3(const Arguments&) { return Unavailable{"-m"}; }
ParseResult parse_conflicts(const Arguments&) { return Unavailable{"--conflicts"}; }
ParseResult parse_apply_patch(const Arguments&) { return Unavailable{"--apply-patch"}; }
ParseResult parse_save_snapshot(const Arguments&) { return Unavailable{"--save-snapshot"}; }
ParseResult parse_sync(const Arguments&) { return Unavailable{"--sync"}; }
ParseResult parse_three_way(const Arguments&) { return Unavailable{"--three-way"}; }

}  // namespace quorvel::cli::arguments
