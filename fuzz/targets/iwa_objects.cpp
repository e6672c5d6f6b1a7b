// iWork object archives: the first byte chooses what reads the rest, protobuf fields, IWA chunks
// or the object walk. No crash; decompression stays within its budget; only the types asked for
// are kept, and the sheet layout counts at least one table a sheet.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/workbook/iwa/objects.hpp"
#include "formats/workbook/iwa/proto.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::document;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::uint8_t mode = quorvel::fuzz::take_byte(input);
  static constexpr std::array<std::uint32_t, 4> kept{1, 2, 6000, 6001};
  if ((mode & 3) == 0) {
    if (const auto fields = proto_fields(input))
      for (const auto& [number, value] : *fields)
        if (const auto* bytes = std::get_if<std::string_view>(&value))
          FUZZ_CHECK(bytes->data() >= input.data() && bytes->data() + bytes->size() <= input.data() + input.size());
    return 0;
  }
  IwaWalk walk{kept, 1u << 20};
  std::string stream;
  std::string_view objects_input = input;
  if ((mode & 3) == 1) {
    walk.decompressed = mode >> 2;
    if (!decode_iwa_chunks(input, stream, walk)) return 0;
    FUZZ_CHECK(walk.decompressed + stream.size() <= walk.budget);
    objects_input = stream;
  }
  ObjectTable objects;
  if (!read_iwa_objects(objects_input, objects, walk)) return 0;
  for (const auto& [id, payloads] : objects)
    for (const auto& [type, payload] : payloads)
      FUZZ_CHECK(type == 1 || type == 2 || type == 6000 || type == 6001);
  if (const auto layout = layout_from_objects(objects))
    for (const NumbersSheet& sheet : *layout) FUZZ_CHECK(sheet.tables >= 1 && !sheet.name.empty());
  return 0;
}
