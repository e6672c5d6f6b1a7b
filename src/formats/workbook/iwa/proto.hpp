#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The few Protocol Buffers wire-format rules the archive readers need, read by hand.
namespace quorvel::comparison::document {

// A varint field's value, or a view into the message for a length-delimited one.
using ProtoValue = std::variant<std::uint64_t, std::string_view>;
using ProtoField = std::pair<std::uint64_t, ProtoValue>;
using ProtoFields = std::vector<ProtoField>;

// A varint of at most ten bytes at `at`, which moves past it; none when cut off or longer.
std::optional<std::uint64_t> read_proto_varint(std::string_view bytes, std::size_t& at);

// The fields in order; fixed-width fields are skipped, groups refused. None for bytes that are
// not a well-formed message.
std::optional<ProtoFields> proto_fields(std::string_view message);

// The byte strings of the length-delimited fields numbered `number`, in order.
std::vector<std::string_view> proto_bytes(const ProtoFields& fields, std::uint64_t number);

std::optional<std::uint64_t> first_varint(const ProtoFields& fields, std::uint64_t number);
std::optional<std::string_view> first_bytes(const ProtoFields& fields, std::uint64_t number);

}  // namespace quorvel::comparison::document
