#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "formats/image/exif/exif.hpp"
#include "formats/image/decoded/limits.hpp"
#include "formats/image/internal/raster.hpp"

namespace quorvel::comparison::image_decode {

namespace {

struct Demux {
  WebPDemuxer* demux = nullptr;
  ~Demux() {
    if (demux != nullptr) WebPDemuxDelete(demux);
  }
};

struct Animation {
  WebPAnimDecoder* decoder = nullptr;
  ~Animation() {
    if (decoder != nullptr) WebPAnimDecoderDelete(decoder);
  }
};

DecoderError webp_failure(VP8StatusCode status, bool reading) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return failure(FailureKind::truncated, "not enough data", reading);
    case VP8_STATUS_OUT_OF_MEMORY: return failure(FailureKind::limit, "out of memory", reading);
    case VP8_STATUS_UNSUPPORTED_FEATURE: return failure(FailureKind::unsupported, "unsupported feature", reading);
    case VP8_STATUS_INVALID_PARAM: return failure(FailureKind::parameter, "invalid parameter", reading);
    default: return failure(FailureKind::decoding, "invalid WebP data", reading);
  }
}

// The ICC profile and orientation the container carries.
void container_facts(std::span<const std::uint8_t> file, Raster& raster) {
  const WebPData data{file.data(), file.size()};
  Demux demux;
  demux.demux = WebPDemux(&data);
  if (demux.demux == nullptr) return;
  WebPChunkIterator chunk{};
  if (WebPDemuxGetChunk(demux.demux, "ICCP", 1, &chunk)) {
    raster.icc_profile = std::vector<std::uint8_t>(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux.demux, "EXIF", 1, &chunk)) {
    raster.orientation = exif::orientation_of(std::span<const std::uint8_t>(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}

std::expected<std::optional<Raster>, DecoderError> animation_frame(std::span<const std::uint8_t> file, std::uint32_t index,
                                                                   const CancelCheck& cancel, bool has_alpha, bool animation) {
  const WebPData data{file.data(), file.size()};
  WebPAnimDecoderOptions options{};
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(failure(FailureKind::parameter, "libwebp version", false));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  Demux probe;
  probe.demux = WebPDemux(&data);
  if (probe.demux == nullptr) return std::unexpected(failure(FailureKind::decoding, "invalid WebP container", false));
  const auto width = WebPDemuxGetI(probe.demux, WEBP_FF_CANVAS_WIDTH);
  const auto height = WebPDemuxGetI(probe.demux, WEBP_FF_CANVAS_HEIGHT);
  if (auto refusal = animation ? validate_frame(width, height) : validate_source(width, height))
    return std::unexpected(DecoderError{FailureKind::limit, *refusal, false, *refusal});
  Animation frames;
  frames.decoder = WebPAnimDecoderNew(&data, &options);
  if (frames.decoder == nullptr) return std::unexpected(failure(FailureKind::decoding, "invalid WebP animation", false));
  PixelBuffer canvas{width, height, 4, Sample::u8, {}};
  std::uint32_t taken = 0;
  while (WebPAnimDecoderHasMoreFrames(frames.decoder)) {
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(frames.decoder, &pixels, &timestamp))
      return std::unexpected(failure(FailureKind::decoding, "invalid WebP frame"));
    ++taken;
    if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
    if (taken == std::uint64_t{index} + 1 || !WebPAnimDecoderHasMoreFrames(frames.decoder)) {
      canvas.bytes.assign(pixels, pixels + std::size_t{width} * height * 4);
      break;
    }
  }
  if (taken == 0) return std::optional<Raster>{};
  Raster raster{std::move(canvas), has_alpha ? Stored{Layout::rgba, 32} : Stored{Layout::rgb, 24}, std::nullopt,
                std::uint8_t{1}};
  return std::optional<Raster>(std::move(raster));
}

}  // namespace

RasterResult read_webp(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_failure(status, false));
  if (features.has_animation) {
    auto frame = animation_frame(file, 0, cancel, features.has_alpha != 0, false);
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return std::unexpected(failure(FailureKind::decoding, "the animation holds no frame"));
    return std::move(**frame);
  }
  const auto width = static_cast<std::uint32_t>(features.width), height = static_cast<std::uint32_t>(features.height);
  const std::uint8_t channels = features.has_alpha ? 4 : (!FULL_SIZE && comparison_size(width, height) ? 3 : 4);
  auto pixels = new_pixels(width, height, channels, Sample::u8);
  if (!pixels) return std::unexpected(pixels.error());
  WebPDecoderConfig config{};
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(failure(FailureKind::parameter, "libwebp version", false));
  config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels->bytes.data();
  config.output.u.RGBA.stride = static_cast<int>(pixels->row_size());
  config.output.u.RGBA.size = pixels->bytes.size();
  const VP8StatusCode decoded = WebPDecode(file.data(), file.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return std::unexpected(webp_failure(decoded, true));
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  Raster raster;
  raster.pixels = std::move(*pixels);
  raster.stored = features.has_alpha ? Stored{Layout::rgba, 32} : Stored{Layout::rgb, 24};
  container_facts(file, raster);
  return raster;
}

FrameResult read_webp_frame(std::span<const std::uint8_t> file, std::uint32_t index, const CancelCheck& cancel) {
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_failure(status, false));
  if (!features.has_animation) return std::optional<Raster>{};
  return animation_frame(file, index, cancel, features.has_alpha != 0, true);
}

}  // namespace quorvel::comparison::image_decode
