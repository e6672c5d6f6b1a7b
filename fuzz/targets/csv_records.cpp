// The CSV record reader: the first two bytes are the delimiter and the quote, the third chooses
// whether blank lines are skipped; the rest is the text. Reading ends, every record has a field,
// and an error names the record that failed.

#include <cstdint>

#include "formats/csv/record_reader.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view text = fuzz::as_text(data, size);
  comparison::csv::ReaderOptions options;
  if (size >= 3) {
    options.delimiter = static_cast<char>(fuzz::take_byte(text));
    options.quote = static_cast<char>(fuzz::take_byte(text));
    options.skip_blank_lines = (fuzz::take_byte(text) & 1) != 0;
  }
  comparison::csv::RecordReader reader(text, options);
  while (true) {
    auto record = reader.next();
    if (!record) {
      FUZZ_CHECK(record.error().record == reader.records_read() + 1);
      FUZZ_CHECK(!record.error().message.empty());
      break;
    }
    if (!*record) break;
    FUZZ_CHECK(!(*record)->empty());
    for (const auto& field : **record) FUZZ_CHECK(encodings::is_valid_utf8(field));
    // Each record takes at least one byte, so reading cannot go on forever.
    FUZZ_CHECK(reader.records_read() <= text.size());
  }
  return 0;
}
