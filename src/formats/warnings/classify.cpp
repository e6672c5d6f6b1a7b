/*
 * Decides which source warnings count as material and keeps the list to a fixed length. Warnings
 * with the same pairing key on both sides cancel one for one, and those beyond the smaller side's
 * count are material. This takes two passes, since the totals of both sides must be known before
 * the first warning is judged.
 */
#include "formats/warnings/classify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace quorvel::comparison::warnings {

namespace {

constexpr std::string_view left_out_sentence = "{} more warnings about the sources are not listed";

using SideCounts = std::array<std::size_t, 2>;

std::size_t side_index(Source side) { return side == Source::Left ? 0 : 1; }

}  // namespace

std::vector<ClassifiedWarning> classify(std::span<const std::pair<Source, SourceWarning>> warnings) {
  std::unordered_map<std::string_view, SideCounts> totals;
  for (const auto& [side, warning] : warnings)
    if (auto key = warning.pairing_key()) ++totals[*key][side_index(side)];

  std::unordered_map<std::string_view, SideCounts> running;
  std::vector<ClassifiedWarning> out;
  out.reserve(warnings.size());
  for (const auto& [side, warning] : warnings) {
    bool material = warning.kind == SourceWarning::Kind::Material;
    if (auto key = warning.pairing_key()) {
      const SideCounts& total = totals[*key];
      std::size_t seen = ++running[*key][side_index(side)];
      // With three on the left and one on the right the minimum is 1, so the left's second and
      // third are material and the right's is not.
      material = seen > std::min(total[0], total[1]);
    }
    out.push_back(ClassifiedWarning{warning.message, material});
  }
  if (auto summary = leave_out_excess(out)) out.push_back(std::move(*summary));
  return out;
}

std::optional<ClassifiedWarning> leave_out_excess(std::vector<ClassifiedWarning>& warnings) {
  if (warnings.size() <= listed_warnings_cap) return std::nullopt;
  std::size_t left_out = warnings.size() - listed_warnings_cap;
  // The tail is examined before resize drops it, so a material warning that is cut still makes the
  // summary material.
  bool material = std::any_of(warnings.begin() + listed_warnings_cap, warnings.end(),
                              [](const ClassifiedWarning& w) { return w.material; });
  warnings.resize(listed_warnings_cap);
  return ClassifiedWarning{fmt::format(left_out_sentence, left_out), material};
}

}  // namespace quorvel::comparison::warnings
