/*
 * Carries out the three-way merge command, from checking the output path to the report line and
 * exit code. merge_outcome() drives it: it reads all three sides before anything is written,
 * because the output may be OURS itself. Binary sides go to binary_merge_outcome(), which picks
 * one whole side; the others are decoded, merged as text and saved in the encoding of OURS. When a
 * side cannot be turned into text, keep_both_sides() may still leave a marked file, and its note
 * is added to the failure. Outside names and notes pass through sanitize_terminal() on their way
 * into the report.
 */
#include "face/cli/merge.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/path_components.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/read_source.hpp"
#include "detection/sources/removal_on_signal.hpp"
#include "detection/sources/replace_file.hpp"
#include "detection/sources/save_text.hpp"
#include "engines/data_merge/data_merge.hpp"
#include "face/cli/side_messages.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "core/export/report_paths.hpp"

namespace quorvel::cli {

namespace {

using arguments::MergeOptions;
using outcome::CommandOutcome;
using errors::AppError;

constexpr std::string_view EMPTY_OUTPUT = "--output needs the path of a file to write the merge to";
constexpr const char* OUTPUT_IS_FOLDER = "{}: a folder has that name; choose a file path for --output";
constexpr const char* OUTPUT_NOT_ORDINARY = "{}: it is not an ordinary file; choose a file path for --output";
constexpr const char* OUTPUT_LINK_TO_NOTHING = "{}: it is a link to a file that does not exist; choose another --output path";
constexpr const char* OUTPUT_FOLDER_MISSING = "{}: the folder {} does not exist";
constexpr const char* OUTPUT_IS_BASE =
    "{}: --output is BASE, which the merge reads; choose another path for the merged result";
constexpr const char* SIDE_MESSAGE = "{}: {}";
constexpr const char* NO_SUPPORTED_TEXT = "{}: the file does not contain supported text";
constexpr const char* NOT_WRITTEN = "{}: the merge could not be written: {}";
constexpr const char* OUTPUT_READ_ONLY = "{}: the file is read-only; make it writable or choose another --output path";
// The fields are the conflict count, the plural "s", the output name, and a summary line that
// brings its own line break or is empty: two conflicts give "merge: 2 conflicts written to a.txt".
constexpr const char* MERGE_LINE = "merge: {} conflict{} written to {}\n{}";
constexpr std::string_view BINARY_NOTE =
    "note: binary files cannot be merged by lines, so OURS was kept as it is; choose the version to keep\n";
// The leading line break is part of the contract with failure_with_note(), which drops the first
// character of the note; without the break it would cut off a letter.
constexpr const char* BOTH_KEPT_NOTE = "\nBoth versions were kept in {} between conflict markers.";
constexpr const char* NOTE_LINE = "note: {}\n";
// A NUL byte after this many bytes does not make a side binary; such a side goes on to decoding.
constexpr std::size_t BINARY_TEST_BYTES = 8'000;
constexpr std::string_view UTF8_NAME = "UTF-8";
constexpr std::string_view BOTH_OURS_MARKER = "<<<<<<< OURS";
constexpr std::string_view BOTH_SEPARATOR = "=======";
constexpr std::string_view BOTH_THEIRS_MARKER = ">>>>>>> THEIRS";

// For messages and format detection only. The conversion can lose bytes that are not UTF-8, so
// file operations use the path itself.
std::string path_text(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

std::string_view plural_s(std::uint64_t count) { return count == 1 ? "" : "s"; }

// Tells the read errors that merge_outcome() holds back until side_as_text(), where the
// both-versions note can join them, from those it refuses at once.
bool is_io_kind(const AppError& error) {
  return error.kind() == AppError::Kind::Io || error.kind() == AppError::Kind::SourceIo;
}

// The name the written file is reported by: git's %P when the output is OURS, else the output.
std::string shown_output_name(const MergeOptions& request) {
  // The name replaces the path only when the output and OURS have the same components, since the
  // name then stands for the file being written.
  if (request.name && file_io::same_components(request.output, request.ours)) return *request.name;
  return path_text(request.output);
}

// The folder the last component of a path stands in, by components as the path is written
// ("a//b/." stands in "a"); none when nothing stands before it.
std::optional<std::string> folder_of_last_component(std::string_view text) {
  const bool absolute = text.starts_with('/');
  std::vector<std::string_view> parts;
  // An end of text counts as a last slash, and pos then becomes size + 1, which ends the loop.
  // Empty parts from doubled or trailing slashes are dropped below; ".." stays a part like any
  // other.
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t slash = text.find('/', pos);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(pos, slash - pos);
    // "." counts only at the start of a relative path.
    if (!part.empty() && (part != "." || (!absolute && parts.empty()))) parts.push_back(part);
    pos = slash + 1;
  }
  if (parts.empty()) return std::nullopt;  // the root, or nothing
  parts.pop_back();
  // "/out.txt" gives "/", "./out.txt" gives ".", and "out.txt" gives none, which means the working
  // directory.
  if (parts.empty()) return absolute ? std::optional<std::string>("/") : std::nullopt;
  std::string folder = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) folder += '/';
    folder += parts[i];
  }
  return folder;
}

