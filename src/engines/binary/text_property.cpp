/*
 * Compares the text found in two images and reports it as one metadata property. The right image
 * is read on a worker thread while the calling thread reads the left, and the worker is joined
 * before its result is used. Each text is trimmed and cut for display, and the changed flag is
 * worked out from those shown texts.
 */
#include "engines/binary/text_property.hpp"

#include <string_view>
#include <vector>

#include "formats/ocr/image_text.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::binary {

namespace {

constexpr std::string_view TEXT_KEY = "image.text";
constexpr std::string_view TEXT_LABEL = "Text in the image";
constexpr std::string_view TEXT_GROUP = "Image";
constexpr std::string_view ELLIPSIS = "\xe2\x80\xa6";

// Trimmed, none when empty, cut after MOST_TEXT_CHARACTERS characters.
std::optional<std::string> shown_text(const std::optional<std::string>& recognized) {
  if (!recognized) return std::nullopt;
  const std::string_view text = encodings::trim_unicode_white_space(*recognized);
  if (text.empty()) return std::nullopt;
  std::size_t at = 0;
  // Counts characters while the position moves in bytes, so the cut falls between characters:
  // 4,001 two-byte characters are cut at byte 8,000.
  for (std::size_t count = 0; at < text.size() && count < MOST_TEXT_CHARACTERS; ++count)
    encodings::next_code_point(text, at);
  // The end was reached within the limit, so a text of exactly 4,000 characters gets no ellipsis.
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + std::string(ELLIPSIS);
}

}  // namespace

std::optional<domain::ImageMetadataProperty> image_text_property(const std::filesystem::path& left,
                                                                 const std::filesystem::path& right) {
  return image_text_property(left, right, [](const std::filesystem::path& path) { return ocr::image_text(path); });
}

std::optional<domain::ImageMetadataProperty> image_text_property(const std::filesystem::path& left,
                                                                 const std::filesystem::path& right,
                                                                 const Recognition& recognize) {
  // Declared before the worker that writes to it by reference, because locals are destroyed in
  // reverse order.
  std::optional<std::string> right_text;
  auto worker = threads::ScopedThread::start({}, [&] { right_text = recognize(right); });
  const std::optional<std::string> left_text = recognize(left);
  // A recognition that ended abnormally gives no property at all.
  if (worker && !worker->join()) return std::nullopt;
  domain::ImageMetadataProperty property;
  property.left = shown_text(left_text);
  property.right = shown_text(right_text);
  // Blank texts count as missing here, since shown_text has already turned them into nullopt.
  if (!property.left && !property.right) return std::nullopt;
  property.key = TEXT_KEY;
  property.label = TEXT_LABEL;
  property.group = TEXT_GROUP;
  // Text on one side only is a change, and that test also guards the dereferences. Comparing words
  // makes "Total  due\n42" equal to "Total due 42".
  property.changed = !property.left || !property.right ||
                     encodings::unicode_white_space_words(*property.left) !=
                         encodings::unicode_white_space_words(*property.right);
  return property;
}

}  // namespace quorvel::comparison::binary
