/*
 * Gives errors their words in the plainest way: the text they carry, or one general sentence, with
 * side and error number passed over.
 */
#include "errors/app_error.hpp"

// Interim wording; the full tables of messages, codes and details replace this.
namespace quorvel::errors {

// Kinds built without a text, such as a file that is too large, all get the same general sentence.
std::string AppError::message() const { return text_.empty() ? std::string("The selected source could not be read") : text_; }
std::string AppError::describe() const { return message(); }
CommandError CommandError::from(const AppError& error) { return CommandError{"error", error.message(), std::nullopt}; }
AppError AppError::for_source(AppError error, const std::filesystem::path&, std::optional<std::string_view>) { return error; }
AppError AppError::with_archive_side(AppError error, std::string_view) { return error; }
// Shows only the last part of the path, so the folder is left out; a path ending in a slash gives
// empty quotes.
std::string source_subject(const std::filesystem::path& path, std::optional<std::string_view>) { return "\"" + path.filename().string() + "\""; }
std::string os_error_words(int, std::string_view text) { return std::string(text); }
std::string plain_os_errors(std::string_view text) { return std::string(text); }
std::string io_reason(const IoError& error) { return error.text; }

}  // namespace quorvel::errors
