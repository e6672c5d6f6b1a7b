/*
 * Words the refusal of an argument the command line does not know, adding a hint when its shape
 * shows what was meant. No list of options is kept for this: is_switch and takes run the real
 * parser on small made-up command lines and look at whether it accepts them, so the hints follow
 * the grammar as it changes. The unknown_option function tries the white space hint first, then
 * the hints for a value after "=", and falls back to the plain message. Options that belong to
 * another command are matched separately, against fixed words.
 */
#include "face/cli/arguments/unknown_option.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "face/cli/arguments/parse.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::cli::arguments {

namespace {

constexpr const char* PLAIN = "Unknown option {}";
constexpr const char* TWO_ARGUMENTS = "Unknown option \"{}\"; pass {} and {} as two arguments, without quotes around both";
constexpr const char* PASS_ALTERNATIVE = "Unknown option {}; {} takes no value: pass {} instead";
constexpr const char* LEAVE_OUT = "Unknown option {}; {} takes no value: leave it out to keep it off";
constexpr const char* PASS_ALONE = "Unknown option {}; {} takes no value: pass {} alone";
constexpr const char* VALUE_AFTER_SPACE = "Unknown option {}; options take their value after a space, as in {} {}";
constexpr const char* PASS_NEGATED = "Unknown option {}; pass --no-{} instead";
constexpr const char* VALUE_PLACEHOLDER = "Unknown option {}; options take their value after a space, as in {} VALUE";
constexpr const char* USED_WITH = "{} is used with {}";

// These words choose a command, so is_switch turns them away before probing; otherwise a probe
// that happens to form a full command could pass one off as a switch.
constexpr std::array<std::string_view, 6> COMMAND_WORDS = {"--sync", "--merge", "--batch", "--conflicts", "--apply-patch",
                                                          "--save-snapshot"};

// Keeps only whether the parser accepted the words; the message of a refused probe is dropped.
bool parses(std::initializer_list<std::string_view> words) {
  return parse(Arguments(words.begin(), words.end())).has_value();
}

// Letter case is ignored for ASCII only, and the whole value must match: "OFF" counts, "" and "off
// " do not.
bool says_off(std::string_view value) {
  std::string lowered(value);
  std::ranges::transform(lowered, lowered.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered == "0" || lowered == "no" || lowered == "off" || lowered == "false";
}

// Byte offset of the first Unicode white space, or npos.
std::size_t first_white_space(std::string_view text) {
  // Invalid bytes are stepped over too, so the loop relies on a step length of at least 1 for
  // them.
  for (std::size_t i = 0; i < text.size();) {
    const auto step = encodings::utf8_step(text, i);
    if (step.valid && encodings::is_unicode_white_space(step.code_point)) return i;
    i += step.length;
  }
  return std::string_view::npos;
}

// Counts code points, not bytes, that start before the byte offset: 3 for the "=" in "--x=1", 0
// for the one in "=x".
std::size_t characters_before(std::string_view text, std::size_t offset) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < offset; ++count) i += encodings::utf8_step(text, i).length;
  return count;
}

std::optional<std::string> spaces_hint(std::string_view argument) {
  const auto space = first_white_space(argument);
  if (space == std::string_view::npos || space == 0 || !argument.starts_with('-')) return std::nullopt;
  const auto after_space = argument.substr(space + encodings::utf8_step(argument, space).length);
  const auto rest = encodings::trim_unicode_white_space(after_space);
  if (rest.empty()) return std::nullopt;
  return fmt::format(TWO_ARGUMENTS, argument, argument.substr(0, space), rest);
}

// The name must begin with "--", because two characters are cut off unseen.
// "--no-warnings-as-differences" becomes "--warnings-as-differences" and the reverse;
// "--exit-code" gives nothing, since the parser knows no "--no-exit-code".
std::optional<std::string> negation_of(std::string_view name) {
  std::string alternative =
      name.size() >= 5 && name.starts_with("--no-") ? "--" + std::string(name.substr(5)) : "--no-" + std::string(name.substr(2));
  if (!is_switch(alternative)) return std::nullopt;
  return alternative;
}

