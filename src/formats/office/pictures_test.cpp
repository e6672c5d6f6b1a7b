/*
 * Runs several slides against one list of image lines and one `placed` set, as a presentation
 * would, and then asks for what is left. The order of the calls matters, because the last check
 * depends on what the earlier ones recorded.
 */
#include "formats/office/pictures.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(SlidePictures, PlaceEachSlidesPicturesOnce) {
  const std::vector<std::string> image_lines{"[image] media/image1.png aaaaaaaaaaaa", "[image] media/image2.png aaaaaaaaaaaa",
                                             "[image] media/my pic.png bbbbbbbbbbbb", "[image] media/unused.png cccccccccccc"};
  std::unordered_set<std::string> placed;
  using Relationships = std::vector<std::pair<std::string, std::string>>;
  // Image 2 is listed twice and comes out once, and sorting puts image 1 first. The notes slide
  // has the wrong type, the missing picture has no line, and the last target leaves "ppt", so none
  // of them adds a line.
  EXPECT_EQ(slide_picture_lines(Relationships{{"x/image", "../media/image2.png"},
                                              {"x/image", "/ppt/media/image1.png"},
                                              {"x/image", "../media/image2.png"},
                                              {"x/notesSlide", "../media/unused.png"},
                                              {"x/image", "../media/missing.png"},
                                              {"x/image", "../../outside.png"}},
                                image_lines, placed),
            (std::vector<std::string>{"[image] media/image1.png aaaaaaaaaaaa", "[image] media/image2.png aaaaaaaaaaaa"}));
  EXPECT_EQ(slide_picture_lines(Relationships{{"x/image", "../media/my pic.png"}}, image_lines, placed),
            std::vector<std::string>{"[image] media/my pic.png bbbbbbbbbbbb"});
  // A second slide showing image 1 gets its line again, although it is already placed.
  EXPECT_EQ(slide_picture_lines(Relationships{{"x/image", "../media/image1.png"}}, image_lines, placed),
            std::vector<std::string>{"[image] media/image1.png aaaaaaaaaaaa"});
  EXPECT_EQ(unplaced_picture_lines(image_lines, placed), std::vector<std::string>{"[image] media/unused.png cccccccccccc"});
  EXPECT_EQ(picture_name("[image] media/my pic.png bbbbbbbbbbbb"), "media/my pic.png");
}

}  // namespace
}  // namespace quorvel::comparison::document
