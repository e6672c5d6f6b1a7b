#pragma once

#include <memory>

#include "formats/archive/compression/stream_decoder.hpp"

namespace quorvel::comparison::compression {

// One raw Deflate64 stream: Deflate with a 64 KiB window, length code 285 carrying 16 extra
// bits, and distance codes 30 and 31.
std::unique_ptr<StreamDecoder> make_deflate64_decoder(std::shared_ptr<BufferedInput> input);

}  // namespace quorvel::comparison::compression
