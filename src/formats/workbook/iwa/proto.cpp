/*
 * Splits a Protocol Buffers message into pairs of field number and value, and looks values up
 * among them. proto_fields walks the bytes once while read_proto_varint moves the shared position
 * forward, and the lookups scan the result by number and value type. A nested message comes out as
 * a byte view, to be passed to proto_fields again. The views point into the input, which must
 * outlive them.
 */
#include "formats/workbook/iwa/proto.hpp"

namespace quorvel::comparison::document {

std::optional<std::uint64_t> read_proto_varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    // The tenth byte carries only bit 63.
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::optional<ProtoFields> proto_fields(std::string_view message) {
  ProtoFields fields;
  std::size_t at = 0;
  while (at < message.size()) {
    const auto tag = read_proto_varint(message, at);
    if (!tag) return std::nullopt;
    const std::uint64_t number = *tag >> 3;
    // The low three bits are the wire type: tag 0x1a is 26, so field 3 (26 >> 3) of type 2 (26 &
    // 7).
    switch (*tag & 7) {
      case 0: {
        const auto value = read_proto_varint(message, at);
        if (!value) return std::nullopt;
        fields.emplace_back(number, *value);
        break;
      }
      case 1:
      case 5: {
        const std::size_t width = (*tag & 7) == 1 ? 8 : 4;
        if (message.size() - at < width) return std::nullopt;
        at += width;
        break;
      }
      case 2: {
        const auto length = read_proto_varint(message, at);
        // The length is compared with what is left, since adding a value near 2^64 to `at` would
        // wrap.
        if (!length || *length > message.size() - at) return std::nullopt;
        fields.emplace_back(number, message.substr(at, static_cast<std::size_t>(*length)));
        at += static_cast<std::size_t>(*length);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return fields;
}

std::vector<std::string_view> proto_bytes(const ProtoFields& fields, std::uint64_t number) {
  std::vector<std::string_view> out;
  for (const auto& [field, value] : fields)
    if (field == number)
      if (const auto* bytes = std::get_if<std::string_view>(&value)) out.push_back(*bytes);
  return out;
}

std::optional<std::uint64_t> first_varint(const ProtoFields& fields, std::uint64_t number) {
  for (const auto& [field, value] : fields)
    if (field == number)
      if (const auto* varint = std::get_if<std::uint64_t>(&value)) return *varint;
  return std::nullopt;
}

std::optional<std::string_view> first_bytes(const ProtoFields& fields, std::uint64_t number) {
  for (const auto& [field, value] : fields)
    if (field == number)
      if (const auto* bytes = std::get_if<std::string_view>(&value)) return *bytes;
  return std::nullopt;
}

}  // namespace quorvel::comparison::document
