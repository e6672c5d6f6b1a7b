/*
 * Reads a folder snapshot, a JSON file, into records or into a short summary, and refuses with a
 * message that names the file whatever is too large, foreign, newer or malformed. The bytes are
 * read twice: a lenient pass finds the schema and version, then a strict recursive parser fills
 * the records and validation follows. Reading a summary leaves the full snapshot in a small store
 * shared by the whole process, and the next full read of the same unchanged file takes it from
 * there instead of parsing again. A mutex guards that store; the rest of the state belongs to a
 * single call.
 */
#include "formats/snapshot/reading.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>
#include <span>

#include <fmt/format.h>

#include "formats/json/tokenizer.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/path_components.hpp"
#include "base/value/json_string.hpp"

namespace quorvel::comparison::folder::snapshot {

namespace {

using json::syntax::Reason;
using json::syntax::Token;
using json::syntax::TokenKind;
using Tokens = json::syntax::Tokenizer<json::syntax::Dialect::Strict>;

// These stay constexpr because fmt::format checks its format string at compile time.
constexpr auto NOT_A_SNAPSHOT = "{} is not a Quorvel folder snapshot";
constexpr auto TOO_LARGE = "{} is larger than 256 MB, more than a folder snapshot can be";
constexpr auto NEWER_VERSION =
    "{} was saved by a newer version of Quorvel (snapshot version {}); update the app to open it";
constexpr auto NOT_VALID = "{} is not a valid folder snapshot: {}";
constexpr std::string_view UNREADABLE_VERSION = "its version is not one this app reads";
constexpr auto AT_POSITION = "{} at line {} column {}";
// The fewest bytes an entry takes: {"path":"a","type":"file"} and a comma.
constexpr std::size_t SMALLEST_ENTRY = 28;

// The parser's own words for a fault of JSON syntax.
std::string_view syntax_words(Reason reason) {
  // Reasons without a case of their own fall back to "expected value", so a new one still gives a
  // readable message.
  switch (reason) {
    case Reason::ExpectedColon: return "expected `:`";
    case Reason::ExpectedCommaOrBracket: return "expected `,` or `]`";
    case Reason::ExpectedCommaOrBrace: return "expected `,` or `}`";
    case Reason::TrailingCharacters: return "trailing characters";
    case Reason::EndInValue: return "EOF while parsing a value";
    case Reason::ExpectedLiteral: return "expected ident";
    case Reason::ExpectedValue: return "expected value";
    case Reason::TrailingComma: return "trailing comma";
    case Reason::InvalidEscape: return "invalid escape";
    case Reason::InvalidNumber: return "invalid number";
    case Reason::EndInString: return "EOF while parsing a string";
    case Reason::EndInObject: return "EOF while parsing an object";
    case Reason::NameNotString: return "key must be a string";
    case Reason::EndInArray: return "EOF while parsing a list";
    case Reason::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Reason::InvalidUtf8: return "invalid unicode code point";
    case Reason::UndecodableString: return "invalid escape";
    default: return "expected value";
  }
}

// The text of a String or Name token, which must be UTF-8.
std::optional<std::string> token_text(std::string_view text, const Token& token) {
  const std::string_view quoted = text.substr(token.start, token.end - token.start);
  // For a String or Name token the flag marks escapes. Without them the bytes between the quotes
  // are the text, and the slower decoding is skipped.
  if (!token.flag) {
    std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (!encodings::is_valid_utf8(inner)) return std::nullopt;
    return std::string(inner);
  }
  auto decoded = value::read_json_string(quoted);
  if (!decoded || !encodings::is_valid_utf8(*decoded)) return std::nullopt;
  return decoded;
}

// A run of digits without sign, fraction or exponent that fits 64 bits.
std::optional<std::uint64_t> unsigned_run(std::string_view run) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), number);
  // Parsing must reach the end of the run, so "1.5" and "1e3" are refused. So is
  // 18446744073709551616, one past the largest 64-bit value, which from_chars reports as out of
  // range.
  if (error != std::errc() || end != run.data() + run.size() || run.starts_with('-')) return std::nullopt;
  return number;
}

