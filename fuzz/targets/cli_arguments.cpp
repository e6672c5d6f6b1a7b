// Command-line parsing: the input's parts between NUL bytes are the arguments, and the first
// byte tells whether git's diff environment is set. Arguments go through the Unicode check first,
// as in the process entry; every refusal is one non-empty message of valid UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "face/cli/arguments/parse.hpp"
#include "face/cli/arguments/readers.hpp"
#include "face/cli/arguments/unknown_option.hpp"
#include "face/cli/unicode_arguments.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const bool git_diff_env = (fuzz::take_byte(input) & 1) != 0;
  std::vector<std::string> raw;
  if (!input.empty())
    for (std::string_view part : fuzz::split_at(input, '\0')) raw.emplace_back(part);
  const auto arguments = cli::unicode_arguments(raw);
  if (!arguments) {
    FUZZ_CHECK(!arguments.error().empty() && encodings::is_valid_utf8(arguments.error()));
    return 0;
  }
  const auto command = cli::arguments::parse(*arguments, git_diff_env);
  if (!command) FUZZ_CHECK(!command.error().empty() && encodings::is_valid_utf8(command.error()));
  for (const std::string& argument : *arguments) {
    FUZZ_CHECK(encodings::is_valid_utf8(cli::arguments::unknown_option(argument)));
    if (const auto other = cli::arguments::other_command_option(argument)) FUZZ_CHECK(encodings::is_valid_utf8(*other));
    (void)cli::arguments::is_switch(argument);
  }
  return 0;
}
