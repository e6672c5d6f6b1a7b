#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::comparison::property_list::testing {

// A small bplist00 writer for tests: objects are given encoded (one-byte references), and the
// writer lays out the header, the objects, the offset table and the trailer. Fields of the
// trailer can be spoiled after the fact to make hostile lists.
struct BinaryList {
  std::vector<std::string> objects;
  std::uint64_t top = 0;
  unsigned offset_size = 2;
  unsigned ref_size = 1;

  std::size_t add(std::string object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  }

  static std::string big_endian(std::uint64_t v, unsigned size) {
    std::string out(size, '\0');
    for (unsigned i = 0; i < size; ++i) out[size - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }

  // A marker with its count: in the low nibble below 15, else an integer object after it.
  static std::string marker(unsigned type, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + big_endian(count, 8);
  }
  static std::string ascii(const std::string& s) { return marker(0x5, s.size()) + s; }
  static std::string data(const std::string& s) { return marker(0x4, s.size()) + s; }
  static std::string integer(std::uint64_t v) { return "\x13" + big_endian(v, 8); }
  static std::string real(double d) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof d);
    __builtin_memcpy(&bits, &d, sizeof d);
    return "\x23" + big_endian(bits, 8);
  }
  static std::string date(double d) {
    std::string r = real(d);
    r[0] = '\x33';
    return r;
  }
  static std::string array(const std::vector<std::uint64_t>& refs, unsigned ref_size = 1) {
    std::string out = marker(0xA, refs.size());
    for (const auto r : refs) out += big_endian(r, ref_size);
    return out;
  }
  static std::string dict(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values) {
    std::string out = marker(0xD, keys.size());
    for (const auto r : keys) out += big_endian(r, 1);
    for (const auto r : values) out += big_endian(r, 1);
    return out;
  }

  std::string bytes() const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
      offsets.push_back(out.size());
      out += object;
    }
    const std::uint64_t table = out.size();
    for (const auto o : offsets) out += big_endian(o, offset_size);
    out += std::string(6, '\0');
    out += static_cast<char>(offset_size);
    out += static_cast<char>(ref_size);
    out += big_endian(objects.size(), 8);
    out += big_endian(top, 8);
    out += big_endian(table, 8);
    return out;
  }
};

}  // namespace quorvel::comparison::property_list::testing