// Skips the rest of the container whose opening token was just read.
bool skip_container(Tokens& tokens) {
  // The depth starts at one for the container already open. After the first bracket of [1,[2]] it
  // goes 1, 2, 1, 0, and the loop ends with the closing token consumed.
  std::size_t depth = 1;
  while (depth > 0) {
    const TokenKind kind = tokens.next().kind;
    if (kind == TokenKind::Failed || kind == TokenKind::End) return false;
    if (kind == TokenKind::ArrayOpen || kind == TokenKind::ObjectOpen) ++depth;
    if (kind == TokenKind::ArrayClose || kind == TokenKind::ObjectClose) --depth;
  }
  return true;
}

// The lenient first view: one object, at most one "schema" and one "version".
struct Header {
  // Stays false when the schema is absent, is not a string or differs from SCHEMA.
  bool schema_matches = false;
  bool version_seen = false;
  // A JSON integer that is not negative and fits 64 bits.
  std::optional<std::uint64_t> version;
};

// Unknown keys are passed over here, so a file from a newer version is reported as newer and not
// as holding an unknown field. The text is still read to its end, so broken JSON gives no header
// at all.
std::optional<Header> read_header(std::string_view bytes) {
  Tokens tokens(bytes);
  if (tokens.next().kind != TokenKind::ObjectOpen) return std::nullopt;
  Header header;
  bool schema_seen = false;
  for (;;) {
    const Token name = tokens.next();
    if (name.kind == TokenKind::ObjectClose) break;
    if (name.kind != TokenKind::Name) return std::nullopt;
    // An undecodable name yields an empty optional, which equals neither key below, so it is
    // passed over like an unknown one.
    const auto key = token_text(tokens.text(), name);
    const Token value = tokens.next();
    if (value.kind == TokenKind::Failed) return std::nullopt;
    if (key == "schema") {
      if (schema_seen) return std::nullopt;
      schema_seen = true;
      header.schema_matches = value.kind == TokenKind::String && token_text(tokens.text(), value) == SCHEMA;
    } else if (key == "version") {
      if (header.version_seen) return std::nullopt;
      // Set even if the value turns out not to be an integer, so that a second "version" is
      // refused whatever the first one held.
      header.version_seen = true;
      if (value.kind == TokenKind::Number && value.flag)
        header.version = unsigned_run(tokens.text().substr(value.start, value.end - value.start));
    }
    // A nested value must be skipped whole, or its inner names would be taken for names of the
    // outer object.
    if ((value.kind == TokenKind::ArrayOpen || value.kind == TokenKind::ObjectOpen) && !skip_container(tokens))
      return std::nullopt;
  }
  if (tokens.next().kind != TokenKind::End) return std::nullopt;
  return header;
}

// One key of a record and whether the record needs it.
struct Key {
  std::string_view name;
  bool required;
};

// The strict reading into the records: known keys only, each at most once, the required ones
// present, values of their types and ranges, nulls only where allowed. The first problem stops
// it. Records nest five deep at most, so the reading may recurse.
class Parser {
 public:
  // Only a view is stored, so the bytes must outlive the parser.
  explicit Parser(std::string_view bytes) : bytes_(bytes), tokens_(bytes) {}

