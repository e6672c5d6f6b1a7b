#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quorvel::comparison::compression {

// What went wrong while an archive or a compressed stream was read. Each condition has one plain
// clause for the user (archive::plain_reason); callers decide by the condition, never by words.
enum class Condition : std::uint8_t {
  ZipNoEndRecord,       // the end of the central directory cannot be found
  ZipEntryDamaged,      // a local header is missing or bad, or the file ends inside one
  ZipDirectoryDamaged,  // the end record or the central directory is damaged
  ChecksumMismatch,     // an entry's content does not match its checksum
  DeflateDamaged,       // a Deflate or Deflate64 stream is damaged
  LaterVolume,          // a multi-part archive opened at a later part
  EntryCutShort,        // the data of a named entry ends early (the entry is in `entry`)
  SizeOverflow,         // a header gives a size the archive cannot hold
  UnexpectedEnd,        // the input ends before the archive or stream does
  DataDamaged,          // compressed data or a stream header is damaged or unrecognised
  ZipInconsistent,      // ZIP64 records disagree, an entry outgrows its size, a field overruns
  ZipSplit,             // one part of a split ZIP archive
  HeaderDuplicated,     // two extension or long-name records for one member; a header missing
  InvalidOptions,       // compressed with options this reader does not read
  HeaderNumber,         // a number in a header is no number; records without their member
  UnsupportedMethod,    // a compression method that is not read
  HeaderChecksum,       // a header checksum fails, or a local header disagrees with the directory
  AuthenticationFailed, // an AES member's authentication code does not match
  Other,                // the detail says it as it is (an I/O error, a limit)
};

// A failure of a reader or decoder: its condition, the reader's own words, and for
// EntryCutShort the entry's name.
struct ReadError {
  Condition condition = Condition::Other;
  std::string detail;
  std::string entry;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

inline ReadError read_error(Condition condition, std::string detail) { return ReadError{condition, std::move(detail), {}}; }

// A source of bytes: a file, a member's stored data, a decrypting or decompressing stream.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to buffer.size() bytes; 0 only at the end of the data (or for an empty buffer).
  virtual std::expected<std::size_t, ReadError> read(std::span<char> buffer) = 0;
};

}  // namespace quorvel::comparison::compression
