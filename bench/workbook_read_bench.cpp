// Reads two workbooks into sheet text at once, one on a second thread, as the document worker
// does, and prints the two text sizes. Usage: workbook_read_bench LEFT RIGHT

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "formats/workbook/extraction/extraction.hpp"

namespace {

using quorvel::comparison::document::workbook_text::extract_spreadsheet_cancellable;

// Drops the leading dot and lowers only A to Z, so "Book.XLSX" gives "xlsx"; a path with no
// extension gives an empty string.
std::string extension_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: workbook_read_bench LEFT RIGHT\n");
    return 2;
  }
  const std::filesystem::path left = argv[1];
  const std::filesystem::path right = argv[2];
  const auto never = [] { return false; };
  // Written only by the second thread and read only after the inner block has joined it, so
  // neither variable needs a lock.
  std::optional<std::size_t> right_size;
  std::string right_error;
  {
    // Declared after what it captures, and joined by its destructor at the end of the block; the
    // early return below therefore also waits for the right side's read.
    std::jthread other([&] {
      auto read = extract_spreadsheet_cancellable(right, extension_of(right), never);
      if (read) right_size = read->text.size();
      else right_error = read.error().message();
    });
    auto read = extract_spreadsheet_cancellable(left, extension_of(left), never);
    if (!read) {
      std::fprintf(stderr, "%s\n", read.error().message().c_str());
      return 2;
    }
    std::printf("%zu\n", read->text.size());
  }
  // Still empty after the join means the right read failed and left its message in right_error.
  if (!right_size) {
    std::fprintf(stderr, "%s\n", right_error.c_str());
    return 2;
  }
  std::printf("%zu\n", *right_size);
  return 0;
}
