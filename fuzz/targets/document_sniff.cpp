// Document format sniffing: the input is the file; PDF and RTF heads, ZIP packages (central
// directory and mimetype entry) and compound files are told apart, and nothing else is claimed.

#include <cstdint>
#include <string_view>

#include "detection/recognition/document_sniff.hpp"
#include "driver/fuzz_check.hpp"

namespace {

bool is_known_format(std::string_view format) {
  for (std::string_view known : {"pdf", "rtf", "docx", "pptx", "xlsb", "xlsx", "numbers", "odt", "ods", "odp", "xls",
                                 "encrypted", "ole"})
    if (format == known) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const fuzz::InputFile file(fuzz::as_text(data, size));
  if (const auto format = detection::sniff_document_format(file.path())) FUZZ_CHECK(is_known_format(*format));
  return 0;
}
