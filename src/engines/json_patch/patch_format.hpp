#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::json_patch {

// The kind of patch: an RFC 6902 operation list or an RFC 7396 merge document.
class PatchFormat {
 public:
  enum Kind : std::uint8_t { JsonPatch, MergePatch };
  constexpr PatchFormat(Kind kind) noexcept : kind_(kind) {}
  // "jsonPatch" or "mergePatch", byte for byte; none for any other name.
  static std::optional<PatchFormat> from_report_format(std::string_view name) noexcept {
    if (name == "jsonPatch") return PatchFormat(JsonPatch);
    if (name == "mergePatch") return PatchFormat(MergePatch);
    return std::nullopt;
  }
  constexpr Kind kind() const noexcept { return kind_; }
  friend constexpr bool operator==(PatchFormat, PatchFormat) = default;

 private:
  Kind kind_;
};

// One generated patch: its whole text (ending with a line break), notes for the user in the
// order they arose, and its count of operations or changed members.
struct JsonPatchExport {
  std::string text;
  std::vector<std::string> notes;
  std::size_t changes = 0;
};

}  // namespace quorvel::comparison::json_patch
