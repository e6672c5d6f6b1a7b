#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace quorvel::comparison::workbook::internal {

// Little-endian reads that never pass the end: a read past it sets `failed` and gives 0.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  std::uint64_t le(std::size_t n) {
    if (data_.size() - at_ < n) {
      failed = true;
      at_ = data_.size();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(data_[at_ + i])} << (8 * i);
    at_ += n;
    return v;
  }
  double f64() { return std::bit_cast<double>(le(8)); }
  std::string_view take(std::size_t n) {
    if (data_.size() - at_ < n) {
      failed = true;
      at_ = data_.size();
      return {};
    }
    const auto out = data_.substr(at_, n);
    at_ += n;
    return out;
  }
  std::size_t left() const { return data_.size() - at_; }
  std::size_t position() const { return at_; }
  bool failed = false;

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// An RK number: a 30-bit integer or the top of a double, divided by 100 when flagged.
inline double rk_number(std::uint32_t rk) {
  double value = 0;
  if (rk & 2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    value = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCU} << 32);
  }
  return (rk & 1) ? value / 100 : value;
}

}  // namespace quorvel::comparison::workbook::internal