  std::expected<FolderSnapshotFile, std::string> file() {
    FolderSnapshotFile file;
    // Becomes true only when entryCount comes before entries, since JSON members may come in
    // either order. The count then sizes the list, but no further than the bytes allow: 2,800
    // bytes reserve at most 100 records, whatever number the file claims.
    bool count_read = false;
    // The position of a key in this table is the case number in the switch below, so a key added
    // or moved must change both. The other tables work the same way.
    static constexpr std::array<Key, 12> KEYS{{{"schema", true},
                                               {"version", true},
                                               {"createdAt", true},
                                               {"createdBy", true},
                                               {"root", true},
                                               {"name", true},
                                               {"hashAlgorithm", true},
                                               {"hashLimit", false},
                                               {"options", true},
                                               {"entryCount", true},
                                               {"warnings", true},
                                               {"entries", true}}};
    const bool read = record(next(), "FolderSnapshotFile", KEYS, [&](std::size_t key) {
      switch (key) {
        case 0: return string_value(file.schema);
        case 1: return unsigned_value(file.version, std::numeric_limits<std::uint32_t>::max(), "u32");
        case 2: return string_value(file.created_at);
        case 3: return string_value(file.created_by);
        case 4: return string_value(file.root);
        case 5: return string_value(file.name);
        case 6: return string_value(file.hash_algorithm);
        case 7: return optional_unsigned(file.hash_limit);
        case 8: return options(file.options);
        case 9:
          count_read = unsigned_value(file.entry_count);
          return count_read;
        case 10: return strings(file.warnings);
        default: return entries(file, count_read);
      }
    });
    // The next token is read before problem_ is tested, so a syntax fault after the closing brace
    // keeps its own message and is not reported as trailing characters.
    if (read && next().kind != TokenKind::End && !problem_) fail("trailing characters", last_.start);
    if (problem_) return std::unexpected(*problem_);
    return file;
  }

 private:
  // The parser takes its tokens only through here. That keeps last_ current and turns the first
  // tokenizer failure into the reported problem, so a caller that meets a Failed token need only
  // return false.
  Token next() {
    last_ = tokens_.next();
    if (last_.kind == TokenKind::Failed && !problem_) {
      const auto& failure = tokens_.failure();
      problem_at(std::string(syntax_words(failure.reason)), failure.position);
    }
    return last_;
  }

  // Returns false so that a reader can report and stop in one statement. A problem already
  // recorded wins, because later ones may merely follow from it.
  bool fail(std::string description, std::size_t position) {
    if (!problem_) problem_at(std::move(description), position);
    return false;
  }

  void problem_at(std::string description, std::size_t position) {
    // Line and column are worked out from the byte position only when something is reported, so
    // reading a valid file pays nothing for them.
    const auto [line, column] = json::syntax::line_and_column(bytes_, position);
    problem_ = fmt::format(AT_POSITION, description, line, column);
  }

  // How a value that is not of the expected type is named.
  std::string found(const Token& token) const {
    // The words depend on the token, so 12 reads as "integer `12`" and 1.5 as "floating point
    // `1.5`". A string that cannot be decoded is shown by its raw bytes.
    const std::string_view run = tokens_.text().substr(token.start, token.end - token.start);
    switch (token.kind) {
      case TokenKind::String: {
        const auto text = token_text(tokens_.text(), token);
        return "string " + errors::quoted_literal(text ? *text : std::string(run));
      }
      case TokenKind::Number: return fmt::format("{} `{}`", token.flag ? "integer" : "floating point", run);
      case TokenKind::True: return "boolean `true`";
      case TokenKind::False: return "boolean `false`";
      case TokenKind::Null: return "null";
      case TokenKind::ArrayOpen: return "sequence";
      default: return "map";
    }
  }

  bool wrong_type(const Token& token, std::string_view expected) {
    // A Failed token has already been recorded by next with its syntax message. For other tokens
    // the result reads like "invalid type: boolean `true`, expected u64".
    if (token.kind == TokenKind::Failed) return false;
    return fail(fmt::format("invalid type: {}, expected {}", found(token), expected), token.start);
  }

  bool text_of(const Token& token, std::string& out) {
    auto text = token_text(tokens_.text(), token);
    if (!text) return fail("invalid unicode code point", token.start);
    out = std::move(*text);
    return true;
  }

  bool string_value(std::string& out) {
    const Token token = next();
    // Null is refused here as a wrong type; optional_string is the reader that accepts it.
    if (token.kind != TokenKind::String) return wrong_type(token, "a string");
    return text_of(token, out);
  }

  bool optional_string(std::optional<std::string>& out) {
    const Token token = next();
    if (token.kind == TokenKind::Null) {
      out.reset();
      return true;
    }
    if (token.kind != TokenKind::String) return wrong_type(token, "a string");
    // The string is created first and then filled. A failure leaves it empty, which does no harm
    // because the whole file is refused.
    return text_of(token, out.emplace());
  }

