// The patch writers against the patch reader: the hunks of two texts parse, and applied to the
// first text give the second; a folder patch's section of the two texts (as text or as binary
// files, with a name from the third part) reads back with its name, its hunks or its literal.
// Input: the first text, a NUL byte, the second text, a NUL byte, a file name.

#include <cstdint>
#include <string>

#include "base/encodings/utf8.hpp"
#include "driver/fuzz_check.hpp"
#include "engines/patch/apply_hunks.hpp"
#include "face/patch_writers/folder_patch.hpp"
#include "face/patch_writers/unified_hunks.hpp"
#include "formats/patch/parse.hpp"

namespace {

using quorvel::patch::PlannedFile;
namespace generate = quorvel::patch::generate;
namespace parse = quorvel::patch::parse;

void check_hunks(std::string_view left, std::string_view right) {
  const std::string hunks = generate::unified_hunks(left, right, 3);
  if (hunks.empty()) {
    FUZZ_CHECK(left == right);
    return;
  }
  const std::string patch = "--- a\n+++ b\n" + hunks;
  const auto parsed = parse::parse(patch);
  FUZZ_CHECK(parsed.has_value() && parsed->size() == 1);
  PlannedFile file;
  quorvel::patch::apply_hunks(file, (*parsed)[0].hunks, std::string(left));
  for (const auto& hunk : file.preview.hunks) FUZZ_CHECK(hunk.status == "applied");
  FUZZ_CHECK(file.patched_text == right);
}

// A name the folder comparison could list: UTF-8 text without an empty, "." or ".." component.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/' || !quorvel::encodings::is_valid_utf8(name)) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

void check_section(std::string_view left, std::string_view right, std::string_view name, bool as_binary) {
  const auto side = [&](std::string_view bytes) {
    generate::Side made{std::string(bytes), std::nullopt, "100644", false};
    if (!as_binary) made.text = made.contents;
    return made;
  };
  const generate::Section section = generate::file_section(name, side(left), side(right));
  if (left == right) {
    FUZZ_CHECK(section.text.empty());
    return;
  }
  FUZZ_CHECK(section.binary == as_binary);
  const auto parsed = parse::parse(section.text);
  FUZZ_CHECK(parsed.has_value());
  if (!as_binary && section.text.find("\n@@ ") == std::string::npos) return;  // the same lines
  FUZZ_CHECK(parsed->size() == 1);
  const parse::FilePatch& read = (*parsed)[0];
  FUZZ_CHECK(read.git);
  FUZZ_CHECK(read.old_path == "a/" + std::string(name));
  FUZZ_CHECK(read.new_path == "b/" + std::string(name));
  if (as_binary) {
    FUZZ_CHECK(read.binary && read.literal == right);
    return;
  }
  PlannedFile file;
  quorvel::patch::apply_hunks(file, read.hunks, std::string(left));
  FUZZ_CHECK(file.patched_text == right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = quorvel::fuzz::split_at(quorvel::fuzz::as_text(data, size), '\0');
  const std::string_view left = parts[0];
  const std::string_view right = parts.size() > 1 ? parts[1] : std::string_view();
  check_hunks(left, right);
  const std::string_view name = parts.size() > 2 ? parts[2] : std::string_view("file.txt");
  if (!plausible_name(name)) return 0;
  check_section(left, right, name, false);
  check_section(left, right, name, true);
  return 0;
}
