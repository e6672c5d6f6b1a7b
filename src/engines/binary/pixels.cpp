/*
 * Compares two images pixel by pixel on a shared canvas and turns the result into figures, changed
 * regions, notes and optional PNG previews. compare_pixels decodes both files and hands them to
 * compare_decoded, which fits the offset, draws the canvases, runs the row loop and derives the
 * rest from its totals and mask. fit_offset tries its offsets through place, so one set of canvas
 * limits governs both. Order matters in compare_decoded: sizes are read before the pixel buffers
 * are moved away, and the full-size check runs only when the compared sizes show no change.
 */
#include "engines/binary/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "engines/binary/front.hpp"
#include "engines/binary/previews.hpp"
#include "engines/binary/regions.hpp"
#include "formats/image/decode.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::binary {

namespace {

using image_decode::DecodedImage;
using image_decode::DecodeResult;

constexpr auto NOT_ON_CANVAS = "the shifted images do not fit on a comparison canvas";
constexpr auto CANVAS_TOO_LARGE =
    "the images need a {}×{} canvas at this offset; pixel comparison is limited to {} megapixels and {} pixels per "
    "side";
constexpr auto BOTH_UNAVAILABLE = "Pixel comparison unavailable for both images: {}";
constexpr auto SIDE_UNAVAILABLE = "{} pixel comparison unavailable: {}";
constexpr auto BOTH_SCALED =
    "Both images are {}×{}; they are compared scaled down to {}×{}, {}% of their size, to stay within the pixel "
    "comparison limits; regions and the offset are in the scaled pixels";
constexpr auto ONE_SCALED =
    "The {} image is {}×{}; it is compared scaled down to {}×{}, {}% of its size, to stay within the pixel "
    "comparison limits; regions and the offset are in the scaled pixels";
constexpr auto LAST_FRAME = "The {} image has {} {}; its last frame is compared with frame {}";
constexpr auto REGIONS_CUT =
    "Only the first {} of {} changed regions are listed, from the top; the Changed pixels view shows every change";
constexpr auto MATCH_SCALED =
    "They match scaled down; images this large are not compared again at full size, so a change smaller than a "
    "scaled pixel may not show";
constexpr auto FULL_SIZE_ONE =
    "At full size, 1 pixel differs by more than the threshold, a change too small to show once the images are "
    "scaled down; its region marks where it lies";
constexpr auto FULL_SIZE_MANY =
    "At full size, {} pixels differ by more than the threshold, a change too small to show once the images are "
    "scaled down; its region marks where it lies";

// A canvas must keep both limits: 4096×4096 and 16384×1024 each reach the pixel limit exactly, so
// the widest canvas may be at most 1024 high.
constexpr std::int64_t CANVAS_SIDE = 16'384;
constexpr std::int64_t CANVAS_PIXELS = 16'777'216;
// The first value that does not fit the 32-bit fields of CanvasPlacement.
constexpr std::int64_t AXIS_LIMIT = std::int64_t{1} << 32;

PixelPair size_of(const DecodedImage& image) { return {image.image.width, image.image.height}; }
// An image that was not scaled has equal compared and full sizes; the code below tells scaled
// images by that difference.
PixelPair full_size_of(const DecodedImage& image) { return image.scaled_from.value_or(size_of(image)); }

// Rounded to the nearest whole percent, so a strong reduction can read 0: 10 of 10,950 is 0.09%. A
// full width of 0 gives 100 instead of a division by zero.
long percentage(std::uint32_t compared, std::uint32_t full) {
  if (full == 0) return 100;
  return std::lround(static_cast<double>(compared) / static_cast<double>(full) * 100.0);
}

// One shared note when both sides were scaled from the same size to the same size, otherwise one
// for each scaled side, left first. The percentage is taken from the widths.
void scaling_notes(const DecodedImage& left, const DecodedImage& right, std::vector<std::string>& notes) {
  if (left.scaled_from && right.scaled_from && *left.scaled_from == *right.scaled_from &&
      size_of(left) == size_of(right)) {
    const auto [fw, fh] = *left.scaled_from;
    notes.push_back(fmt::format(BOTH_SCALED, fw, fh, left.image.width, left.image.height,
                                percentage(left.image.width, fw)));
    return;
  }
  for (const auto& [side, image] : {std::pair{"left", &left}, std::pair{"right", &right}}) {
    if (!image->scaled_from) continue;
    const auto [fw, fh] = *image->scaled_from;
    notes.push_back(fmt::format(ONE_SCALED, side, fw, fh, image->image.width, image->image.height,
                                percentage(image->image.width, fw)));
  }
}

void frame_notes(std::uint32_t frame, std::uint32_t left_frames, std::uint32_t right_frames,
                 std::vector<std::string>& notes) {
  const std::uint32_t most = std::max(left_frames, right_frames);
  // The frame index counts from 0 and is cut to the last frame of the longer image. The inner max
  // keeps the subtraction from wrapping when both counts are 0. Frame 9 with 1 and 3 frames gives
  // index 2, so only the left image gets a note, naming frame 3.
  const std::uint32_t compared = std::min(frame, std::max(most, 1U) - 1);
  for (const auto& [side, count] : {std::pair{"left", left_frames}, std::pair{"right", right_frames}}) {
    if (count >= 1 && compared >= count)
      notes.push_back(
          fmt::format(LAST_FRAME, side, count, count == 1 ? "frame" : "frames", std::uint64_t{compared} + 1));
  }
}

// Caps the size of the value and keeps its sign. The magnitude must not be negative; it is 64 bits
// wide because that of the lowest 32-bit value, 2^31, does not fit 32 signed bits.
std::int32_t clamp_to(std::int32_t value, std::int64_t magnitude) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -magnitude, magnitude));
}

}  // namespace