  // Takes a token already read, so that optional_unsigned can look for null first. A fraction or a
  // value that is no number is a wrong type, whereas an integer that does not fit or exceeds the
  // limit is an invalid value.
  bool unsigned_of(const Token& token, std::uint64_t& out, std::uint64_t limit, std::string_view type) {
    if (token.kind != TokenKind::Number || !token.flag) return wrong_type(token, type);
    const std::string_view run = tokens_.text().substr(token.start, token.end - token.start);
    const auto number = unsigned_run(run);
    if (!number || *number > limit) return fail(fmt::format("invalid value: integer `{}`, expected {}", run, type), token.start);
    out = *number;
    return true;
  }

  bool unsigned_value(std::uint64_t& out, std::uint64_t limit = UINT64_MAX, std::string_view type = "u64") {
    return unsigned_of(next(), out, limit, type);
  }

  bool optional_unsigned(std::optional<std::uint64_t>& out) {
    const Token token = next();
    if (token.kind == TokenKind::Null) {
      out.reset();
      return true;
    }
    return unsigned_of(token, out.emplace(), UINT64_MAX, "u64");
  }

  bool boolean(bool& out) {
    const Token token = next();
    // Only the two JSON literals pass; 0, 1 and "true" in quotes are wrong types.
    if (token.kind != TokenKind::True && token.kind != TokenKind::False) return wrong_type(token, "a boolean");
    out = token.kind == TokenKind::True;
    return true;
  }

  // The items of an array whose opening token is `open`, each read by `item` from its first token.
  template <typename Item>
  bool array(const Token& open, Item item) {
    if (open.kind != TokenKind::ArrayOpen) return wrong_type(open, "a sequence");
    for (;;) {
      // The first token of an item has to be read to tell it from the closing bracket, and is
      // therefore handed to the item reader. A reader that called next for it again would lose a
      // token.
      const Token token = next();
      if (token.kind == TokenKind::ArrayClose) return true;
      if (token.kind == TokenKind::Failed || !item(token)) return false;
    }
  }

  bool strings(std::vector<std::string>& out) {
    return array(next(), [&](const Token& token) {
      if (token.kind != TokenKind::String) return wrong_type(token, "a string");
      return text_of(token, out.emplace_back());
    });
  }

  static std::string expected_keys(std::span<const Key> keys) {
    std::string text = "expected one of ";
    // For the two keys of an archive this gives "expected one of `state`, `entries`".
    for (std::size_t i = 0; i < keys.size(); ++i) text += fmt::format("{}`{}`", i == 0 ? "" : ", ", keys[i].name);
    return text;
  }

  // A record whose opening token is `open`; `field` reads the value of the key at an index.
  template <typename Field>
  bool record(const Token& open, std::string_view record_name, std::span<const Key> keys, Field field) {
    if (open.kind != TokenKind::ObjectOpen) return wrong_type(open, fmt::format("struct {}", record_name));
    // One slot for each key of the largest table, the twelve of the file itself. A longer table
    // needs a larger array, or the indexing below would run past its end.
    std::array<bool, 12> seen{};
    std::string name;
    for (;;) {
      const Token token = next();
      if (token.kind == TokenKind::Failed) return false;
      if (token.kind == TokenKind::ObjectClose) {
        // Missing keys can be known only at the closing brace. The first one in table order is
        // named, not all of them.
        for (std::size_t i = 0; i < keys.size(); ++i)
          if (keys[i].required && !seen[i]) return fail(fmt::format("missing field `{}`", keys[i].name), token.start);
        return true;
      }
      // A name without escapes is its bytes: most are, and they need no copy to be matched.
      std::string_view raw = tokens_.text().substr(token.start + 1, token.end - token.start - 2);
      if (token.flag) {
        if (!text_of(token, name)) return false;
        raw = name;
      }
      // A linear search is enough for at most twelve keys.
      std::size_t index = 0;
      while (index < keys.size() && keys[index].name != raw) ++index;
      // UTF-8 is checked only once no key has matched, because a matched name equals a known ASCII
      // key and needs no check. Escaped names were checked when they were decoded.
      if (index == keys.size() && !token.flag && !encodings::is_valid_utf8(raw))
        return fail("invalid unicode code point", token.start);
      if (index == keys.size())
        return fail(fmt::format("unknown field `{}`, {}", raw, expected_keys(keys)), token.start);
      // A repeated key is an error; taking the last value would hide a malformed file.
      if (seen[index]) return fail(fmt::format("duplicate field `{}`", raw), token.start);
      seen[index] = true;
      // The field reader must consume its value completely, since the loop expects a name or the
      // closing brace next.
      if (!field(index)) return false;
    }
  }

