// Extracts the text of one PDF with the reading road and prints its size and page count, for
// timing against other text extractors (bench/pdf_compare.sh).
#include <cstdio>

#include "formats/pdf/pdf_text.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pdf_extract_bench FILE.pdf\n");
    return 2;
  }
  auto result = quorvel::comparison::document::extract_pdf_cancellable(argv[1], std::nullopt, std::nullopt, {});
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return 2;
  }
  std::printf("%zu bytes of text, %zu pages\n", result->text.size(), result->page_offsets.size());
  return 0;
}
