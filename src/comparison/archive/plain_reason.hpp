#pragma once

#include <string>

#include "comparison/zip/archive.hpp"

namespace quorvel::comparison::archive {

// Why a ZIP archive could not be opened, as a lower-case clause that completes a sentence for the
// user ("it is not a complete ZIP archive: …").
std::string plain_reason(const zip::OpenFailure& failure);

}  // namespace quorvel::comparison::archive
