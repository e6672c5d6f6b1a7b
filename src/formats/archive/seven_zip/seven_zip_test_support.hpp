#pragma once

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::comparison::archive {

// Runs the 7z tool in the folder; the fixtures are made at test time.
inline void seven_zip_command(const std::filesystem::path& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.string() + "' && 7z " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A 7z archive of one file in one block of one coder, whose packed bytes the caller made: the
// writers of 7z's Zstandard, Brotli and LZ4 coders are not installed here.
class SevenZipTestWriter {
 public:
  static std::string one_coder(std::string_view name, std::string_view content, std::string_view method_id,
                               std::string_view properties, std::string_view packed) {
    std::string h;
    h += '\x01';  // header
    h += '\x04';  // main streams
    h += '\x06';  // pack info
    number(h, 0);
    number(h, 1);
    h += '\x09';
    number(h, packed.size());
    h += '\0';
    h += '\x07';  // unpack info
    h += '\x0B';
    number(h, 1);
    h += '\0';
    number(h, 1);  // coders
    h += static_cast<char>(method_id.size() | (properties.empty() ? 0 : 0x20));
    h += method_id;
    if (!properties.empty()) {
      number(h, properties.size());
      h += properties;
    }
    h += '\x0C';
    number(h, content.size());
    h += '\0';
    h += '\x08';  // substreams: the file's CRC
    h += '\x0A';
    h += '\x01';
    u32(h, crc(content));
    h += '\0';
    h += '\0';
    h += '\x05';  // files
    number(h, 1);
    std::string names(1, '\0');
    for (char c : name) {
      names += c;
      names += '\0';
    }
    names += std::string(2, '\0');
    h += '\x11';
    number(h, names.size());
    h += names;
    h += '\0';
    h += '\0';

    std::string start;
    u64(start, packed.size());
    u64(start, h.size());
    u32(start, crc(h));
    std::string out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    u32(out, crc(start));
    out += start;
    out += packed;
    out += h;
    return out;
  }

  static std::uint32_t crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  }

 private:
  static void number(std::string& out, std::uint64_t value) {
    int extra = 0;
    while (extra < 8 && value >= (std::uint64_t{1} << (8 * extra + 7 - extra))) ++extra;
    const unsigned high = extra == 8 ? 0 : static_cast<unsigned>(value >> (8 * extra));
    out += static_cast<char>(((0xFF00u >> extra) & 0xFF) | high);
    for (int i = 0; i < extra; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  static void u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  static void u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
};

}  // namespace quorvel::comparison::archive
