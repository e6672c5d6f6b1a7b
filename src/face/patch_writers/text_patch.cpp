/*
 * Builds a patch in three steps: the counted or chosen changes are taken over into the left text,
 * the result is diffed against the left text, and notes, labels and hunks are joined. Diffing
 * against the patched text keeps uncounted differences out of the hunks.
 */
#include "face/patch_writers/text_patch.hpp"

#include "face/patch_writers/patched_text.hpp"
#include "face/patch_writers/unified_hunks.hpp"

namespace quorvel::patch::generate {

namespace {

constexpr std::size_t PATCH_CONTEXT = 3;

}  // namespace

std::string header_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (const char c : label) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string text_patch(std::string_view left, std::string_view left_label, std::string_view right,
                       std::string_view right_label, const domain::TextCompareOptions& options,
                       std::optional<std::string_view> language, const ChosenLines* chosen,
                       std::span<const std::string> notes) {
  // The shortcut needs a null `chosen`: a given choice, even an empty one, may leave changes out
  // and goes through patched_text.
  const std::string patched = chosen == nullptr && patched_text_is_right(left, right, options)
                                  ? std::string(right)
                                  : patched_text(left, right, options, language, nullptr, chosen);
  std::string hunks = unified_hunks(left, patched, PATCH_CONTEXT);
  std::string out;
  for (const std::string& note : notes) {
    // Break bytes are replaced one by one, so "\r\n" becomes two spaces.
    for (const char c : note) out += c == '\n' || c == '\r' ? ' ' : c;
    out += '\n';
  }
  if (!notes.empty()) out += '\n';
  if (hunks.empty()) return out;
  out += "--- " + header_label(left_label) + "\n+++ " + header_label(right_label) + "\n";
  out += hunks;
  return out;
}

}  // namespace quorvel::patch::generate
