/*
 * Turns a snapshot into one JSON string, built front to back by small appending calls that return
 * the writer and so can be chained. The functions for options, archives and entries each write one
 * whole object, and compact_json puts them in place. A text that is not UTF-8 does not stop the
 * writing: it sets a flag in the writer, which is read once at the end and turns the whole result
 * into an error.
 */
#include "formats/snapshot/writing.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::folder::snapshot {

namespace {

// Appends the document piece by piece; a text that is not UTF-8 spoils the whole.
class Writer {
 public:
  // Keeps a reference, so the string must outlive the writer.
  explicit Writer(std::string& out) : out_(out) {}

  // Appends as it stands, neither escaped nor checked: for punctuation and literals, not for text
  // from the snapshot.
  Writer& raw(std::string_view text) {
    out_ += text;
    return *this;
  }
  // `"key":`, preceded by a comma unless it opens its object.
  Writer& key(std::string_view name, bool first = false) {
    // The name is not escaped, so it must be a plain literal. Passing "first" wrongly gives a
    // missing or a stray comma.
    if (!first) out_ += ',';
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return *this;
  }
  Writer& text(std::string_view value) {
    // The text is appended even when it is bad, which keeps the chain going; the flag is never
    // cleared again.
    if (!encodings::is_valid_utf8(value)) bad_text_ = true;
    value::append_json_string(out_, value);
    return *this;
  }
  Writer& number(std::uint64_t value) {
    fmt::format_to(std::back_inserter(out_), "{}", value);
    return *this;
  }
  Writer& boolean(bool value) { return raw(value ? "true" : "false"); }
  Writer& texts(const std::vector<std::string>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      text(values[i]);
    }
    out_ += ']';
    return *this;
  }
  // "write" is the member function that appends the value, such as number or text. An empty
  // optional adds nothing, not even a comma, while a present zero is written, as in ,"size":0. The
  // key always gets a comma, so an optional key cannot open an object.
  template <typename T, typename Write>
  Writer& optional(std::string_view name, const std::optional<T>& value, Write write) {
    if (value) {
      key(name);
      (this->*write)(*value);
    }
    return *this;
  }
  bool bad_text() const { return bad_text_; }

 private:
  std::string& out_;
  bool bad_text_ = false;
};

void write_options(Writer& w, const SnapshotOptions& o) {
  w.raw("{")
      .key("recursive", true).boolean(o.recursive)
      .key("includeHidden").boolean(o.include_hidden)
      .key("followSymbolicLinks").boolean(o.follow_symbolic_links)
      .key("respectGitignore").boolean(o.respect_gitignore)
      .key("caseSensitive").boolean(o.case_sensitive)
      .key("compareArchiveContents").boolean(o.compare_archive_contents)
      .key("applyPatternsInsideArchives").boolean(o.apply_patterns_inside_archives)
      .key("ignorePatterns").texts(o.ignore_patterns)
      .key("includePatterns").texts(o.include_patterns)
      .raw("}");
}

void write_archive(Writer& w, const SnapshotArchive& archive) {
  w.raw("{").key("state", true).text(archive.state);
  // The key is left out when there are no members, so an empty listed archive becomes
  // {"state":"listed"}.
  if (!archive.entries.empty()) {
    w.key("entries").raw("[");
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
      const SnapshotArchiveEntry& m = archive.entries[i];
      if (i > 0) w.raw(",");
      w.raw("{").key("path", true).text(m.path).key("type").text(m.type);
      w.optional("size", m.size, &Writer::number)
          .optional("target", m.target, &Writer::text)
          .optional("sha256", m.sha256, &Writer::text);
      // Written only when true; a missing key stands for false.
      if (m.encrypted) w.key("encrypted").boolean(true);
      w.raw("}");
    }
    w.raw("]");
  }
  w.raw("}");
}

// Path and type are always there and come first, which lets each optional key after them start
// with a comma.
void write_entry(Writer& w, const SnapshotEntry& e) {
  w.raw("{").key("path", true).text(e.path).key("type").text(e.type);
  w.optional("size", e.size, &Writer::number)
      .optional("modified", e.modified, &Writer::text)
      .optional("mode", e.mode, &Writer::number)
      .optional("target", e.target, &Writer::text)
      .optional("sha256", e.sha256, &Writer::text)
      .optional("unhashed", e.unhashed, &Writer::text);
  if (e.archive) {
    w.key("archive");
    write_archive(w, *e.archive);
  }
  w.raw("}");
}

}  // namespace

std::expected<std::string, errors::AppError> compact_json(const FolderSnapshotFile& file) {
  std::string out;
  // About the size of a recorded file entry with its digest and time.
  out.reserve(512 + file.entries.size() * 192);
  Writer w(out);
  w.raw("{")
      .key("schema", true).text(file.schema)
      .key("version").number(file.version)
      .key("createdAt").text(file.created_at)
      .key("createdBy").text(file.created_by)
      .key("root").text(file.root)
      .key("name").text(file.name)
      .key("hashAlgorithm").text(file.hash_algorithm)
      .key("hashLimit");
  // Unlike the optional keys of an entry, this one is always written, with null for no limit.
  if (file.hash_limit) {
    w.number(*file.hash_limit);
  } else {
    w.raw("null");
  }
  w.key("options");
  write_options(w, file.options);
  // The count is written as the record holds it, not taken from the vector; validate is what
  // compares the two.
  w.key("entryCount").number(file.entry_count).key("warnings").texts(file.warnings).key("entries").raw("[");
  for (std::size_t i = 0; i < file.entries.size(); ++i) {
    if (i > 0) w.raw(",");
    write_entry(w, file.entries[i]);
  }
  w.raw("]}");
  // One look is enough for every text written above; the string built so far is dropped.
  if (w.bad_text())
    return std::unexpected(errors::AppError::stored_data_invalid("a text of the snapshot is not valid UTF-8", 0, 0));
  return out;
}

}  // namespace quorvel::comparison::folder::snapshot
