#pragma once

#include <string_view>

namespace quorvel::export_ {

// The label a report gives a comparison mode ("text" and "plainText" are "Plain Text", "binary"
// is "Binary / Image"); a mode it does not know is shown as it is. Letter case matters.
std::string_view mode_label(std::string_view mode) noexcept;

}  // namespace quorvel::export_
