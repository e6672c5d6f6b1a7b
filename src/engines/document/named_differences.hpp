#pragma once

#include "formats/domain/text_comparison_result.hpp"

namespace quorvel::comparison::document {

// Splits every changed difference whose two lines are of different kinds into a removed and an
// added one, then names comment, speaker-note, link, picture and alt-text differences
// ("Comment changed", "Picture media/a.png replaced by media/b.png").
void name_comment_and_picture_differences(domain::TextComparisonResult& result);

}  // namespace quorvel::comparison::document
