/*
 * Turns an image file into text: looks in the process's cache, and on a miss decodes the image,
 * runs recognition and remembers the result. The decoder and recognizer come in through Services,
 * so a caller can put others in place of the system's.
 */
#include "formats/ocr/image_text.hpp"

#include "formats/image/decode.hpp"
#include "formats/ocr/cache.hpp"
#include "formats/ocr/recognition.hpp"

namespace quorvel::comparison::ocr {

namespace {

std::optional<quorvel::platform::RecognitionImage> decoded_image(const std::filesystem::path& path) {
  // Recognition reads the image at the size it is stored.
  struct FullSize {
    // The destructor puts this earlier setting back on either return.
    bool before = image_decode::FULL_SIZE;
    FullSize() { image_decode::FULL_SIZE = true; }
    ~FullSize() { image_decode::FULL_SIZE = before; }
  } full_size;
  auto decoded = image_decode::decode(path, 0, nullptr);
  if (!decoded) return std::nullopt;
  return quorvel::platform::RecognitionImage{decoded->image.width, decoded->image.height, 4,
                                             std::move(decoded->image.pixels)};
}

}  // namespace

Services system_services() {
  return Services{quorvel::platform::find_recognizer(), &quorvel::platform::open_pdf, &decoded_image};
}

std::optional<std::string> image_text(const std::filesystem::path& path) { return image_text(path, system_services()); }

std::optional<std::string> image_text(const std::filesystem::path& path, const Services& services) {
  const auto identity = FileIdentity::of(path);
  // Without an identity the image is still recognized, but nothing is looked up or kept. The
  // lookup comes before the recognizer check, so remembered text is given even when there is no
  // recognizer.
  if (identity) {
    if (auto text = cached(*identity, IMAGE_PAGE)) return text;
  }
  // Without a recognizer nothing is decoded for nothing.
  if (services.recognizer == nullptr || !services.open_image) return std::nullopt;
  auto image = services.open_image(path);
  if (!image) return std::nullopt;
  auto lines = platform::recognize(*services.recognizer, *image);
  if (!lines) return std::nullopt;
  std::string text = page_text(*lines);
  // Empty text is kept too; a failure is not, so the next call tries again.
  if (identity) remember(*identity, IMAGE_PAGE, text);
  return text;
}

}  // namespace quorvel::comparison::ocr
