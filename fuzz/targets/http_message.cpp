// HTTP messages: reading into the value form, the source layout, the body spellings and the
// masking of credentials. The masking keeps every line that names no credential header byte for
// byte, and leaves a JSON form that names none (and escapes nothing) unchanged. A credential header
// line put into the text at any line start (its name and line break chosen by the first byte)
// shows its value in no output of an HTTP comparison: terminal report, JSON result, summary, and
// the unified diff to a pipe and to a terminal.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/compare_outcome.hpp"
#include "formats/http/credentials.hpp"
#include "formats/http/message.hpp"
#include "formats/http/source.hpp"
#include "dispatch/registry/modes.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/file.hpp"
#include "base/value/tree_bridge.hpp"

namespace {

using namespace quorvel;

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    out.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

bool names_credential(std::string_view text) {
  // Letters lowered as header names are, so that a KELVIN SIGN counts as a k.
  const std::string lowered = comparison::http::header_name(text);
  return std::any_of(comparison::http::CREDENTIAL_HEADERS.begin(), comparison::http::CREDENTIAL_HEADERS.end(),
                     [&](std::string_view name) { return lowered.find(name) != std::string::npos; });
}

// Whether the masking takes the text as a JSON form: "{" after byte order marks, white space and
// comments.
bool json_form(std::string_view text) {
  while (true) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    text = encodings::trim_unicode_white_space_start(text);
    if (text.starts_with("//")) {
      text.remove_prefix(std::min(text.find_first_of("\r\n"), text.size()));
    } else if (text.starts_with("/*")) {
      const std::size_t close = text.find("*/", 2);
      text.remove_prefix(close == std::string_view::npos ? text.size() : close + 2);
    } else {
      return text.starts_with('{');
    }
  }
}

// Credential header names as files write them: any letter case, white space around, a KELVIN SIGN
// for a k.
constexpr std::array<std::string_view, 10> CREDENTIAL_NAMES = {
    "Authorization", "PROXY-AUTHORIZATION", "cookie",       "Set-Cookie",   "set-cookie2",
    "X-Api-Key",     "x-api-\u212Aey",      "X-AUTH-TOKEN", "\u00A0Cookie ", "\tAuthorization",
};
constexpr std::array<std::string_view, 3> LINE_BREAKS = {"\n", "\r\n", "\r"};
constexpr std::string_view MARKER = "qvsecret";

const std::filesystem::path& input_folder() {
  static const std::filesystem::path folder = [] {
    // The reports are compared without colour, so that a value cannot hide between its codes.
    setenv("NO_COLOR", "1", 1);
    std::string name = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) ::quorvel::fuzz::check_failed("mkdtemp", __FILE__, __LINE__);
    return std::filesystem::path(name);
  }();
  return folder;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = file_io::File::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!file || !file->write_all(bytes)) fuzz::check_failed("writing an input file", __FILE__, __LINE__);
}

// The text with a credential header line put at the start of its line `line` (counted around).
std::string with_credential_line(std::string_view text, std::uint8_t choice, std::size_t line, std::string_view value) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  const std::size_t at = starts[line % starts.size()];
  std::string out(text.substr(0, at));
  out += CREDENTIAL_NAMES[choice % CREDENTIAL_NAMES.size()];
  out += ": ";
  out += value;
  out += LINE_BREAKS[(choice / CREDENTIAL_NAMES.size()) % LINE_BREAKS.size()];
  out += text.substr(at);
  return out;
}

// Every output form of an HTTP comparison of the text with a marked credential line on each side.
void check_marked_credentials(std::string_view input) {
  const std::uint8_t choice = fuzz::take_byte(input);
  const std::uint8_t line = fuzz::take_byte(input);
  if (input.find(MARKER) != std::string_view::npos) return;
  // A name written with characters beyond ASCII is that name only in a file read as UTF-8; in
  // one read in a legacy encoding its bytes are other characters, and no credential's name.
  const std::string_view name = CREDENTIAL_NAMES[choice % CREDENTIAL_NAMES.size()];
  const bool ascii_name = std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii_name && encodings::valid_utf8_prefix(input) != input.size()) return;
  const std::filesystem::path left = input_folder() / "a.http";
  const std::filesystem::path right = input_folder() / "b.http";
  write_file(left, with_credential_line(input, choice, line, "Bearer qvsecret-left"));
  write_file(right, with_credential_line(input, choice, line, "qvsecret-right 1"));
  using Format = cli::arguments::CompareOutputFormat;
  const std::pair<Format, bool> forms[] = {
      {Format::Terminal, false}, {Format::Json, false}, {Format::Summary, false},
      {Format::Unified, false},  {Format::Unified, true},
  };
  for (const auto& [format, terminal] : forms) {
    cli::arguments::CompareOptions options;
    options.left = left.native();
    options.right = right.native();
    options.mode = comparison::registry::find_mode("http");
    options.format = format;
    const auto outcome = cli::compare_outcome(options, terminal);
    FUZZ_CHECK(outcome.standard_output.find(MARKER) == std::string::npos);
    FUZZ_CHECK(outcome.standard_error.find(MARKER) == std::string::npos);
  }
}

}  // namespace

value::SpellingTable by_pointer(value::SpellingTable table) {
  std::ranges::sort(table, {}, &value::NumberSpelling::pointer);
  return table;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (auto parsed = comparison::http::parse(text, "Left")) {
    FUZZ_CHECK(parsed->document.root().get("headers") != nullptr && parsed->document.root().get("body") != nullptr);
    const auto spellings = comparison::http::body_spellings(text, value::to_value(parsed->document.root()));
    for (const auto& spelling : spellings) FUZZ_CHECK(spelling.pointer.starts_with("/body"));
    // Reading keeps the spellings the layout finds; a carriage return or a byte-order mark may
    // make the two cut a body differently.
    // Both are looked up by pointer, so their orders may differ (a repeated name's value stands
    // at its first place in the tree).
    if (text.find('\r') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF"))
      FUZZ_CHECK(by_pointer(parsed->spellings) == by_pointer(spellings));
  } else {
    FUZZ_CHECK(parsed.error().text().starts_with("Left "));
  }
  (void)comparison::http::source(text);
  const std::string masked = comparison::http::redact_credentials(text);
  if (json_form(text)) {
    if (!names_credential(text) && text.find('\\') == std::string_view::npos) FUZZ_CHECK(masked == text);
    check_marked_credentials(text);
    return 0;
  }
  const auto before = pieces(text);
  const auto after = pieces(masked);
  FUZZ_CHECK(before.size() == after.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!names_credential(before[i])) FUZZ_CHECK(before[i] == after[i]);
  check_marked_credentials(text);
  return 0;
}
