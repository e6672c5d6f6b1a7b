// Folder comparison options as JSON (an object over the defaults, or an array in field order).
// A value either reads or fails with a record error; reading is repeatable; the text form, which
// keys kept comparisons, is valid UTF-8 and tells the record from the defaults exactly when the
// two differ.

#include <cstdint>

#include "engines/folder/folder_compare_options.hpp"
#include "formats/json/syntax.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace folder = quorvel::comparison::folder;
  const auto parsed = quorvel::comparison::json::syntax::read_value(quorvel::fuzz::as_text(data, size));
  if (!parsed) return 0;
  const auto options = folder::read_folder_compare_options(parsed->value);
  if (!options) {
    FUZZ_CHECK(options.error().kind() == quorvel::errors::AppError::Kind::StoredDataInvalid);
    return 0;
  }
  const auto again = folder::read_folder_compare_options(parsed->value);
  FUZZ_CHECK(again && *again == *options);
  const std::string text = folder::options_text(*options);
  FUZZ_CHECK(quorvel::encodings::is_valid_utf8(text));
  const folder::FolderCompareOptions defaults;
  FUZZ_CHECK((text == folder::options_text(defaults)) == (*options == defaults));
  return 0;
}