std::optional<std::string> value_hint(std::string_view argument, std::string_view name, std::string_view value) {
  if (is_switch(name)) {
    if (!says_off(value)) return fmt::format(PASS_ALONE, argument, name, name);
    // Turning a switch off needs its opposite; where none exists, leaving the switch out is the
    // only way, as for --exit-code=OFF.
    if (const auto alternative = negation_of(name)) {
      return fmt::format(PASS_ALTERNATIVE, argument, name, *alternative);
    }
    return fmt::format(LEAVE_OUT, argument, name);
  }
  if (takes(name, value)) return fmt::format(VALUE_AFTER_SPACE, argument, name, value);
  // Covers a name that is no switch itself while its "--no-" form is one, so that "off" still
  // leads to a working option.
  if (says_off(value) && is_switch("--no-" + std::string(name.substr(2)))) {
    return fmt::format(PASS_NEGATED, argument, name.substr(2));
  }
  return std::nullopt;
}

bool strip_count_option(std::string_view argument) {
  if (!argument.starts_with("-p")) return false;
  // True for nothing after "-p" as well, so "-p" and "-p12" both match while "-px" does not.
  return std::ranges::all_of(argument.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_switch(std::string_view option) {
  if (std::ranges::find(COMMAND_WORDS, option) != COMMAND_WORDS.end()) return false;
  if (option.find('=') != std::string_view::npos) return false;
  // One accepting command is enough, so a switch known only to --merge or --sync still counts.
  return parses({option, "left", "right"}) || parses({"--apply-patch", "patch", option, "target"}) ||
         parses({"--sync", "left", "right", "--to", "right", option}) ||
         parses({"--merge", "base", "ours", "theirs", "--output", "merged", option});
}

// The leading probes put the option first with operands to follow, which also fits command words
// such as --apply-patch and --merge that take one themselves. The later ones place it inside a
// full command. The answer depends on the value: one that the option's reader refuses gives false.
bool takes(std::string_view option, std::string_view value) {
  return parses({option, value, "left", "right"}) || parses({option, value, "target"}) ||
         parses({option, value, "right", "--to", "right"}) || parses({option, value, "ours", "theirs", "--output", "merged"}) ||
         parses({"--apply-patch", "patch", option, value, "target"}) || parses({"--sync", "left", "right", option, value}) ||
         parses({"--merge", "base", "ours", "theirs", "--output", "merged", option, value});
}

std::string unknown_option(std::string_view argument) {
  if (auto hint = spaces_hint(argument)) return *hint;
  const auto equals = argument.find('=');
  const auto plain = [&] { return fmt::format(PLAIN, argument); };
  if (equals == std::string_view::npos || characters_before(argument, equals) < 2) return plain();
  if (!argument.starts_with("--")) return plain();
  // The cut is at the first "=", so a value may hold more of them: "--a=b=c" gives "--a" and
  // "b=c".
  const auto name = argument.substr(0, equals);
  const auto value = argument.substr(equals + 1);
  if (!value.empty()) {
    if (auto hint = value_hint(argument, name, value)) return *hint;
  }
  // Reached when the value is empty or led to no hint, so "1" stands in as a sample value. An
  // option that refuses "1" ends with the plain message.
  if (!is_switch(name) && takes(name, "1")) return fmt::format(VALUE_PLACEHOLDER, argument, name);
  return plain();
}

std::optional<std::string> other_command_option(std::string_view argument) {
  std::string_view phrase;
  if (argument == "--strip" || argument == "--reject" || argument == "--dry-run" || strip_count_option(argument)) {
    phrase = "--apply-patch PATCH TARGET";
  } else if (argument == "-E" || argument == "-A" || argument == "-L" || argument == "--label" || argument == "--show-all" ||
             argument == "--show-overlap") {
    phrase = "-m (a three-way merge printed with conflict markers)";
  } else if (argument == "--name" || argument == "--line-merge") {
    phrase = "--merge BASE OURS THEIRS --output MERGED";
  } else {
    return std::nullopt;
  }
  return fmt::format(USED_WITH, argument, phrase);
}

}  // namespace quorvel::cli::arguments
