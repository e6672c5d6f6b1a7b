/*
 * Checks the wire-format reader with messages made by the Proto builder and with hand-written
 * bytes for the malformed ones. The cases cover field order, refusal of broken input and the
 * widest varint.
 */
#include "formats/workbook/iwa/proto.hpp"

#include "formats/workbook/iwa/iwa_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

using iwa_test::Proto;

TEST(ProtoFields, RecordsVarintsAndBytesInOrderAndSkipsFixedFields) {
  // Six fields go in and four come out, as the two fixed-width ones are dropped. Field 1 appears
  // twice, so the lookup must return 150 and not the later 2.
  const Proto message = Proto{}.varint(1, 150).fixed32(2).text(3, "abc").fixed64(4).varint(0, 7).varint(1, 2);
  const auto fields = proto_fields(message.bytes);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 4u);
  EXPECT_EQ(first_varint(*fields, 1), 150u);
  EXPECT_EQ(first_bytes(*fields, 3), "abc");
  EXPECT_EQ(first_varint(*fields, 0), 7u);  // field number 0 is kept
  EXPECT_EQ(proto_bytes(*fields, 3), std::vector<std::string_view>{"abc"});
  EXPECT_EQ(first_varint(*fields, 3), std::nullopt);
  EXPECT_TRUE(proto_fields("")->empty());
}

TEST(ProtoFields, RefusesMalformedMessages) {
  const struct {
    const char* what;
    // Tag 0x08 is field 1 as a varint. In "length past the end", 0x1a opens field 3 with a length
    // of 5 and only two bytes follow.
    std::string bytes;
  } cases[] = {
      {"group start", std::string("\x0b", 1)},
      {"group end", std::string("\x0c", 1)},
      {"wire type 6", std::string("\x0e", 1)},
      {"eleven-byte varint", std::string("\x08") + std::string(10, '\xff') + "\x01"},
      {"tenth byte still continues", std::string("\x08") + std::string(10, '\x80')},
      {"varint cut off", std::string("\x08\x80", 2)},
      {"varint value missing", std::string("\x08", 1)},
      {"length past the end", std::string("\x1a\x05" "ab", 4)},
      {"fixed32 past the end", std::string("\x15\x01\x02", 3)},
      {"fixed64 past the end", std::string("\x11\x01\x02\x03", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(proto_fields(c.bytes), std::nullopt) << c.what;
}

TEST(ProtoFields, ReadsTenByteVarintsUpToBit63) {
  std::string bytes("\x08");
  iwa_test::put_varint(bytes, UINT64_MAX);
  const auto fields = proto_fields(bytes);
  ASSERT_TRUE(fields);
  EXPECT_EQ(first_varint(*fields, 1), UINT64_MAX);
}

}  // namespace
}  // namespace quorvel::comparison::document
