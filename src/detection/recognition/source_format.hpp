#pragma once

#include "formats/domain/source_format.hpp"

namespace quorvel::detection {

// Detection answers in the kinds of the result model.
using domain::SourceFormat;

}  // namespace quorvel::detection
