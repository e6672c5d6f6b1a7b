#include "formats/image/svg/render.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "formats/image/decoded/limits.hpp"
#include "formats/image/svg/internal/embedded.hpp"
#include "formats/image/svg/internal/rasterize.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::image_decode::svg {

namespace {

constexpr std::uint64_t MOST_BYTES = 33'554'432;
constexpr auto WAIT_SLICE = std::chrono::milliseconds(50);
constexpr auto MOST_WAIT = std::chrono::seconds(30);
constexpr const char* UNREADABLE = "the SVG drawing could not be read";

std::string too_large() {
  return fmt::format("the SVG drawing is larger than the {} MB that are rendered for comparison", 32);
}

// The channel between the rendering thread and its caller; the thread holds it too, so it
// outlives a caller that gave up.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Rendered> result;
  bool ended = false;
};

std::uint32_t rounded_side(double user_units, double scale) {
  const float value = static_cast<float>(user_units * scale);
  const float rounded = std::round(value);
  std::uint32_t side = 0;
  if (!(rounded > 0)) {
    side = 0;
  } else if (rounded >= 4294967295.0F) {
    side = UINT32_MAX;
  } else {
    side = static_cast<std::uint32_t>(rounded);
  }
  return std::max<std::uint32_t>(side, 1);
}

}  // namespace

std::optional<std::string> gunzip(std::string& bytes, std::uint64_t most, bool* over_limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "the compressed SVG drawing could not be read";
  std::string out;
  std::array<char, 65536> chunk{};
  stream.next_in = reinterpret_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = chunk.size();
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      return "the compressed SVG drawing could not be read";
    }
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    if (out.size() > most) {
      inflateEnd(&stream);
      if (over_limit != nullptr) *over_limit = true;
      return too_large();
    }
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return "the compressed SVG drawing could not be read";
    }
  }
  inflateEnd(&stream);
  bytes = std::move(out);
  return std::nullopt;
}

std::expected<DecodedImage, DecodeFailure> render_with(const std::filesystem::path& path,
                                                       const std::function<bool()>& cancel, Renderer renderer,
                                                       const Clock& clock) {
  auto channel = std::make_shared<Channel>();
  try {
    std::thread worker([channel, path, renderer = std::move(renderer)]() mutable {
      std::optional<Rendered> result;
      try {
        result = renderer(path);
      } catch (...) {
        result.reset();
      }
      const std::lock_guard lock(channel->mutex);
      channel->result = std::move(result);
      channel->ended = true;
      channel->ready.notify_all();
    });
    pthread_setname_np(worker.native_handle(), "svg-render");
    worker.detach();
  } catch (...) {
    return std::unexpected(DecodeFailure::because(UNREADABLE));
  }
  const auto start = clock();
  std::unique_lock lock(channel->mutex);
  for (;;) {
    channel->ready.wait_for(lock, WAIT_SLICE, [&] { return channel->ended; });
    if (channel->ended) {
      if (!channel->result) return std::unexpected(DecodeFailure::because(UNREADABLE));
      Rendered result = std::move(*channel->result);
      if (auto* message = std::get_if<std::string>(&result)) return std::unexpected(DecodeFailure::because(*message));
      return std::move(std::get<DecodedImage>(result));
    }
    lock.unlock();
    const bool canceled = cancel && cancel();
    const bool late = clock() - start > MOST_WAIT;
    lock.lock();
    if (canceled) return std::unexpected(DecodeFailure::cancellation());
    if (late)
      return std::unexpected(DecodeFailure::because(
          fmt::format("the SVG drawing took longer than {} seconds to render", MOST_WAIT.count())));
  }
}

std::expected<DecodedImage, DecodeFailure> render(const std::filesystem::path& path, const std::function<bool()>& cancel) {
  return render_with(path, cancel, read_and_render, [] { return std::chrono::steady_clock::now(); });
}

namespace {

std::optional<std::string> read_drawing(const std::filesystem::path& path, std::string& bytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "the SVG drawing could not be opened";
  if (static_cast<std::uint64_t>(status.st_size) > MOST_BYTES) return too_large();
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  struct stat opened {};
  if (!file || ::fstat(file->fd(), &opened) != 0 || !S_ISREG(opened.st_mode)) return UNREADABLE;
  auto read = file->read_rest(MOST_BYTES + 1);
  if (!read) return UNREADABLE;
  if (read->size() > MOST_BYTES) return too_large();
  bytes = std::move(*read);
  if (bytes.size() > 1 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
    if (auto failed = gunzip(bytes, MOST_BYTES)) return failed;
  }
  return std::nullopt;
}

}  // namespace

Rendered read_and_render(const std::filesystem::path& path) {
  std::string bytes;
  if (auto failed = read_drawing(path, bytes)) return *failed;
  if (auto refused = refusal(bytes)) return *refused;
  auto drawing = parse(bytes);
  if (!drawing) return fmt::format("the SVG drawing could not be read ({})", drawing.error());
  const auto [w, h] = user_size(**drawing);
  double scale = std::min(16384.0 / std::max(w, h), std::sqrt(16777216.0 / (w * h)));
  if (!(scale < 1.0)) scale = 1.0;
  const std::uint32_t width = rounded_side(w, scale);
  const std::uint32_t height = rounded_side(h, scale);
  if (auto refused = validate_canvas(width, height)) return *refused;
  auto pixels = rasterize(**drawing, width, height, w, h);
  if (!pixels) return std::string("the SVG drawing has no area to render");
  if (pixels->size() < std::size_t{width} * height * 4) return std::string("the SVG drawing could not be rendered");
  DecodedImage decoded;
  decoded.image = RgbaImage{width, height, std::move(*pixels)};
  if (static_cast<float>(scale) < 1.0F) {
    decoded.notes.push_back(fmt::format(
        "The SVG drawing is rendered at {}\u00d7{}, {}% of its {}\u00d7{} size, to stay within the pixel comparison "
        "limits",
        width, height, std::llround(scale * 100), std::llround(w), std::llround(h)));
  }
  decoded.facts.color_type = "Vector drawing";
  decoded.facts.bit_depth = 8;
  decoded.facts.decoder = RENDERER_LABEL;
  return decoded;
}

}  // namespace quorvel::comparison::image_decode::svg
