// A workbook of any bytes, its kind chosen by the first byte (xlsx, xlsb, xls, ods): it reads
// to sheet text whose every line parses and which stays within the text limit and one cell, or
// to a worded error.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/workbook/extraction/extraction.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::document;
  if (size == 0) return 0;
  static constexpr std::string_view KINDS[] = {"xlsx", "xlsb", "xls", "ods", "xlsm", "ots"};
  const std::string_view kind = KINDS[data[0] % std::size(KINDS)];
  // One private folder for the run, removed when the process ends.
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
      if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder run_folder;
  if (run_folder.path.empty()) return 0;
  const std::filesystem::path& folder = run_folder.path;
  const std::filesystem::path path = folder / ("book." + std::string(kind));
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1),
                                                                 static_cast<std::streamsize>(size - 1));
  const auto result = workbook_text::extract_spreadsheet_cancellable(path, kind, [] { return false; });
  if (!result) {
    FUZZ_CHECK(!result.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(result->text.size() <= workbook_text::SHEET_TEXT_LIMIT + 1'048'576);
  FUZZ_CHECK(!result->notes.empty() && result->notes.front() == workbook_text::STORED_VALUES_NOTE);
  std::string_view text = result->text;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    FUZZ_CHECK(feed != std::string_view::npos);
    const std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed + 1);
    FUZZ_CHECK(line.empty() || sheet_text::parse_spreadsheet_line(line));
  }
  return 0;
}
