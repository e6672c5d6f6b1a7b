// Image decoding: the input as a file named with an extension its first byte chooses, asked for
// the frame its second byte gives: a reason, or an image of width × height × 4 bytes within the
// comparison's limits.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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