  bool options(SnapshotOptions& options) {
    // All nine options are required, so a snapshot cannot leave open how it was taken.
    static constexpr std::array<Key, 9> KEYS{{{"recursive", true},
                                              {"includeHidden", true},
                                              {"followSymbolicLinks", true},
                                              {"respectGitignore", true},
                                              {"caseSensitive", true},
                                              {"compareArchiveContents", true},
                                              {"applyPatternsInsideArchives", true},
                                              {"ignorePatterns", true},
                                              {"includePatterns", true}}};
    return record(next(), "SnapshotOptions", KEYS, [&](std::size_t key) {
      switch (key) {
        case 0: return boolean(options.recursive);
        case 1: return boolean(options.include_hidden);
        case 2: return boolean(options.follow_symbolic_links);
        case 3: return boolean(options.respect_gitignore);
        case 4: return boolean(options.case_sensitive);
        case 5: return boolean(options.compare_archive_contents);
        case 6: return boolean(options.apply_patterns_inside_archives);
        case 7: return strings(options.ignore_patterns);
        default: return strings(options.include_patterns);
      }
    });
  }

  // Entries past the limit are read and counted, not kept: the file is refused for their number
  // anyway, and a file full of tiny entries would otherwise hold many times its size in records.
  bool entries(FolderSnapshotFile& file, bool count_known) {
    // The count read before the list sizes it at once, within what the bytes can hold.
    if (count_known)
      file.entries.reserve(static_cast<std::size_t>(
          std::min({file.entry_count, ENTRY_LIMIT, static_cast<std::uint64_t>(bytes_.size() / SMALLEST_ENTRY)})));
    // An entry that is not kept is still read in full into a temporary. This keeps the tokens in
    // step, and a fault in it refuses the file as a fault in a kept entry would.
    return array(next(), [&](const Token& open) {
      if (file.entries.size() < ENTRY_LIMIT) return entry(open, file.entries.emplace_back());
      SnapshotEntry dropped;
      ++file.entries_not_kept;
      return entry(open, dropped);
    });
  }

  bool entry(const Token& open, SnapshotEntry& entry) {
    // Only path and type are required. The other fields may be absent or null, and both leave the
    // optional empty.
    static constexpr std::array<Key, 9> KEYS{{{"path", true},
                                              {"type", true},
                                              {"size", false},
                                              {"modified", false},
                                              {"mode", false},
                                              {"target", false},
                                              {"sha256", false},
                                              {"unhashed", false},
                                              {"archive", false}}};
    return record(open, "SnapshotEntry", KEYS, [&](std::size_t key) {
      switch (key) {
        case 0: return string_value(entry.path);
        case 1: return string_value(entry.type);
        case 2: return optional_unsigned(entry.size);
        case 3: return optional_string(entry.modified);
        case 4: return optional_unsigned(entry.mode);
        case 5: return optional_string(entry.target);
        case 6: return optional_string(entry.sha256);
        case 7: return optional_string(entry.unhashed);
        default: {
          // Read here, not in archive, because null is allowed. The token is then passed on as the
          // opening one.
          const Token token = next();
          if (token.kind == TokenKind::Null) {
            entry.archive.reset();
            return true;
          }
          return archive(token, entry.archive.emplace());
        }
      }
    });
  }