bool same_file_as_base(const std::filesystem::path& output, const std::filesystem::path& base) {
  std::error_code first_error;
  std::error_code second_error;
  // canonical() resolves links but needs an existing file, so a new output sets the error code
  // instead of throwing. The comparison below counts only when both paths resolved.
  const auto output_resolved = std::filesystem::canonical(output, first_error);
  const auto base_resolved = std::filesystem::canonical(base, second_error);
  if (!first_error && !second_error && output_resolved == base_resolved) return true;
  return export_::same_existing_file(output, base);
}

// The refusals of unsafe output paths, before any side is read.
std::optional<std::string> output_refusal(const MergeOptions& request) {
  const std::filesystem::path& output = request.output;
  const std::string shown = path_text(output);
  // Tested first, so that a blank path gets its own message and not one about a file or folder.
  if (encodings::trim_unicode_white_space(shown).empty()) return std::string(EMPTY_OUTPUT);
  std::error_code error;
  // is_directory() follows links, so a link to a folder is refused here too.
  if (std::filesystem::is_directory(output, error)) return fmt::format(OUTPUT_IS_FOLDER, shown);
  struct stat own {};
  struct stat followed {};
  // lstat() looks at the link itself and stat() at what it leads to. A name that only lstat()
  // finds is a link whose target cannot be reached, while a name neither finds is a new file and
  // passes on to the folder check.
  const bool link_exists = ::lstat(output.c_str(), &own) == 0;
  if (::stat(output.c_str(), &followed) == 0) {
    if (!S_ISREG(followed.st_mode)) return fmt::format(OUTPUT_NOT_ORDINARY, shown);
  } else if (link_exists) {
    return fmt::format(OUTPUT_LINK_TO_NOTHING, shown);
  }
  // A bare file name has no folder part and needs no check.
  if (const auto folder = folder_of_last_component(output.native())) {
    if (!std::filesystem::is_directory(*folder, error))
      return fmt::format(OUTPUT_FOLDER_MISSING, shown, encodings::lossy_utf8(*folder));
  }
  // Only BASE is refused as the output; OURS is accepted, as a merge driver call names it as both.
  if (same_file_as_base(output, request.base)) return fmt::format(OUTPUT_IS_BASE, shown);
  return std::nullopt;
}

// The outcome of a refusal whose message may be followed by the both-versions note on a line of
// its own; every outside text in both is made safe for the terminal.
CommandOutcome failure_with_note(const std::string& message, std::string_view note) {
  // The message and the note are sanitized separately and the break between them is added here, so
  // the note starts on its own line whatever sanitizing does to line breaks.
  std::string error = "Quorvel: " + terminal::sanitize_terminal(message);
  if (!note.empty()) {
    error += '\n';
    error += terminal::sanitize_terminal(note.substr(1));
  }
  error += '\n';
  return CommandOutcome{{}, std::move(error), 2, std::nullopt, nullptr};
}

CommandOutcome refused(const std::string& message) { return CommandOutcome::failure(message); }

bool begins_with_byte_order_mark(std::string_view bytes) {
  // A UTF-32 little-endian mark, FF FE 00 00, is caught by the FF FE test. The big-endian one
  // needs its length given: it starts with NUL bytes, so a plain literal would become an empty
  // view, which every text starts with.
  return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
         (bytes.size() >= 4 && bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4)));
}

// One side as text: its text and encoding name, or the message that refuses it.
struct SideText {
  // Holds the text in UTF-8 and the name of the encoding its bytes came in, which for OURS becomes
  // the encoding of the saved file.
  std::string text;
  std::string encoding;
};

