#pragma once

#include <string>

namespace quorvel::cli {

// The text of --list-encodings: the encodings by group, then a note on the names accepted.
std::string encoding_list();

}  // namespace quorvel::cli