  bool archive(const Token& open, SnapshotArchive& archive) {
    static constexpr std::array<Key, 2> KEYS{{{"state", true}, {"entries", false}}};
    return record(open, "SnapshotArchive", KEYS, [&](std::size_t key) {
      if (key == 0) return string_value(archive.state);
      // A list of members may be left out, but a null in its place is refused as a wrong type.
      return array(next(), [&](const Token& member_open) {
        // Two limits apply, one for each archive and one over the whole snapshot, so many archives
        // of modest size cannot add up without bound. The decision comes before the count goes up,
        // so the member that brings the total exactly to the limit is still kept.
        const bool keep = archive.entries.size() < ARCHIVE_MEMBER_LIMIT && members_seen_ < SNAPSHOT_MEMBER_LIMIT;
        // Dropped members count as well. Once the total is reached, no later archive keeps any of
        // its members.
        ++members_seen_;
        if (keep) return member(member_open, archive.entries.emplace_back());
        SnapshotArchiveEntry dropped;
        ++archive.entries_not_kept;
        return member(member_open, dropped);
      });
    });
  }

  bool member(const Token& open, SnapshotArchiveEntry& member) {
    static constexpr std::array<Key, 6> KEYS{
        {{"path", true}, {"type", true}, {"size", false}, {"target", false}, {"sha256", false}, {"encrypted", false}}};
    return record(open, "SnapshotArchiveEntry", KEYS, [&](std::size_t key) {
      switch (key) {
        case 0: return string_value(member.path);
        case 1: return string_value(member.type);
        case 2: return optional_unsigned(member.size);
        case 3: return optional_string(member.target);
        case 4: return optional_string(member.sha256);
        // Unlike the optional fields above, this one may be absent but not null.
        default: return boolean(member.encrypted);
      }
    });
  }

  std::string_view bytes_;
  Tokens tokens_;
  // Lets file report the position of whatever follows the outermost object.
  Token last_;
  // Set at most once, by the first fault. When it holds a value, file returns it in place of the
  // records.
  std::optional<std::string> problem_;
  // Members met over all archives, kept or not.
  std::uint64_t members_seen_ = 0;
};

// For contents that are refused; failures to open or read the file go through AppError::io
// instead.
errors::AppError refusal(std::string message) { return errors::AppError::native(std::move(message)); }

// One version of a file, as its status names it.
struct FileVersion {
  // Device and inode tell which file it is, while size and times tell whether it has changed. The
  // change time moves even when a program sets the modification time back, so such an edit is
  // still noticed. A mere change of permissions moves it too and costs one extra reading.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  static FileVersion of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  bool operator==(const FileVersion& other) const {
    // timespec has no equality of its own, and both parts must agree, since two writes can fall
    // within one second.
    const auto same = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
           same(changed, other.changed);
  }
};

// Snapshots read for their summary, kept for the next reading of the same unchanged file: a
// comparison reads each side for its summary, then the folder comparison reads it whole. The next
// reading takes the snapshot out, so each is read from disk once and kept no longer than needed.
class HandedOver {
 public:
  // A local static is built on the first call, and the language makes that initialisation thread
  // safe.
  static HandedOver& instance() {
    static HandedOver handed_over;
    return handed_over;
  }
  void keep(const FileVersion& version, FolderSnapshotFile file) {
    std::lock_guard lock(mutex_);
    // The oldest snapshot stands at the front and makes room: with A and B held, keeping C drops
    // A. Without this, summaries never followed by a full reading would pile up.
    if (kept_.size() == capacity) kept_.erase(kept_.begin());
    kept_.emplace_back(version, std::move(file));
  }
  std::optional<FolderSnapshotFile> take(const FileVersion& version) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first == version) {
        // The snapshot is moved out before its slot is erased, because erasing destroys what the
        // iterator points to.
        FolderSnapshotFile file = std::move(it->second);
        kept_.erase(it);
        return file;
      }
    }
    return std::nullopt;
  }

 private:
  // The two sides of one comparison.
  static constexpr std::size_t capacity = 2;
  // Guards kept_, which readings on different threads may reach at the same time.
  std::mutex mutex_;
  std::vector<std::pair<FileVersion, FolderSnapshotFile>> kept_;
};

