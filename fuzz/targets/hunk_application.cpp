// Hunk application: any hunks applied to any text give a result for every hunk, never a failure;
// the hunks of a plain diff of two texts, applied to the first, give the second, all "applied".
// Input: the first text, a NUL byte, the second text, a NUL byte, hunks as patch text.

#include <cstdint>
#include <string>

#include "driver/fuzz_check.hpp"
#include "engines/patch/apply_hunks.hpp"
#include "face/patch_writers/unified_hunks.hpp"
#include "formats/patch/parse.hpp"

namespace {

using quorvel::patch::PlannedFile;

void check_result(const PlannedFile& file, std::size_t hunk_count) {
  FUZZ_CHECK(file.preview.hunks.size() == hunk_count);
  std::size_t failed = 0;
  for (const auto& hunk : file.preview.hunks) {
    const bool known = hunk.status == "applied" || hunk.status == "offset" || hunk.status == "fuzz" ||
                       hunk.status == "failed";
    FUZZ_CHECK(known);
    FUZZ_CHECK(hunk.line.has_value() == (hunk.status != "failed"));
    FUZZ_CHECK(hunk.fuzz <= 2);
    if (hunk.status == "failed") ++failed;
  }
  FUZZ_CHECK(file.rejected_hunks.size() == failed);
}

void apply_any(std::string_view text, std::string_view hunks) {
  const std::string patch = "--- a\n+++ b\n" + std::string(hunks);
  const auto parsed = quorvel::patch::parse::parse(patch);
  if (!parsed) return;
  for (const auto& section : *parsed) {
    PlannedFile file;
    quorvel::patch::apply_hunks(file, section.hunks, std::string(text));
    check_result(file, section.hunks.size());
    FUZZ_CHECK(file.original_text == text);
  }
}

void apply_own_diff(std::string_view left, std::string_view right) {
  const std::string hunks = quorvel::patch::generate::unified_hunks(left, right, 3);
  if (hunks.empty()) {
    FUZZ_CHECK(left == right);
    return;
  }
  const std::string patch = "--- a\n+++ b\n" + hunks;
  const auto parsed = quorvel::patch::parse::parse(patch);
  FUZZ_CHECK(parsed.has_value() && parsed->size() == 1);
  PlannedFile file;
  quorvel::patch::apply_hunks(file, (*parsed)[0].hunks, std::string(left));
  for (const auto& hunk : file.preview.hunks) FUZZ_CHECK(hunk.status == "applied");
  FUZZ_CHECK(file.patched_text == right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = quorvel::fuzz::split_at(quorvel::fuzz::as_text(data, size), '\0');
  const std::string_view left = parts[0];
  const std::string_view right = parts.size() > 1 ? parts[1] : std::string_view();
  apply_own_diff(left, right);
  if (parts.size() > 2) apply_any(left, parts[2]);
  return 0;
}
