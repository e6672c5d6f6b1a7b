#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// Where the picture lines of a presentation go: each slide takes the lines of the pictures it
// shows, and the rest stand before the first slide.
namespace quorvel::comparison::document {

// The name of a picture line: the text between "[image] " and the line's last blank.
std::string_view picture_name(std::string_view line);

// The picture lines of one slide, from its relationships as (type, target) pairs as written: the
// image targets resolved against "ppt/slides", sorted and distinct, each matched to the first
// image line of that name. Each line placed is recorded in `placed`.
std::vector<std::string> slide_picture_lines(const std::vector<std::pair<std::string, std::string>>& relationships,
                                             std::span<const std::string> image_lines,
                                             std::unordered_set<std::string>& placed);

// The image lines no slide placed, in their order.
std::vector<std::string> unplaced_picture_lines(std::span<const std::string> image_lines,
                                                const std::unordered_set<std::string>& placed);

}  // namespace quorvel::comparison::document