std::expected<SideText, std::string> side_as_text(const std::filesystem::path& path,
                                                  std::expected<std::string, AppError>& bytes) {
  // Moves the bytes out when they are already UTF-8, so the caller must not read them afterwards.
  // UTF-8 is tried before detection, and a failed detection and one without a result give the same
  // message.
  if (!bytes) {
    const AppError& error = bytes.error();
    if (is_io_kind(error) && error.io_error())
      return std::unexpected(fmt::format(SIDE_MESSAGE, path_text(path), unreadable_reason(path, *error.io_error())));
    return std::unexpected(error.describe());
  }
  if (encodings::is_valid_utf8(*bytes)) return SideText{std::move(*bytes), std::string(UTF8_NAME)};
  auto decoded = sources::decode_text_bytes(*bytes);
  if (!decoded || !*decoded) return std::unexpected(fmt::format(NO_SUPPORTED_TEXT, path_text(path)));
  return SideText{std::move((*decoded)->first), std::move((*decoded)->second)};
}

std::string write_failure(const std::filesystem::path& output, const AppError& error) {
  const std::string shown = path_text(output);
  switch (error.kind()) {
    case AppError::Kind::Io: {
      // An error without an I/O cause is wrapped as class Other with its own text, so io_reason()
      // has something to word.
      const errors::IoError io = error.io_error().value_or(errors::IoError::of_class(errors::IoClass::Other, error.text()));
      return fmt::format(NOT_WRITTEN, shown, errors::io_reason(io));
    }
    case AppError::Kind::SaveFailed: return fmt::format(NOT_WRITTEN, shown, plain_detail(error.text()));
    case AppError::Kind::ReadOnlyFile: return fmt::format(OUTPUT_READ_ONLY, shown);
    default: return fmt::format(SIDE_MESSAGE, shown, error.describe());
  }
}

// Saves the merged text over the output, or into a new output that a failure or a signal
// removes again.
std::expected<void, AppError> save_merged(const std::filesystem::path& output, std::string_view merged,
                                          const std::string& encoding) {
  const sources::SaveFormat as_it_is;
  struct stat status {};
  // An existing output is fingerprinted just before the save, and save_text() receives that
  // fingerprint. A failure on this path removes nothing, as the file was there before.
  if (::stat(output.c_str(), &status) == 0) {
    auto before = sources::fingerprint(output);
    if (!before) return std::unexpected(std::move(before.error()));
    auto saved = sources::save_text(output, merged, encoding, as_it_is, *before, false);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return {};
  }
  // A new output is created first, because the fingerprint below needs a file to read. If creation
  // fails, the function returns before the unlink, so it deletes nothing it did not create.
  auto created = sources::write_new_text(output, as_it_is);
  if (!created) return std::unexpected(std::move(created.error()));
  // Must be a named variable: it covers the file until the function returns, and a temporary would
  // end on this line.
  const sources::RemovalOnSignal until_saved(output);
  // The lambda gathers both failure returns into one result, so the single unlink below serves
  // either of them.
  auto saved = [&]() -> std::expected<void, AppError> {
    auto empty = sources::fingerprint(output);
    if (!empty) return std::unexpected(std::move(empty.error()));
    auto written = sources::save_text(output, merged, encoding, as_it_is, *empty, false);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
  }();
  if (!saved) ::unlink(output.c_str());
  return saved;
}

}  // namespace

bool merge_input_is_binary(std::string_view bytes) {
  // UTF-16 stores plain ASCII letters with a zero byte each, so without this exemption such text
  // would count as binary.
  if (bytes.size() >= 2 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))) return false;
  const std::size_t examined = std::min(bytes.size(), BINARY_TEST_BYTES);
  return std::memchr(bytes.data(), '\0', examined) != nullptr;
}

std::optional<std::array<std::pair<std::string, std::string>, 3>> one_encoding_for_merge(std::string_view base,
                                                                                         std::string_view ours,
                                                                                         std::string_view theirs) {
  const std::array<std::string_view, 3> sides{base, ours, theirs};
  // A mark already states its side's encoding, so a single marked side rules out a common
  // detection.
  for (const std::string_view side : sides)
    if (begins_with_byte_order_mark(side)) return std::nullopt;
  std::string joined;
  joined.reserve(base.size() + ours.size() + theirs.size() + 3);
  // The break after each side keeps its last bytes from forming a character with the first bytes
  // of the next; the 3 in the reservation is for these breaks.
  for (const std::string_view side : sides) joined.append(side).append("\n");
  auto detected = sources::decode_text_bytes(joined);
  std::string().swap(joined);
  if (!detected || !*detected) return std::nullopt;
  const auto encoding = encodings::TextEncoding::from_name((*detected)->second);
  if (!encoding) return std::nullopt;
  std::array<std::pair<std::string, std::string>, 3> texts;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    // Each side is decoded from its own bytes, so the added breaks never reach the texts. One
    // replaced byte in any side gives up the common encoding, and the caller keeps the separate
    // decodings.
    encodings::Decoded decoded = encoding->decode(sides[i]);
    if (decoded.replaced_bytes != 0) return std::nullopt;
    texts[i] = {std::move(decoded.text), encoding->name()};
  }
  return texts;
}

