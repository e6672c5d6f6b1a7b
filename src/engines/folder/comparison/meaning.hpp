#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engines/folder/folder_compare_options.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::folder {

// The text options of a folder comparison, or none when no text switch, enabled rule or
// number tolerance is set.
std::optional<domain::TextCompareOptions> text_rules(const FolderCompareOptions& options);

// The lower-case extension of a path's last name ("" for ".env" and names without one).
std::string semantic_extension(std::string_view path);
// Whether files of this name are compared by meaning.
bool compared_by_meaning(std::string_view path);

enum class MeaningAnswer { Equal, NotEqual, DoesNotApply };

// Two data files compared by their values; every problem answers DoesNotApply.
MeaningAnswer semantic_files_equal(std::string_view relative_path, const std::string& left_path,
                                   const std::string& right_path, const FolderCompareOptions& options);

// Whether two texts match under the comparison's text options.
bool text_files_match_by_rules(const std::string& left_path, const std::string& right_path,
                               const FolderCompareOptions& options);

// Whether two texts differ in their line endings and nothing else.
bool differ_only_in_line_endings(const std::string& left_path, const std::string& right_path);

}  // namespace quorvel::comparison::folder
