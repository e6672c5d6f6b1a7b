#pragma once

#include <expected>
#include <memory>
#include <vector>

#include "formats/archive/rar/reader.hpp"

namespace quorvel::comparison::rar {

// libarchive over the same volumes, for the compressed members no decoder of ours reads. It is
// walked in step with our member table: a member is met at its ordinal, and its name, size and
// kind must agree with ours.
class LibarchiveCursor {
 public:
  explicit LibarchiveCursor(const std::vector<Volume>& volumes);
  ~LibarchiveCursor();
  LibarchiveCursor(const LibarchiveCursor&) = delete;
  LibarchiveCursor& operator=(const LibarchiveCursor&) = delete;

  // Decodes the member into the sink; members before it are passed over.
  std::expected<void, Error> decode(const Member& member, Sink& sink);

 private:
  std::expected<void, Error> open();
  const std::vector<Volume>& volumes_;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::comparison::rar
