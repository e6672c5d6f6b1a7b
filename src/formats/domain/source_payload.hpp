#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/encodings/replaced_stretches.hpp"

#include "formats/domain/folder_snapshot_summary.hpp"
#include "formats/domain/source_format.hpp"
#include "formats/domain/source_text.hpp"

namespace quorvel::domain {

// What a path held when it was read.
enum class SourceOrigin : std::uint8_t { File = 0, Folder = 1, FolderSnapshot = 2 };

// One side of a comparison as read. A text source has `text`; any other is compared by its
// `format`, and its file is read again by its path.
struct SourcePayload {
  std::optional<FolderSnapshotSummary> snapshot;  // a folder snapshot file only
  std::string name;  // the path's last component, or the whole path when that is no plain UTF-8 name
  std::string path;  // as given, invalid UTF-8 replaced
  std::optional<std::string> language;
  std::optional<std::string> encoding;  // display name of the encoding the text was decoded with
  std::optional<SourceText> text;
  std::optional<std::string> fingerprint;  // of the bytes read (text sources)
  std::uint64_t replaced_bytes = 0;         // input bytes that did not decode
  // What the replaced bytes were, line by line, so that lines alike only by U+FFFD tell apart.
  std::vector<encodings::ReplacedStretch> replaced_stretches;
  std::uint64_t size = 0;
  bool encoding_requested = false;  // decoded with the encoding the user named
  SourceOrigin origin = SourceOrigin::File;
  SourceFormat format = SourceFormat::Text;

  friend bool operator==(const SourcePayload&, const SourcePayload&) = default;
};

}  // namespace quorvel::domain