std::optional<std::pair<double, double>> PixelDiff::region_scale() const {
  // No factors unless both images share their full and compared sizes and were really scaled; the
  // zero tests protect the divisions. 10×5 from 40×10 gives 4.0 and 2.0, one factor for each axis.
  if (left_full_size != right_full_size || left_size != right_size || left_size.first == 0 ||
      left_size.second == 0 || left_size == left_full_size)
    return std::nullopt;
  return std::pair{static_cast<double>(left_full_size.first) / left_size.first,
                   static_cast<double>(left_full_size.second) / left_size.second};
}

std::expected<CanvasPlacement, std::string> place(std::uint32_t left_width, std::uint32_t left_height,
                                                  std::uint32_t right_width, std::uint32_t right_height,
                                                  std::string_view alignment, std::int32_t dx, std::int32_t dy) {
  // Signed 64-bit arithmetic lets an origin go negative before it is moved back and keeps the sums
  // of 32-bit sizes and shifts from overflowing.
  const std::int64_t w0 = std::max(left_width, right_width);
  const std::int64_t h0 = std::max(left_height, right_height);
  std::int64_t lx = 0, ly = 0, rx = 0, ry = 0;
  // The match is exact, so "Center" stays top left. An odd gap is rounded down: a width of 10
  // within 13 starts at 1, leaving 1 column before it and 2 after.
  if (alignment == "center") {
    lx = (w0 - left_width) / 2;
    ly = (h0 - left_height) / 2;
    rx = (w0 - right_width) / 2;
    ry = (h0 - right_height) / 2;
  }
  rx += dx;
  ry += dy;
  // The box around both images becomes the canvas, and its corner is subtracted from both origins
  // below. Two 10×10 images with the right one shifted by (-3, 2) give x from -3 to 10 and y from
  // 0 to 12: a 13×12 canvas, left at (3, 0), right at (0, 2).
  const std::int64_t x0 = std::min(lx, rx);
  const std::int64_t y0 = std::min(ly, ry);
  const std::int64_t x1 = std::max(lx + left_width, rx + right_width);
  const std::int64_t y1 = std::max(ly + left_height, ry + right_height);
  const std::int64_t width = x1 - x0;
  const std::int64_t height = y1 - y0;
  if (height >= AXIS_LIMIT || width >= AXIS_LIMIT) return std::unexpected(std::string(NOT_ON_CANVAS));
  // The sides are tested first, so the product is only formed from sides of at most 16,384 and
  // cannot overflow. The sentence takes its 16 and 16384 from literals here, which go with the
  // constants.
  if (width > CANVAS_SIDE || height > CANVAS_SIDE || width * height > CANVAS_PIXELS)
    return std::unexpected(fmt::format(CANVAS_TOO_LARGE, width, height, 16, 16384));
  return CanvasPlacement{static_cast<std::uint32_t>(lx - x0), static_cast<std::uint32_t>(ly - y0),
                         static_cast<std::uint32_t>(rx - x0), static_cast<std::uint32_t>(ry - y0),
                         static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// Searches by halving for the largest magnitude that fits. This works because a larger shift never
// makes the canvas smaller. Two images 10,000 wide with a shift of 10,000 end at 6,384, where the
// canvas is 16,384 wide.
std::expected<FittedOffset, std::string> fit_offset(std::uint32_t lw, std::uint32_t lh, std::uint32_t rw,
                                                    std::uint32_t rh, std::string_view alignment, std::int32_t dx,
                                                    std::int32_t dy) {
  auto requested = place(lw, lh, rw, rh, alignment, dx, dy);
  if (requested) return FittedOffset{*requested, dx, dy, std::nullopt};
  // If even the unshifted images do not fit, no cut can help; the sentence returned is the one for
  // the offset asked for.
  if (!place(lw, lh, rw, rh, alignment, 0, 0)) return std::unexpected(std::move(requested.error()));
  // Widened before abs, since the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t m = std::max(std::abs(std::int64_t{dx}), std::abs(std::int64_t{dy}));
  // Throughout the loop lo fits and hi does not: zero was just tested and m is the failed request.
  // When they are neighbours, lo is the answer.
  std::int64_t lo = 0;
  std::int64_t hi = m;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (place(lw, lh, rw, rh, alignment, clamp_to(dx, mid), clamp_to(dy, mid))) lo = mid;
    else hi = mid;
  }
  // Each axis is capped on its own, so a shift already below the limit is kept whole: (10000, 50)
  // cut to 6384 becomes (6384, 50).
  const std::int32_t fx = clamp_to(dx, lo);
  const std::int32_t fy = clamp_to(dy, lo);
  auto fitted = place(lw, lh, rw, rh, alignment, fx, fy);
  if (!fitted) return std::unexpected(std::move(requested.error()));
  return FittedOffset{*fitted, fx, fy, static_cast<std::uint32_t>(lo)};
}

// Owns both images and gives up their buffers on the way. A diff is returned only with Compared; a
// canvas that does not fit, a cancellation or a failed preview ends without one.
PixelOutcome compare_decoded(DecodedImage left, DecodedImage right, const BinaryCompareOptions& options,
                             std::uint32_t left_frames, std::uint32_t right_frames, const PixelRequest& request) {
  PixelDiff diff;
  diff.notes = left.notes;
  diff.notes.insert(diff.notes.end(), right.notes.begin(), right.notes.end());
  scaling_notes(left, right, diff.notes);
  frame_notes(options.frame, left_frames, right_frames, diff.notes);
  // Sizes are taken here because draw_canvases takes over both images further down.
  diff.left_full_size = full_size_of(left);
  diff.right_full_size = full_size_of(right);
  diff.full_sizes_differ = diff.left_full_size != diff.right_full_size;
  diff.left_size = size_of(left);
  diff.right_size = size_of(right);
  diff.left_facts = std::move(left.facts);
  diff.right_facts = std::move(right.facts);

  // Fitted with the decoded sizes, so the offset counts scaled pixels when an image was scaled
  // down.
  auto fitted = fit_offset(left.image.width, left.image.height, right.image.width, right.image.height,
                           options.alignment, options.offset_x, options.offset_y);
  if (!fitted) return PixelOutcome{PixelOutcome::Kind::Unavailable, {fmt::format(BOTH_UNAVAILABLE, fitted.error())}, {}};
  const CanvasPlacement& placement = fitted->placement;
  diff.offset_x = fitted->dx;
  diff.offset_y = fitted->dy;
  diff.offset_limit = fitted->limit;
  diff.left_origin = {placement.left_x, placement.left_y};
  diff.right_origin = {placement.right_x, placement.right_y};
  diff.canvas_width = placement.width;
  diff.canvas_height = placement.height;

  auto [left_canvas, right_canvas] = draw_canvases(std::move(left.image), std::move(right.image), placement);
  const std::vector<std::uint8_t> ignored = ignore_mask(options.ignore_regions, placement);
  RowOutput rows;
  const auto totals =
      compare_rows(left_canvas, right_canvas, ignored, options.threshold, request.previews, rows, request.cancel);
  if (!totals) return PixelOutcome{PixelOutcome::Kind::Canceled, {}, {}};

  diff.changed_pixels = totals->changed;
  diff.ignored_pixels = totals->ignored;
  diff.ignored_changed_pixels = totals->ignored_changed;
  diff.maximum_channel_delta = totals->maximum_delta;
  // The whole canvas counts, including parts that only one image covers: 10×10 beside 20×10
  // compares 200 pixels.
  diff.compared_pixels = std::uint64_t{placement.width} * placement.height - totals->ignored;
  // The errors are averaged over channels, four to a pixel; the count stops at the largest value
  // instead of wrapping.
  std::uint64_t n = diff.compared_pixels > std::numeric_limits<std::uint64_t>::max() / 4
                        ? std::numeric_limits<std::uint64_t>::max()
                        : diff.compared_pixels * 4;
  // With every pixel ignored the count is 0; 1 keeps the divisions below defined.
  if (n == 0) n = 1;
  // The threshold plays no part in these errors. Opaque black against opaque red on 4×4 gives
  // 16·255 / 64 = 63.75 as the mean, 127.5 as the root mean square and a similarity of 0.5.
  diff.mean_absolute_error = static_cast<double>(totals->absolute_sum) / static_cast<double>(n);
  diff.root_mean_square_error = std::sqrt(static_cast<double>(totals->square_sum) / static_cast<double>(n));
  diff.similarity = std::clamp(1.0 - diff.root_mean_square_error / 255.0, 0.0, 1.0);
  if (totals->bounds) {
    const ChangedBox& b = *totals->bounds;
    // The bounds include their last pixel, hence the + 1: x from 10 to 19 is a width of 10.
    diff.changed_bounds = domain::ImageDifferenceBounds{b.min_x, b.min_y, b.max_x - b.min_x + 1, b.max_y - b.min_y + 1};
  }

  ChangedRegions regions = find_regions(std::span<const std::uint8_t>(rows.changed_mask.data(), rows.changed_mask.size()),
                                         placement.width, placement.height);
  diff.changed_regions = std::move(regions.regions);
  if (regions.found > MAXIMUM_REGIONS)
    diff.notes.push_back(fmt::format(REGIONS_CUT, MAXIMUM_REGIONS, regions.found));
  // Frees the canvas-sized mask before the full-size check and the encoding; nothing below reads
  // it.
  rows.changed_mask = {};

  if (totals->changed == 0) {
    const bool scaled = diff.left_size != diff.left_full_size;
    const auto [fw, fh] = diff.left_full_size;
    const std::uint64_t full_pixels = std::uint64_t{fw} * fh;
    // Any size the decoder accepts is checked; above FULL_SIZE_LIMIT pixels the check runs in bands.
    if (!diff.full_sizes_differ && scaled && diff.offset_x == 0 && diff.offset_y == 0 && totals->ignored == 0) {
      // Asked only without an offset or ignored pixels, because the callback receives neither. A
      // missing callback counts like one that gives no answer.
      const std::optional<FullSizeChange> change = request.full_size ? request.full_size(full_pixels) : std::nullopt;
      if (!change) {
        // A nonzero delta means a difference within the threshold was already seen, so the note
        // that the images match is left out.
        if (totals->maximum_delta == 0) {
          diff.notes.emplace_back(MATCH_SCALED);
          diff.unverified_match = true;
        }
      } else if (change->count > 0) {
        // The change is known in full-size pixels and is mapped onto the canvas, where it serves
        // as both the only region and the bounds.
        const auto box = map_full_size_box(*change, placement.width, placement.height, fw, fh);
        diff.changed_regions = {box};
        diff.changed_bounds = box;
        diff.changed_pixels = change->count;
        diff.notes.push_back(change->count == 1 ? std::string(FULL_SIZE_ONE)
                                                : fmt::format(FULL_SIZE_MANY, change->count));
      } else {
        // The full-size check found nothing above the threshold, so the match is verified and the
        // larger comparison supplies the delta.
        diff.maximum_channel_delta = change->maximum_delta;
      }
    } else if (totals->maximum_delta == 0 && scaled) {
      // Reached when the full-size check does not apply: the full sizes differ, or there is an
      // offset or ignored pixels.
      diff.notes.emplace_back(MATCH_SCALED);
      diff.unverified_match = !diff.full_sizes_differ;
    }
  }
  // Worked out last, as the full-size check may have replaced changed_pixels.
  diff.changed_ratio = diff.compared_pixels == 0 ? 0.0
                                                 : static_cast<double>(diff.changed_pixels) /
                                                       static_cast<double>(diff.compared_pixels);

  if (request.previews) {
    std::expected<std::string, std::string> encoded[4];
    const std::uint32_t w = placement.width;
    const std::uint32_t h = placement.height;
    // Each task writes its own slot and reads shared pixels, so no lock is needed. The call
    // returns once all four are done, which makes the slots readable below.
    tbb::parallel_invoke(
        [&] {
          tbb::parallel_invoke([&] { encoded[0] = encode_png(left_canvas.pixels, w, h); },
                               [&] { encoded[1] = encode_png(right_canvas.pixels, w, h); });
        },
        [&] {
          tbb::parallel_invoke([&] { encoded[2] = encode_png(rows.changed_view, w, h); },
                               [&] { encoded[3] = encode_png(rows.overlay, w, h); });
        });
    // One failed preview gives up the whole comparison; the first error in slot order is reported.
    for (auto& one : encoded)
      if (!one) return PixelOutcome{PixelOutcome::Kind::Unavailable, {std::move(one.error())}, {}};
    diff.left_preview = std::move(*encoded[0]);
    diff.right_preview = std::move(*encoded[1]);
    diff.changed_preview = std::move(*encoded[2]);
    diff.overlay_preview = std::move(*encoded[3]);
  }
  return PixelOutcome{PixelOutcome::Kind::Compared, {}, std::move(diff)};
}

PixelOutcome compare_pixels(const std::filesystem::path& left, const std::filesystem::path& right,
                            const BinaryCompareOptions& options, std::uint32_t left_frames,
                            std::uint32_t right_frames, bool previews, const image_decode::HeldFile& left_file,
                            const image_decode::HeldFile& right_file) {
  const auto never = [] { return false; };
  std::optional<DecodeResult> right_image;
  // The worker fills right_image while this thread decodes the left file; right_image must not be
  // read here before the join.
  auto worker = threads::ScopedThread::start(
      {}, [&] { right_image.emplace(image_decode::decode(right, options.frame, never, right_file)); });
  DecodeResult left_image = image_decode::decode(left, options.frame, never, left_file);
  if (worker) {
    if (auto joined = worker->join(); !joined) throw std::runtime_error(joined.error().message());
  }
  // Still empty when the worker did not start: the right file is then decoded here, after the left
  // one.
  if (!right_image) right_image.emplace(image_decode::decode(right, options.frame, never, right_file));

  const bool left_canceled = !left_image && left_image.error().canceled;
  const bool right_canceled = !*right_image && right_image->error().canceled;
  if (left_canceled || right_canceled) return PixelOutcome{PixelOutcome::Kind::Canceled, {}, {}};
  // The same reason on both sides is told once instead of in two sentences.
  if (!left_image && !*right_image && left_image.error().reason == right_image->error().reason)
    return PixelOutcome{PixelOutcome::Kind::Unavailable, {fmt::format(BOTH_UNAVAILABLE, left_image.error().reason)}, {}};
  if (!left_image || !*right_image) {
    // A new PixelOutcome is already Unavailable, so only its sentences are added.
    PixelOutcome outcome;
    if (!left_image) outcome.sentences.push_back(fmt::format(SIDE_UNAVAILABLE, "Left", left_image.error().reason));
    if (!*right_image)
      outcome.sentences.push_back(fmt::format(SIDE_UNAVAILABLE, "Right", right_image->error().reason));
    return outcome;
  }
  PixelRequest request;
  request.previews = previews;
  // Captures by reference, which holds because the callback is used within the compare_decoded
  // call below. It passes the paths on, as the decoded images have been moved away by then.
  request.full_size = [&](std::uint64_t full_pixels) {
    return full_size_change(left, right, full_pixels, options.frame, options.threshold);
  };
  return compare_decoded(std::move(*left_image), std::move(**right_image), options, left_frames, right_frames,
                         request);
}

}  // namespace quorvel::comparison::binary
