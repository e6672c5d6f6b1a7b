#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formats/image/decoded/decoded_image.hpp"

// SVG drawings rendered for pixel comparison: read (plain or gzip), refused when built to
// exhaust a renderer, rendered by librsvg on a detached thread that the caller gives up on after
// 30 seconds or on cancellation.

namespace quorvel::comparison::image_decode::svg {

// What the rendering thread hands back: an image or a message.
using Rendered = std::variant<DecodedImage, std::string>;

std::expected<DecodedImage, DecodeFailure> render(const std::filesystem::path& path, const std::function<bool()>& cancel);

// The same with the rendering body and the clock the 30-second wait is measured on given.
using Renderer = std::function<Rendered(const std::filesystem::path&)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
std::expected<DecodedImage, DecodeFailure> render_with(const std::filesystem::path& path,
                                                       const std::function<bool()>& cancel, Renderer renderer,
                                                       const Clock& clock);

// The body of the rendering thread.
Rendered read_and_render(const std::filesystem::path& path);

// The first reason to refuse a drawing before it is parsed, or none: the checks of its own text,
// then the images it embeds (data: URLs), whose headers must stay within the pixel limits.
std::optional<std::string> refusal(std::string_view bytes);

// Decompresses gzip bytes in place, keeping at most `most` bytes: none, or why not (the sentence
// for a drawing over the size limit, or that the compressed drawing could not be read);
// `over_limit` tells the first from the second.
std::optional<std::string> gunzip(std::string& bytes, std::uint64_t most, bool* over_limit = nullptr);

// Loads the system's fonts once per process and makes the five generic families prefer the
// usual faces.
void system_fonts();

inline constexpr const char* RENDERER_LABEL = "librsvg";

}  // namespace quorvel::comparison::image_decode::svg
