#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/archive/seven_zip/reader.hpp"

namespace quorvel::comparison::seven_zip::internal {

// One coder's decoded output, pulled by the coder above it.
class InStream {
 public:
  virtual ~InStream() = default;
  // Up to buffer.size() bytes; 0 only at the end of the stream.
  virtual std::expected<std::size_t, Error> read(std::span<char> buffer) = 0;
};
using StreamPtr = std::unique_ptr<InStream>;

inline Error coder_error(Error::Kind kind, std::string text = {}) { return Error{kind, std::move(text), 0, 0, {}}; }
inline Error damaged_data() { return coder_error(Error::Kind::Other, "its compressed data is damaged"); }

// AES keys already stretched, by salt, cycle power and password: stretching is slow on purpose,
// and an encrypted header and the blocks of one archive usually share one key.
using KeyCache = std::map<std::string, std::string>;

// What a coder needs besides its inputs.
struct CoderContext {
  const std::string* password = nullptr;  // UTF-16LE
  KeyCache* keys = nullptr;
  std::uint64_t memory_limit = 0;
};

// The coder's method name for messages: a known name, else "[hex id]".
std::string method_name(std::string_view id);
bool is_aes(std::string_view id);
bool is_copy(std::string_view id);

// The methods liblzma decodes, which are fused into one filter chain ending in LZMA or LZMA2.
bool is_lzma_family(std::string_view id);
bool is_lzma_last(std::string_view id);  // LZMA or LZMA2: a chain's bottom

// A link of a liblzma chain, top (the output) first.
struct ChainLink {
  std::string_view id;
  std::string_view properties;
  std::uint64_t out_size = 0;
};
// The input as uncompressed LZMA2 chunks, and the link that reads them: liblzma's branch and delta
// filters run only above LZMA or LZMA2.
StreamPtr make_stored_lzma2(StreamPtr input);
ChainLink stored_lzma2_link();
std::expected<StreamPtr, Error> make_lzma_chain(const std::vector<ChainLink>& chain, StreamPtr input, std::uint64_t memory_limit);

// A coder of one input and one output that is not liblzma's.
std::expected<StreamPtr, Error> make_single_coder(std::string_view id, std::string_view properties, std::uint64_t out_size,
                                                  StreamPtr input, const CoderContext& context);

// The x86 branch converter of four inputs: main, call, jump and its range coder.
StreamPtr make_bcj2(std::vector<StreamPtr> inputs, std::uint64_t out_size);

// PPMd variant H with the 7z range coder; the properties give the order and the model size.
std::expected<StreamPtr, Error> make_ppmd7(std::string_view properties, std::uint64_t out_size, StreamPtr input,
                                           std::uint64_t memory_limit);

// The key of the 7z AES coder: the password stretched with SHA-256 over 2^power rounds.
std::string seven_zip_aes_key(std::string_view salt, std::string_view password, unsigned power);

}  // namespace quorvel::comparison::seven_zip::internal