std::optional<FileVersion> version_of(const file_io::File& file) {
  struct stat status {};
  // Asks the open descriptor and not the path, so the answer describes the file being read even if
  // another has since taken its name.
  if (::fstat(file.fd(), &status) != 0) return std::nullopt;
  return FileVersion::of(status);
}

std::expected<FolderSnapshotFile, errors::AppError> read_open(const file_io::File& file, const std::string& name) {
  const auto size = file.size();
  if (!size) return std::unexpected(errors::AppError::io(size.error()));
  // Turns away a large file by its reported size before any of it is loaded.
  if (*size > FILE_SIZE_LIMIT) return std::unexpected(refusal(fmt::format(TOO_LARGE, name)));
  // One byte more than the limit is requested, so a file that grew after the size was taken shows
  // itself by exceeding the limit instead of being cut off unnoticed.
  auto bytes = file.read_rest(FILE_SIZE_LIMIT + 1);
  if (!bytes) return std::unexpected(errors::AppError::io(std::move(bytes.error())));
  if (bytes->size() > FILE_SIZE_LIMIT) return std::unexpected(refusal(fmt::format(TOO_LARGE, name)));
  return read_bytes(*bytes, name);
}

}  // namespace

std::string display_name(const std::filesystem::path& path) {
  // The messages show just the last component. A path without one is shown whole.
  if (auto name = file_io::last_component(path)) return encodings::lossy_utf8(*name);
  return encodings::lossy_utf8(path.native());
}

std::expected<FolderSnapshotFile, errors::AppError> read(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(std::move(file.error())));
  // The file is opened before the store is asked, so one that has vanished or cannot be opened
  // gives an error even while its snapshot is held. If the status cannot be read, the store is
  // skipped and the file is parsed.
  if (const auto version = version_of(*file))
    if (auto kept = HandedOver::instance().take(*version)) return std::move(*kept);
  return read_open(*file, name);
}

std::expected<domain::FolderSnapshotSummary, errors::AppError> read_summary(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(std::move(file.error())));
  // Taken before reading and compared with a second one afterwards; together they show whether the
  // file changed in between.
  const auto version = version_of(*file);
  auto read = read_open(*file, name);
  if (!read) return std::unexpected(std::move(read.error()));
  // Must come before the snapshot is handed over, because the move leaves nothing to summarise.
  domain::FolderSnapshotSummary summary = summary_of(*read);
  // A file that changed while it was read is not kept: its version would not name what was read.
  if (version && version_of(*file) == version) HandedOver::instance().keep(*version, std::move(*read));
  return summary;
}

std::expected<FolderSnapshotFile, errors::AppError> read_bytes(std::string_view bytes, std::string_view name) {
  // Repeated here for callers that pass bytes directly and do not come through read_open.
  if (bytes.size() > FILE_SIZE_LIMIT) return std::unexpected(refusal(fmt::format(TOO_LARGE, name)));
  const auto header = read_header(bytes);
  if (!header || !header->schema_matches) return std::unexpected(refusal(fmt::format(NOT_A_SNAPSHOT, name)));
  // Tested before the strict reading, which would otherwise complain of some field this version
  // does not know instead of asking for an update.
  if (header->version && *header->version >= 2)
    return std::unexpected(refusal(fmt::format(NEWER_VERSION, name, *header->version)));
  // Catches a version that is absent, is no unsigned integer or is a lower number than the one
  // expected. An empty optional never equals VERSION.
  if (header->version != VERSION) return std::unexpected(refusal(fmt::format(NOT_VALID, name, UNREADABLE_VERSION)));
  // Starts again from the first byte, since the header pass keeps no records. Syntax is sound by
  // now, so what it refuses are wrong, missing, unknown or repeated fields.
  auto file = Parser(bytes).file();
  if (!file) return std::unexpected(refusal(fmt::format(NOT_VALID, name, file.error())));
  // Runs last because it needs the complete records; any text it returns becomes the reason in the
  // message.
  if (auto invalid = validate(*file)) return std::unexpected(refusal(fmt::format(NOT_VALID, name, *invalid)));
  return std::move(*file);
}

}  // namespace quorvel::comparison::folder::snapshot
