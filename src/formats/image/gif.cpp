/*
 * Plays a GIF onto one RGBA canvas, frame by frame, and returns the canvas as it stands after the
 * wanted frame. draw_frames does the work for both entry points: read_gif asks for frame 0 and
 * treats an empty file as a failure, while read_gif_frame passes the empty result on. giflib pulls
 * its input through gif_read from a GifMemory, whose cut flag later decides whether an error is
 * reported as truncation. Because frames build on each other, reaching frame N means drawing all
 * the frames before it.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "formats/image/decoded/limits.hpp"
#include "formats/image/internal/raster.hpp"

// GIF record by record through giflib (never the whole-file slurp, which holds every frame at
// once): frames are drawn on the logical screen with their disposal and transparency.

namespace quorvel::comparison::image_decode {

namespace {

// The read position shared between giflib's callback and the error reporting. at does not pass the
// end of bytes, so the remaining count cannot wrap.
struct GifMemory {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool cut = false;
};

int gif_read(GifFileType* gif, GifByteType* out, int length) {
  auto* memory = static_cast<GifMemory*>(gif->UserData);
  const std::size_t wanted = static_cast<std::size_t>(std::max(length, 0));
  const std::size_t n = std::min(wanted, memory->bytes.size() - memory->at);
  std::memcpy(out, memory->bytes.data() + memory->at, n);
  memory->at += n;
  // A short count makes giflib report a read error of its own; the flag keeps the real cause for
  // gif_failure.
  if (n < wanted) memory->cut = true;
  return static_cast<int>(n);
}

// Closes the decoder on each return path of draw_frames.
struct Gif {
  GifFileType* file = nullptr;
  ~Gif() {
    if (file != nullptr) DGifCloseFile(file, nullptr);
  }
};

DecoderError gif_failure(const GifMemory& memory, int code, bool reading) {
  // Tested before giflib's code, which would describe only a side effect of the missing bytes.
  if (memory.cut) return failure(FailureKind::truncated, "the GIF data ends early", reading);
  const char* text = GifErrorString(code);
  return failure(FailureKind::decoding, text != nullptr ? text : "GIF error", reading);
}

struct Control {
  int disposal = 0;
  // Palette indices run from 0 to 255, so -1 matches no pixel.
  int transparent = -1;
};

// Frames drawn one after another on the screen until frame `index` (from 0) is drawn or the
// frames end; none when there is no frame.
std::expected<std::optional<Raster>, DecoderError> draw_frames(std::span<const std::uint8_t> file, std::uint32_t index,
                                                              const CancelCheck& cancel, bool animation) {
  GifMemory memory{file, 0, false};
  int error = 0;
  Gif gif;
  gif.file = DGifOpen(&memory, gif_read, &error);
  // There is no file object to ask yet, so the code comes from the variable given to DGifOpen.
  if (gif.file == nullptr) return std::unexpected(gif_failure(memory, error, false));
  const auto width = static_cast<std::uint32_t>(std::max(gif.file->SWidth, 0));
  const auto height = static_cast<std::uint32_t>(std::max(gif.file->SHeight, 0));
  // The screen is an animation's canvas; the first image alone is held to the header's limits.
  if (auto refusal = animation ? validate_frame(width, height) : validate_source(width, height))
    return std::unexpected(DecoderError{FailureKind::limit, *refusal, false, *refusal});
  if (width == 0 || height == 0) return std::unexpected(failure(FailureKind::decoding, "the GIF screen has no area", false));
  auto canvas = new_pixels(width, height, 4, Sample::u8);
  if (!canvas) return std::unexpected(canvas.error());
  // The canvas as it was before a frame with disposal 3, ready to be put back.
  std::vector<std::uint8_t> saved;
  std::vector<GifPixelType> line;
  Control control;
  std::uint32_t drawn = 0;
  struct Area {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    int disposal = 0;
  } previous;
  bool have_previous = false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.file, &type) == GIF_ERROR) {
      // Data that ends between records still yields the frames drawn so far. A cut inside a frame
      // or an extension is an error.
      if (drawn > 0 && memory.cut) break;
      return std::unexpected(gif_failure(memory, gif.file->Error, true));
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.file, &code, &block) == GIF_ERROR)
        return std::unexpected(gif_failure(memory, gif.file->Error, true));
      // block[0] is the length of the block and the fields follow it. A packed byte of 0x09 gives
      // disposal 2 with transparency on, and block[4] is then the transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        control.disposal = (block[1] >> 2) & 7;
        control.transparent = (block[1] & 1) != 0 ? block[4] : -1;
      }
      // The remaining sub-blocks must be drained, or the next record type would be read from the
      // middle of this extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.file, &block) == GIF_ERROR)
          return std::unexpected(gif_failure(memory, gif.file->Error, true));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.file) == GIF_ERROR) return std::unexpected(gif_failure(memory, gif.file->Error, true));
    const GifImageDesc& desc = gif.file->Image;
    // A frame's own palette takes precedence over the screen's.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif.file->SColorMap;
    const auto frame_width = static_cast<std::uint32_t>(std::max(desc.Width, 0));
    const auto frame_height = static_cast<std::uint32_t>(std::max(desc.Height, 0));
    if (frame_width > 65535 || frame_height > 65535)
      return std::unexpected(failure(FailureKind::decoding, "a frame is larger than the format allows"));
    // Undo the previous frame's disposal before this one is drawn.
    if (have_previous) {
      // Disposal waits until another frame arrives, so the returned canvas still shows the last
      // frame drawn. Method 2 clears that frame's rectangle to transparent; method 3 restores the
      // snapshot.
      if (previous.disposal == 2) {
        for (std::uint32_t y = previous.top; y < previous.top + previous.height; ++y)
          std::memset(&canvas->bytes[(std::size_t{y} * width + previous.left) * 4], 0, std::size_t{previous.width} * 4);
      } else if (previous.disposal == 3 && !saved.empty()) {
        canvas->bytes = saved;
      }
    }
    // Taken after the previous frame is undone and before this one is drawn; any other order would
    // save the wrong picture.
    if (control.disposal == 3) saved = canvas->bytes;
    // Sized for the full frame width and not the visible part, because giflib writes whole lines.
    line.resize(std::max<std::size_t>(frame_width, 1));
    // The frame's rectangle is kept inside the screen.
    const std::uint32_t left = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(desc.Left, 0)), width);
    const std::uint32_t top = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(desc.Top, 0)), height);
    // A frame 20 wide at left 90 on a screen 100 wide shows 10 columns.
    const std::uint32_t visible_width = std::min(frame_width, width - left);
    const std::uint32_t visible_height = std::min(frame_height, height - top);
    // Interlaced rows come in four passes. For a height of 10 they are 0 8, then 4, then 2 6, then
    // 1 3 5 7 9.
    static constexpr int OFFSETS[4] = {0, 4, 2, 1};
    static constexpr int STEPS[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const std::uint32_t start = desc.Interlace ? OFFSETS[pass] : 0;
      const std::uint32_t step = desc.Interlace ? STEPS[pass] : 1;
      for (std::uint32_t y = start; y < frame_height; y += step) {
        // Hidden lines are decoded too, since the compressed stream has to be consumed in order;
        // they are dropped just below.
        if (frame_width > 0 && DGifGetLine(gif.file, line.data(), static_cast<int>(frame_width)) == GIF_ERROR)
          return std::unexpected(gif_failure(memory, gif.file->Error, true));
        if (y >= visible_height || visible_width == 0 || map == nullptr) continue;
        std::uint8_t* row = &canvas->bytes[(std::size_t{top + y} * width + left) * 4];
        for (std::uint32_t x = 0; x < visible_width; ++x) {
          const int index_value = line[x];
          // What lies beneath stays visible.
          if (index_value == control.transparent) continue;
          std::uint8_t* px = row + std::size_t{x} * 4;
          // An index past the palette's end is drawn as opaque black.
          if (index_value < map->ColorCount) {
            px[0] = map->Colors[index_value].Red;
            px[1] = map->Colors[index_value].Green;
            px[2] = map->Colors[index_value].Blue;
          } else {
            px[0] = px[1] = px[2] = 0;
          }
          px[3] = 255;
        }
      }
    }
    // Keeps the clipped rectangle, so the clearing above stays inside the canvas.
    previous = Area{left, top, visible_width, visible_height, control.disposal};
    have_previous = true;
    // A graphics control extension applies to one image only.
    control = Control{};
    ++drawn;
    if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
    // Widened to 64 bits so that the largest index plus one does not wrap to 0. If the file has
    // fewer frames, the loop ends earlier and the last one is returned.
    if (drawn == std::uint64_t{index} + 1) break;
  }
  if (drawn == 0) return std::optional<Raster>{};
  return std::optional<Raster>(Raster{std::move(*canvas), Stored{Layout::rgba, 32}, std::nullopt, std::uint8_t{1}});
}

}  // namespace

RasterResult read_gif(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  auto frame = draw_frames(file, 0, cancel, false);
  if (!frame) return std::unexpected(frame.error());
  if (!*frame) return std::unexpected(failure(FailureKind::decoding, "the GIF holds no image"));
  Raster raster = std::move(**frame);
  // A still image is returned with no orientation set.
  raster.orientation.reset();
  return raster;
}

FrameResult read_gif_frame(std::span<const std::uint8_t> file, std::uint32_t index, const CancelCheck& cancel) {
  return draw_frames(file, index, cancel, true);
}

}  // namespace quorvel::comparison::image_decode
