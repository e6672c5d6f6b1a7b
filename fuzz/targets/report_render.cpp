// A report request of any shape in every format: the renderer gives bytes or a failure it words
// (a patch of documents that do not read fails as their reader does); never a crash. HTML pages
// are valid UTF-8 and hold no script; CSV and Markdown are valid UTF-8 too.
//
// Input: a byte choosing the format, one choosing the mode and the switches, then parts between
// NUL bytes: left text, right text, differences (JSON), left name, right name, a note.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/encodings/utf8.hpp"
#include "driver/fuzz_check.hpp"
#include "face/report_render/report_rendering.hpp"
#include "formats/json/syntax.hpp"

namespace {

constexpr std::array<std::string_view, 10> FORMATS = {"html", "htmlTable", "markdown", "json", "csv",
                                                      "unified", "jsonPatch", "mergePatch", "docx", "other"};
constexpr std::array<std::string_view, 13> MODES = {"plainText", "document", "json", "yaml", "csv", "folder",
                                                    "environmentFile", "httpResponse", "archive", "binary",
                                                    "plist", "notebook", "unknown"};

std::string part(const std::vector<std::string_view>& parts, std::size_t index) {
  return index < parts.size() ? quorvel::encodings::lossy_utf8(parts[index]) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const auto format_byte = fuzz::take_byte(input);
  const auto mode_byte = fuzz::take_byte(input);
  const auto parts = fuzz::split_at(input, '\0');

  domain::ExportRequest request;
  request.format = std::string(FORMATS[format_byte % FORMATS.size()]);
  request.comparison_mode = std::string(MODES[mode_byte % MODES.size()]);
  request.path = "report";
  request.left_name = part(parts, 3);
  request.right_name = part(parts, 4);
  if (parts.size() > 0 && (mode_byte & 0x10) == 0) request.left_content = part(parts, 0);
  if (parts.size() > 1 && (mode_byte & 0x20) == 0) request.right_content = part(parts, 1);
  if (auto read = comparison::json::syntax::read_value(parts.size() > 2 ? parts[2] : std::string_view()))
    request.differences = std::move(read->value);
  if (parts.size() > 5) request.notes.push_back(part(parts, 5));
  domain::TextCompareOptions text;
  text.ignore_line_order = (format_byte & 0x40) != 0;
  text.normalize_line_endings = (format_byte & 0x80) == 0;
  request.options = domain::export_options(text, {}, false);
  request.layout = (mode_byte & 0x40) != 0 ? "unified" : "sideBySide";
  request.theme = (mode_byte & 0x80) != 0 ? "dark" : "light";
  request.colors = "redGreen";
  if ((format_byte & 0x20) != 0) request.context = format_byte & 0x07;
  // Paths that name nothing: a folder page embeds nothing and a property list reads nothing.
  request.left_path = "/nonexistent/quorvel-fuzz/left";
  request.right_path = "/nonexistent/quorvel-fuzz/right";
  request.secrets = request.comparison_mode == "environmentFile" ? domain::SecretTexts::EnvironmentFile
                    : request.comparison_mode == "httpResponse" ? domain::SecretTexts::HttpMessage
                                                                : domain::SecretTexts::None;

  const auto rendered = export_::render(request);
  if (!rendered) {
    const auto kind = rendered.error().kind();
    const bool patch = request.format == "jsonPatch" || request.format == "mergePatch";
    FUZZ_CHECK(kind == errors::AppError::Kind::ExportFailed ||
               (patch && (errors::AppError::is_malformed_source(kind) || rendered.error().is_reading_failure() ||
                          kind == errors::AppError::Kind::SourceIo || kind == errors::AppError::Kind::Io)));
    return 0;
  }
  if (request.format == "unified" || request.format == "jsonPatch" || request.format == "mergePatch") return 0;
  FUZZ_CHECK(encodings::is_valid_utf8(*rendered));
  if (request.format == "html" || request.format == "htmlTable") {
    FUZZ_CHECK(rendered->starts_with("<!doctype html>"));
    FUZZ_CHECK(rendered->find("<script") == std::string::npos);
    FUZZ_CHECK(rendered->find("<SCRIPT") == std::string::npos);
  }
  return 0;
}
