#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::document::word97 {

// The target of a HYPERLINK field code: the quoted or first word after "HYPERLINK", or "#" and
// the bookmark after a "\l" switch; none for any other field or switch.
std::optional<std::string> hyperlink_target(std::string_view code);

}  // namespace quorvel::comparison::document::word97
