/*
 * Matches the pictures a slide refers to with the image lines already made for the presentation.
 * Slides are handled one by one with a shared `placed` set, and the lines left over are asked for
 * once every slide has been through, since a line counts as unplaced until then.
 */
#include "formats/office/pictures.hpp"

#include <algorithm>

#include "base/document/lines.hpp"
#include "formats/office/slides.hpp"

namespace quorvel::comparison::document {

std::string_view picture_name(std::string_view line) {
  if (!line.starts_with(IMAGE_PREFIX)) return {};
  const std::string_view rest = line.substr(IMAGE_PREFIX.size());
  // The last blank is the divider because names may hold blanks themselves: "[image] media/my
  // pic.png bbbbbbbbbbbb" gives "media/my pic.png". The result points into the line's own text.
  const auto blank = rest.rfind(' ');
  return blank == std::string_view::npos ? rest : rest.substr(0, blank);
}

std::vector<std::string> slide_picture_lines(const std::vector<std::pair<std::string, std::string>>& relationships,
                                             std::span<const std::string> image_lines,
                                             std::unordered_set<std::string>& placed) {
  std::vector<std::string> names;
  for (const auto& [type, target] : relationships) {
    if (!type.ends_with("/image") || target.empty()) continue;
    std::string path = resolve_slide_target(target);
    // Image lines name pictures without the leading "ppt/", so its four characters are cut;
    // targets outside that folder are dropped.
    if (path.starts_with("ppt/")) names.push_back(path.substr(4));
  }
  // Sorting brings equal names together, which unique() needs to remove repeats.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    const auto line = std::find_if(image_lines.begin(), image_lines.end(),
                                   [&](const std::string& l) { return l.starts_with(IMAGE_PREFIX) && picture_name(l) == name; });
    if (line == image_lines.end()) continue;
    lines.push_back(*line);
    // The set does not stop another slide from taking the same line again.
    placed.insert(*line);
  }
  return lines;
}

std::vector<std::string> unplaced_picture_lines(std::span<const std::string> image_lines,
                                                const std::unordered_set<std::string>& placed) {
  std::vector<std::string> lines;
  for (const std::string& line : image_lines)
    if (!placed.contains(line)) lines.push_back(line);
  return lines;
}

}  // namespace quorvel::comparison::document