MergeReportLines merge_report(const domain::ThreeWayMergeResult& result) {
  MergeReportLines lines;
  if (!result.data_merge) return lines;
  // The summary stays unset for a merge by lines, but the notes below are added for every method.
  if (result.data_merge->method != domain::DataMergeMethod::Lines)
    lines.summary_line = terminal::sanitize_terminal(result.data_merge->summary) + "\n";
  for (const std::string& note : result.data_merge->notes)
    lines.notes += fmt::format(NOTE_LINE, terminal::sanitize_terminal(note));
  return lines;
}

CommandOutcome binary_merge_outcome(const MergeOptions& request, std::string_view base, std::string_view ours,
                                    std::string_view theirs) {
  bool take_theirs = false;
  std::uint64_t conflicts = 0;
  // If OURS equals BASE, only THEIRS can have changed, so it is taken. If THEIRS equals BASE or
  // OURS, OURS stands without a conflict. When all three differ, OURS is kept and one conflict is
  // counted.
  if (base == ours) {
    take_theirs = true;
  } else if (ours != theirs && base != theirs) {
    conflicts = 1;
  }
  const std::filesystem::path& chosen_path = take_theirs ? request.theirs : request.ours;
  // When the output already is the chosen file nothing is written, so a conflict with OURS as the
  // output leaves that file untouched.
  if (!export_::same_existing_file(request.output, chosen_path)) {
    if (auto written = sources::replace_file_content(request.output, take_theirs ? theirs : ours); !written)
      return refused(fmt::format(NOT_WRITTEN, path_text(request.output), errors::io_reason(written.error())));
  }
  CommandOutcome outcome;
  outcome.standard_output =
      fmt::format(MERGE_LINE, conflicts, plural_s(conflicts), terminal::sanitize_terminal(shown_output_name(request)), "");
  if (conflicts == 1) outcome.standard_error = std::string(BINARY_NOTE);
  // The count is 0 or 1 here, so it serves as the exit code as it is.
  outcome.exit_code = static_cast<std::int32_t>(conflicts);
  return outcome;
}

std::string keep_both_sides(const MergeOptions& request) {
  if (!file_io::same_components(request.output, request.ours)) return {};
  std::array<std::optional<std::string>, 3> read;
  const std::array<const std::string*, 3> paths{&request.base, &request.ours, &request.theirs};
  // Reads the files again, because the caller may have moved its bytes away. An unreadable side is
  // skipped, which BASE may be, but a binary one, BASE included, ends the attempt before anything
  // is written.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto bytes = sources::read_bytes(*paths[i]);
    if (!bytes) continue;
    if (merge_input_is_binary(*bytes)) return {};
    read[i] = std::move(*bytes);
  }
  const std::optional<std::string>& ours = read[1];
  const std::optional<std::string>& theirs = read[2];
  // OURS and THEIRS must both be UTF-8, since their bytes are joined into one file without
  // conversion.
  if (!ours || !theirs || !encodings::is_valid_utf8(*ours) || !encodings::is_valid_utf8(*theirs)) return {};
  // One CRLF anywhere in OURS selects CRLF for the markers and added breaks; the breaks inside the
  // two texts stay as they are.
  const std::string_view line_break = ours->find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string both;
  // The markers take 33 bytes and at most five added breaks take 10, so 64 extra bytes avoid a
  // second allocation.
  both.reserve(ours->size() + theirs->size() + 64);
  // Adds a missing final break so that the next marker starts its own line: "a" becomes "a\n". An
  // empty text adds nothing, and the markers then stand on neighbouring lines.
  const auto add_text = [&](const std::string& text) {
    both += text;
    if (!text.empty() && text.back() != '\n') both += line_break;
  };
  both.append(BOTH_OURS_MARKER).append(line_break);
  add_text(*ours);
  both.append(BOTH_SEPARATOR).append(line_break);
  add_text(*theirs);
  both.append(BOTH_THEIRS_MARKER).append(line_break);
  // A failed write gives no note, so the user sees only the message about the unreadable side.
  if (!sources::replace_file_content(request.output, both)) return {};
  return fmt::format(BOTH_KEPT_NOTE, request.name ? *request.name : path_text(request.output));
}

