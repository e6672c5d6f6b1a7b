// The patch reader: any text parses or fails with one sentence; every hunk read holds as many lines
// as its header counts, and a hunk written back with to_patch_text reads as the same hunk.

#include <cstdint>
#include <string>

#include "driver/fuzz_check.hpp"
#include "formats/patch/parse.hpp"

namespace {

using quorvel::patch::parse::Hunk;
using quorvel::patch::parse::LineKind;

void check_counts(const Hunk& hunk) {
  std::uint64_t old_lines = 0;
  std::uint64_t new_lines = 0;
  for (const auto& line : hunk.lines) {
    if (line.kind != LineKind::added) ++old_lines;
    if (line.kind != LineKind::removed) ++new_lines;
    FUZZ_CHECK(line.text.find('\n') == std::string_view::npos);
  }
  FUZZ_CHECK(old_lines == hunk.old_count);
  FUZZ_CHECK(new_lines == hunk.new_count);
}

void check_written_back(const Hunk& hunk) {
  const std::string text = "--- a\n+++ b\n" + hunk.to_patch_text();
  const auto again = quorvel::patch::parse::parse(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->size() == 1);
  FUZZ_CHECK((*again)[0].hunks.size() == 1);
  Hunk read = (*again)[0].hunks[0];
  read.line = hunk.line;
  FUZZ_CHECK(read == hunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzz::as_text(data, size);
  const auto parsed = quorvel::patch::parse::parse(text);
  if (!parsed) {
    FUZZ_CHECK(parsed.error().kind() == quorvel::errors::AppError::Kind::PatchFailed);
    FUZZ_CHECK(!parsed.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(!parsed->empty());
  for (const auto& section : *parsed) {
    if (section.operation == quorvel::patch::parse::FileOperation::add) FUZZ_CHECK(!section.old_path);
    if (section.operation == quorvel::patch::parse::FileOperation::delete_) FUZZ_CHECK(!section.new_path);
    for (const Hunk& hunk : section.hunks) {
      check_counts(hunk);
      check_written_back(hunk);
    }
  }
  return 0;
}
