// Format and language detection: the first line of the input is the file's path, the rest its
// decoded content (the detectors also meet text that is not valid UTF-8 here).

#include <cstdint>
#include <filesystem>
#include <string>

#include "dispatch/registry/modes.hpp"
#include "detection/recognition/content_format.hpp"
#include "detection/recognition/file_name.hpp"
#include "detection/recognition/language.hpp"
#include "detection/recognition/path_format.hpp"
#include "detection/recognition/source_format.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::detection;
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::size_t line_end = input.find('\n');
  const std::filesystem::path path(std::string(input.substr(0, line_end)));
  const std::string_view content = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  const Language content_language = detect_language_from_content(content);
  const SourceFormat format = detect_content_with_language(content, content_language);
  // Every kind detection gives has its mode in the registry's table.
  FUZZ_CHECK(quorvel::comparison::registry::mode_of(format).kind == format);
  const auto [path_format, language] = detect_path_and_language(path, content);
  FUZZ_CHECK(quorvel::comparison::registry::mode_of(path_format).kind == path_format);
  (void)language_with_content(path, content_language);
  (void)detect_path_format(path, ContentHint{content, content_language, language});
  if (const auto name = file_name(path)) (void)extension_of(*name);
  (void)lower_extension(path);

  for (unsigned minimum = 0; minimum <= 3; ++minimum) (void)looks_like_table(content, minimum);
  (void)read_json_markers(content);
  (void)is_http_exchange_record(content);
  (void)has_typescript_annotation(content);
  (void)looks_like_ini(content);
  (void)looks_like_json_lines(content);
  (void)looks_like_html(content);
  (void)looks_like_plist(content);
  (void)looks_like_xml(content);
  (void)looks_like_env(content);
  return 0;
}