CommandOutcome merge_outcome(const MergeOptions& request) {
  if (auto refusal = output_refusal(request)) return refused(*refusal);

  const std::array<std::filesystem::path, 3> paths{request.base, request.ours, request.theirs};
  // All sides are read before the first write, which may replace OURS.
  std::array<std::expected<std::string, AppError>, 3> bytes{sources::read_bytes(paths[0]), sources::read_bytes(paths[1]),
                                                             sources::read_bytes(paths[2])};
  for (const auto& side : bytes) {
    if (!side && !is_io_kind(side.error())) return refused(side.error().describe());
  }
  // The binary choice compares whole sides, so it needs all three. If one could not be read, the
  // loop below reports it.
  if (bytes[0] && bytes[1] && bytes[2]) {
    for (const auto& side : bytes) {
      if (merge_input_is_binary(*side)) return binary_merge_outcome(request, *bytes[0], *bytes[1], *bytes[2]);
    }
  }

  // The texts are decoded in place of their bytes, which stay only where a second decoding in
  // one encoding may need them.
  std::array<SideText, 3> sides;
  std::array<std::string, 3> kept_bytes;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const bool utf8 = bytes[i] && encodings::is_valid_utf8(*bytes[i]);
    // Only sides that are not UTF-8 are copied; for a UTF-8 side the decoded text is the same
    // bytes.
    if (bytes[i] && !utf8) kept_bytes[i] = *bytes[i];
    auto text = side_as_text(paths[i], bytes[i]);
    // Sides are tried in the order BASE, OURS, THEIRS, and the first that fails gives the message.
    if (!text) return failure_with_note(text.error(), keep_both_sides(request));
    sides[i] = std::move(*text);
  }
  // Differing names may come from separate guesses about files in one encoding, so the three are
  // then detected together. Without a common result the separate decodings stand.
  const bool one_encoding = sides[0].encoding == sides[1].encoding && sides[1].encoding == sides[2].encoding;
  if (!one_encoding) {
    const auto bytes_of = [&](std::size_t i) -> std::string_view {
      // An empty entry marks a side whose text is still its original bytes.
      return kept_bytes[i].empty() ? std::string_view(sides[i].text) : std::string_view(kept_bytes[i]);
    };
    if (auto common = one_encoding_for_merge(bytes_of(0), bytes_of(1), bytes_of(2))) {
      for (std::size_t i = 0; i < sides.size(); ++i) sides[i] = SideText{std::move((*common)[i].first), std::move((*common)[i].second)};
    }
  }
  for (std::string& kept : kept_bytes) std::string().swap(kept);

  // The format is judged by the given name where there is one, because the path of OURS may be a
  // temporary file with no telling extension.
  const std::string format_path = request.name ? *request.name : path_text(request.ours);
  const auto format = comparison::data_merge::merge_format(format_path, sides[1].text);
  domain::ThreeWayMergeResult result = comparison::data_merge::merge_file(sides[0].text, sides[1].text, sides[2].text,
                                                                          format, request.line_merge, std::nullopt);
  // Taken before the sides are emptied; the result is saved in the encoding of OURS even where
  // BASE or THEIRS had another.
  const std::string encoding = std::move(sides[1].encoding);
  // The inputs are no longer needed; saving reads the output back. (A string assigned an empty
  // one keeps its buffer; a swap lets it go.)
  for (SideText& side : sides) std::string().swap(side.text);
  if (auto saved = save_merged(request.output, result.merged, encoding); !saved)
    return refused(write_failure(request.output, saved.error()));

  const MergeReportLines report = merge_report(result);
  CommandOutcome outcome;
  outcome.standard_output = fmt::format(MERGE_LINE, result.conflicts, plural_s(result.conflicts),
                                        terminal::sanitize_terminal(shown_output_name(request)),
                                        report.summary_line.value_or(""));
  outcome.standard_error = report.notes;
  // Reduced to 0 or 1 because a process status keeps only eight bits: 256 conflicts returned as a
  // count would read as success.
  outcome.exit_code = result.conflicts != 0 ? 1 : 0;
  return outcome;
}

}  // namespace quorvel::cli
