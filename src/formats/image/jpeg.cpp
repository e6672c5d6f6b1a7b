#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/image/exif/exif.hpp"
#include "formats/image/decoded/limits.hpp"
#include "formats/image/internal/raster.hpp"

// JPEG through libjpeg, straight into RGBA (or RGB when the image will be scaled, CMYK when it
// is stored so). libjpeg reports errors by a long jump: the functions that hold the jump target
// keep only plain values, so the jump never passes a C++ destructor.

namespace quorvel::comparison::image_decode {

namespace {

// Progressive files may repeat scans without end; real ones have a few dozen.
constexpr int MOST_SCANS = 1000;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool cut;  // the data ended before the image did
};

void on_error(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void on_message(j_common_ptr info, int level) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  // A warning that the data ended early: libjpeg fills the rest of the image with grey.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) manager->cut = true;
}

void on_progress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > MOST_SCANS) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(manager->message, sizeof manager->message, "the file has more than %d scans", MOST_SCANS);
    std::longjmp(manager->jump, 2);
  }
}

struct Session {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  bool created = false;
  ~Session() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Returns 0, or the jump's code.
int read_header(Session& s, const std::uint8_t* data, std::size_t size) {
  s.info.err = jpeg_std_error(&s.errors.base);
  s.errors.base.error_exit = on_error;
  s.errors.base.emit_message = on_message;
  if (int code = setjmp(s.errors.jump); code != 0) return code;
  jpeg_create_decompress(&s.info);
  s.created = true;
  s.info.mem->max_memory_to_use = static_cast<long>(ALLOCATION_LIMIT);
  s.progress.progress_monitor = on_progress;
  s.info.progress = &s.progress;
  jpeg_mem_src(&s.info, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&s.info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&s.info, TRUE);
  return 0;
}

int read_pixels(Session& s, J_COLOR_SPACE space, std::uint8_t* out, std::size_t row_size) {
  if (int code = setjmp(s.errors.jump); code != 0) return code;
  s.info.out_color_space = space;
  jpeg_start_decompress(&s.info);
  while (s.info.output_scanline < s.info.output_height) {
    JSAMPROW row = out + std::size_t{s.info.output_scanline} * row_size;
    jpeg_read_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_decompress(&s.info);
  return 0;
}

int read_profile(Session& s, JOCTET** data, unsigned int* length) {
  if (int code = setjmp(s.errors.jump); code != 0) return code;
  return jpeg_read_icc_profile(&s.info, data, length) ? 0 : 1;
}

std::optional<std::uint8_t> orientation_of(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return exif::orientation_of(std::span<const std::uint8_t>(m->data, m->data_length));
  }
  return std::nullopt;
}

DecoderError jpeg_failure(const Session& s, bool reading) {
  if (s.errors.cut) return failure(FailureKind::truncated, s.errors.message, reading);
  return failure(FailureKind::decoding, s.errors.message, reading);
}

}  // namespace

RasterResult read_jpeg(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  Session s;
  if (read_header(s, file.data(), file.size()) != 0) {
    // A file that ends inside its header is cut short by structure.
    if (s.errors.base.msg_code == JERR_INPUT_EMPTY || s.errors.base.msg_code == JERR_INPUT_EOF) s.errors.cut = true;
    return std::unexpected(jpeg_failure(s, false));
  }
  const std::uint32_t width = s.info.image_width, height = s.info.image_height;
  if (auto refusal = header_refusal(width, height)) return std::unexpected(*refusal);
  const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  const bool grey = s.info.jpeg_color_space == JCS_GRAYSCALE;
  // An image the comparison will scale is decoded without alpha, so that it is scaled smaller.
  const bool will_scale = !FULL_SIZE && comparison_size(width, height).has_value();
  const std::uint8_t channels = cmyk ? 4 : will_scale ? (grey ? 1 : 3) : 4;
  const J_COLOR_SPACE space = cmyk ? JCS_CMYK : channels == 4 ? JCS_EXT_RGBA : channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  auto pixels = new_pixels(width, height, channels, Sample::u8);
  if (!pixels) return std::unexpected(pixels.error());
  Raster raster;
  JOCTET* profile = nullptr;
  unsigned int profile_length = 0;
  if (read_profile(s, &profile, &profile_length) == 0 && profile != nullptr) {
    raster.icc_profile = std::vector<std::uint8_t>(profile, profile + profile_length);
  }
  std::free(profile);
  raster.orientation = orientation_of(s.info);
  if (read_pixels(s, space, pixels->bytes.data(), pixels->row_size()) != 0) return std::unexpected(jpeg_failure(s, true));
  if (s.errors.cut) return std::unexpected(failure(FailureKind::truncated, "premature end of JPEG data"));
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  if (cmyk) {
    // Stored inverted, as Adobe writes it: each colour times the black, then alpha 255.
    const bool inverted = s.info.saw_Adobe_marker != 0;
    for (std::size_t i = 0; i < pixels->bytes.size(); i += 4) {
      std::uint8_t* px = &pixels->bytes[i];
      unsigned c = px[0], m = px[1], y = px[2], k = px[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      px[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
      px[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      px[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
      px[3] = 255;
    }
  }
  raster.pixels = std::move(*pixels);
  raster.stored = cmyk ? Stored{Layout::cmyk, 32} : grey ? Stored{Layout::grey, 8} : Stored{Layout::rgb, 24};
  return raster;
}

}  // namespace quorvel::comparison::image_decode
