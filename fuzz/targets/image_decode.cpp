// Image decoding: the input as a file named with an extension its first byte chooses, asked for
// the frame its second byte gives: a reason, or an image of width × height × 4 bytes within the
// comparison's limits; of a PNG, the same answer from the bytes held by the caller.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image/decode.hpp"
#include "driver/fuzz_check.hpp"

namespace {

constexpr std::array<std::string_view, 19> EXTENSIONS{"png", "jpg", "gif", "webp", "tif", "bmp", "ico",
                                                      "pbm", "pam", "tga", "hdr", "exr", "qoi", "psd",
                                                      "svg", "svgz", "heic", "dat", ""};

std::filesystem::path scratch_folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("quorvel-fuzz-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t choice = fuzz::take_byte(input);
  const std::uint8_t frame = fuzz::take_byte(input);
  const std::string_view extension = EXTENSIONS[choice % EXTENSIONS.size()];
  const auto path = scratch_folder() / (extension.empty() ? std::string("input") : "input." + std::string(extension));
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(input.data(), static_cast<std::streamsize>(input.size()));
  const auto result = comparison::image_decode::decode(path, frame % 4, [] { return false; });
  if (input.starts_with("\x89PNG")) {
    // The same from the caller's bytes, each byte the decoder says it has read past wiped at once
    // until it asks for them back: it never reads a wiped one.
    std::vector<std::uint8_t> held(input.begin(), input.end());
    comparison::image_decode::HeldFile given{held,
                                             [&](std::size_t count) {
                                               FUZZ_CHECK(count <= held.size());
                                               std::fill(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count), 0xA5);
                                             },
                                             [&] {
                                               std::copy(input.begin(), input.end(), held.begin());
                                               return true;
                                             }};
    const auto from_bytes = comparison::image_decode::decode(path, frame % 4, [] { return false; }, given);
    FUZZ_CHECK(result.has_value() == from_bytes.has_value());
    if (result && from_bytes) FUZZ_CHECK(from_bytes->image.pixels == result->image.pixels);
    if (!result && !from_bytes) FUZZ_CHECK(from_bytes.error().reason == result.error().reason);
  }
  if (!result) {
    FUZZ_CHECK(result.error().canceled || !result.error().reason.empty());
    return 0;
  }
  const auto& image = result->image;
  FUZZ_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  FUZZ_CHECK(image.width <= 16'384 && image.height <= 16'384);
  FUZZ_CHECK(std::uint64_t{image.width} * image.height <= 16'777'216);
  FUZZ_CHECK(!result->facts.decoder.empty());
  return 0;
}
