/*
 * Turns a compared value back into document text by handing it to the writer for its format, then
 * gives the result the target's line endings and byte order mark. PreparedSources does the JSON or
 * YAML reading up front, and serialize_document relies on the matching pointer being set when it
 * calls that writer. The TOML and INI writers get the raw texts instead. serialize_with_sources
 * runs the same steps on a worker and passes on whichever error comes back.
 */
#include "engines/structured_write/serialize.hpp"

#include <fmt/format.h>

#include "engines/structured/worker_thread.hpp"
#include "engines/structured_write/json_write_back.hpp"
#include "engines/structured_write/yaml_write_back.hpp"
#include "formats/ini/write_back.hpp"
#include "formats/toml/write_back.hpp"

namespace quorvel::comparison::structured_write {

namespace {

constexpr std::string_view NO_WRITER = "Writing {} data back into a document is not in this build. Edit the file directly instead.";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// CR LF throughout when every line feed of the target follows a carriage return.
bool sw_crlf_only(std::string_view target) {
  // A target without a CR LF pair, such as one with no line breaks, keeps the line feeds of the
  // writer. For "a\r\nb\n" the second line feed follows b, so the answer is false.
  if (target.find("\r\n") == std::string_view::npos) return false;
  for (std::size_t at = target.find('\n'); at != std::string_view::npos; at = target.find('\n', at + 1))
    if (at == 0 || target[at - 1] != '\r') return false;
  return true;
}

std::string sw_with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The carriage return of a pair is dropped because the line feed brings its own below:
    // "a\r\nb\n" becomes "a\r\nb\r\n". A lone carriage return is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

PreparedSources::PreparedSources(data::DataFormat format, std::optional<std::string_view> target,
                                 std::optional<std::string_view> source)
    : format_(format), target_(target), source_(source) {
  // The pointer for any other format stays null, so json() and yaml() may be dereferenced only
  // under their own format.
  if (format_ == data::DataFormat::Json) json_ = std::make_unique<JsonSources>(target, source);
  if (format_ == data::DataFormat::Yaml) yaml_ = std::make_unique<YamlSources>(target, source);
}

// Defined here because unique_ptr needs the complete JsonSources and YamlSources to delete them,
// and the header only declares them.
PreparedSources::~PreparedSources() = default;

std::expected<std::string, errors::AppError> serialize_document(const PreparedSources& sources,
                                                                const value::Node& value) {
  const std::optional<std::string_view> target = sources.target();
  std::expected<std::string, errors::AppError> written;
  switch (sources.format().kind()) {
    case data::DataFormat::Json: written = write_json(value, *sources.json()); break;
    case data::DataFormat::Yaml: written = write_yaml(value, *sources.yaml()); break;
    case data::DataFormat::Toml: written = toml::write(value, target, sources.source()); break;
    case data::DataFormat::Ini: written = ini::write(value, target); break;
    case data::DataFormat::Plist: {
      std::string shown(sources.format().display_name());
      for (char& c : shown) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return std::unexpected(errors::AppError::native(fmt::format(NO_WRITER, shown)));
    }
  }
  if (!written) return written;
  std::string text = std::move(*written);
  if (target && sw_crlf_only(*target)) text = sw_with_crlf(text);
  // The second test keeps the text from starting with two marks when the writer has already put
  // one there.
  if (target && target->starts_with(BYTE_ORDER_MARK) && !std::string_view(text).starts_with(BYTE_ORDER_MARK))
    text.insert(0, BYTE_ORDER_MARK);
  return text;
}

std::expected<std::string, errors::AppError> serialize_document(data::DataFormat format, const value::Node& value,
                                                                std::optional<std::string_view> target,
                                                                std::optional<std::string_view> source) {
  return serialize_document(PreparedSources(format, target, source), value);
}

std::expected<std::string, errors::AppError> serialize_with_sources(const PreparedSources& sources,
                                                                    const value::Node& value) {
  // The lambda refers to the caller's arguments, which holds because the call waits for the
  // worker. There are two results, one inside the other: the outer for the run, the inner from the
  // writer.
  auto ran = structured::run_on_worker([&] { return serialize_document(sources, value); });
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(*ran);
}

std::expected<std::string, errors::AppError> serialize_with_sources(data::DataFormat format, const value::Node& value,
                                                                    std::optional<std::string_view> target,
                                                                    std::optional<std::string_view> source) {
  // PreparedSources is made inside this call, so the texts are read on the worker too.
  auto ran = structured::run_on_worker([&] { return serialize_document(format, value, target, source); });
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(*ran);
}

}  // namespace quorvel::comparison::structured_write
