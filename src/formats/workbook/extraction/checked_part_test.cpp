#include "formats/workbook/extraction/checked_part.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::document::workbook_text {
namespace {

// A member that gives its bytes in pieces of the sizes listed, the last size for the rest.
class PiecewiseMember : public compression::ByteReader {
 public:
  PiecewiseMember(std::string bytes, std::vector<std::size_t> sizes) : bytes_(std::move(bytes)), sizes_(std::move(sizes)) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    const std::size_t size = sizes_[std::min(next_, sizes_.size() - 1)];
    ++next_;
    const std::size_t n = std::min({buffer.size(), size, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
};

std::string read_all(CheckedPart& part) {
  std::string text;
  char buffer[7];
  for (std::size_t n; (n = part.read(buffer)) != 0;) text.append(buffer, n);
  return text;
}

// Whatever pieces the member gives, the part reads as its bytes with a leading byte order mark
// left out, a first piece of the mark alone included.
TEST(CheckedPart, ReadsThePartWithoutItsByteOrderMarkWhateverThePieces) {
  const std::string xml = "<sst count=\"1\"><si><t>x</t></si></sst>";
  const std::string marked = std::string(encodings::utf8_byte_order_mark) + xml;
  const std::vector<std::vector<std::size_t>> pieces = {{65'536}, {3, 65'536}, {1, 1, 1, 4}, {2, 5}, {3, 1}};
  for (const auto& sizes : pieces) {
    CheckedPart with_mark(std::make_unique<PiecewiseMember>(marked, sizes), marked.size());
    EXPECT_EQ(read_all(with_mark), xml) << sizes.front();
    EXPECT_EQ(with_mark.size(), marked.size());
    EXPECT_TRUE(with_mark.valid_utf8());
    CheckedPart without(std::make_unique<PiecewiseMember>(xml, sizes), xml.size());
    EXPECT_EQ(read_all(without), xml) << sizes.front();
  }
  CheckedPart mark_alone(std::make_unique<PiecewiseMember>(std::string(encodings::utf8_byte_order_mark), std::vector<std::size_t>{3}), 3);
  EXPECT_EQ(read_all(mark_alone), "");
}

}  // namespace
}  // namespace quorvel::comparison::document::workbook_text
