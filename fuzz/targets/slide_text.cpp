// The slide readers on any XML: a PowerPoint slide with its relationship part, notes slide and
// comment part (the input's pieces between NUL bytes), and an OpenDocument presentation part.
// Every slide begins with its marker, and the text is valid UTF-8.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "formats/office/slides.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  namespace document = comparison::document;
  const std::string input = encodings::lossy_utf8(fuzz::as_text(data, size));
  const auto parts = fuzz::split_at(input, '\0');
  auto part = [&](std::size_t i) { return i < parts.size() ? std::string(parts[i]) : std::string(); };
  const std::unordered_map<std::string, std::string> side{{"ppt/slides/_rels/slide1.xml.rels", part(1)},
                                                          {"ppt/notesSlides/notesSlide1.xml", part(2)},
                                                          {"ppt/comments/comment1.xml", part(3)}};
  const std::vector<std::string> images{"[image] media/image1.png 0123456789ab", "[image] media/my image.png ba9876543210"};
  std::unordered_set<std::string> placed;
  const std::string slide = document::powerpoint_slide_text("ppt/slides/slide1.xml", part(0), side, images, placed);
  FUZZ_CHECK(slide.starts_with("[slide]"));
  FUZZ_CHECK(encodings::is_valid_utf8(slide));
  for (const std::string& line : placed) FUZZ_CHECK(slide.find(line) != std::string::npos);

  const std::string slides = document::extract_opendocument_slides(input);
  FUZZ_CHECK(slides.empty() || slides.starts_with("[slide]"));
  FUZZ_CHECK(encodings::is_valid_utf8(slides));
  (void)document::slide_comments::find_comment(input, 0);
  return 0;
}
