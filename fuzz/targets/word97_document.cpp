// The Word 97 reader on any bytes as a .doc file: the compound file, the FIB, the piece table and
// the readable text. The answer is text, or one of the reader's two sentences.

#include <cstdint>

#include "formats/office/hyperlink_target.hpp"
#include "formats/office/word97/word97.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  namespace word97 = comparison::document::word97;
  auto extracted = word97::extract_bytes(std::string(fuzz::as_text(data, size)));
  if (!extracted) {
    const std::string message = errors::CommandError::from(extracted.error()).message;
    FUZZ_CHECK(message == errors::CommandError::from(word97::unreadable()).message ||
               message == errors::CommandError::from(word97::password_protected()).message);
    return 0;
  }
  FUZZ_CHECK(encodings::is_valid_utf8(extracted->text));
  FUZZ_CHECK(!extracted->file_cut);
  (void)word97::hyperlink_target(fuzz::as_text(data, size));
  return 0;
}
