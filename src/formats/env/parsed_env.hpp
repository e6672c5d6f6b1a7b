#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/warnings/source_warning.hpp"

namespace quorvel::comparison::env {

// The variables of one environment file, and what reading it noticed.
struct ParsedEnv {
  // (name, the earlier value a repeated assignment replaced), in text order.
  std::vector<std::pair<std::string, std::string>> duplicates;
  // ("line N", the entry's lines as written), in text order.
  std::vector<std::pair<std::string, std::string>> malformed;
  // The last value of each name, by the byte order of the names.
  std::map<std::string, std::string, std::less<>> variables;
};

// Never fails: lines that fit no form are recorded as malformed.
ParsedEnv parse(std::string_view text);

// The repetitions, then the malformed entries, as warnings of the side; the grouping text holds
// values and raw lines so that both sides' same findings pair up, and is never shown.
std::vector<warnings::SourceWarning> warning_messages(const ParsedEnv& parsed, std::string_view side_label);

}  // namespace quorvel::comparison::env
