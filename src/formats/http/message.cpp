#include "formats/http/message.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "formats/http/request_line.hpp"
#include "formats/json/document.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/display_text.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::http {

namespace {

using value::Value;

constexpr std::string_view no_status_template = "{} response has no status code";
constexpr std::string_view status_digits_template = "{} status code \"{}\" is not a three-digit number";
constexpr std::string_view invalid_header_template = "{} {} contains an invalid header";
constexpr std::string_view version_prefix = "HTTP/";

errors::AppError malformed(std::string text, std::string_view side_label) {
  // The side is recorded too, so that callers can name its path.
  return errors::AppError::on_side(errors::AppError::with_text(errors::AppError::Kind::InvalidHttpResponse, std::move(text)),
                                   encodings::ascii_lower(side_label));
}

// Header names in byte order, each with its values in the order met.
using HeaderMap = std::map<std::string, std::vector<std::string>, std::less<>>;

void add_headers(value::TreeBuilder& out, const HeaderMap& headers) {
  out.name("headers").begin_object();
  for (const auto& [name, values] : headers) {
    out.name(name).begin_array();
    for (const std::string& v : values) out.string(v);
    out.end();
  }
  out.end();
}

constexpr std::string_view body_pointer = "/body";

// The spellings of a body's numbers, at pointers under "/body"; looked for only in a document
// that kept some.
value::SpellingTable body_table(const value::Node& body, bool spelled) {
  if (!spelled) return {};
  value::SpellingTable table = value::spellings_of(body);
  for (value::NumberSpelling& spelling : table) spelling.pointer.insert(0, body_pointer);
  return table;
}

// A plain JSON text as a document; none for anything else.
std::optional<value::Document> strict_document(std::string_view text) {
  auto read = json::syntax::read_document(text);
  if (!read || read->lenient) return std::nullopt;
  return std::move(read->document);
}

// The body member: a JSON body's document (its memory kept by the message, its long numbers'
// spellings noted), else the body text as a string.
void add_body(value::TreeBuilder& out, std::optional<value::Document> body, std::string_view text,
              value::SpellingTable& spellings) {
  out.name("body");
  if (!body) {
    out.string(text);
    return;
  }
  const value::Node& root = body->root();
  spellings = body_table(root, body->has_spelled_numbers());
  out.keep(std::move(*body)).node(root);
}

// A message that is no HTTP message: the JSON value read from its whole text is the body, or the
// whole text is when it is not JSON.
ParsedHttpMessage body_only(std::optional<value::Document> body, std::string_view text) {
  ParsedHttpMessage parsed;
  value::TreeBuilder out;
  out.begin_object().name("status").null().name("headers").begin_object().end();
  add_body(out, std::move(body), text, parsed.spellings);
  out.end();
  parsed.document = out.finish();
  return parsed;
}

// The lines of a text whose CR LF pairs became LF: each without its LF and a CR before it; a
// final LF starts no further line.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool done() const noexcept { return pos_ >= text_.size(); }
  std::string_view next() {
    const std::size_t end = text_.find('\n', pos_);
    std::string_view line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string without_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t pair = text.find("\r\n"); pair != std::string_view::npos; pair = text.find("\r\n", pos)) {
    out.append(text.substr(pos, pair - pos));
    pos = pair + 1;  // the line feed stays
  }
  out.append(text.substr(pos));
  return out;
}

// The lines left, joined with single line feeds.
std::string rest_joined(Lines& lines) {
  std::string out;
  for (bool first = true; !lines.done(); first = false) {
    if (!first) out += '\n';
    out += lines.next();
  }
  return out;
}

bool three_digits(std::string_view piece) {
  return piece.size() == 3 && encodings::is_ascii_digit(piece[0]) && encodings::is_ascii_digit(piece[1]) &&
         encodings::is_ascii_digit(piece[2]);
}

// Header lines up to the blank line, then the body lines joined with line feeds.
std::expected<std::pair<HeaderMap, std::string>, errors::AppError> headers_and_body(Lines& lines, std::string_view side_label,
                                                                                    std::string_view word) {
  HeaderMap headers;
  while (!lines.done()) {
    const std::string_view line = lines.next();
    if (line.empty()) {
      return std::pair{std::move(headers), rest_joined(lines)};
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(malformed(fmt::format(invalid_header_template, side_label, word), side_label));
    auto [place, added] = headers.try_emplace(header_name(line.substr(0, colon)));
    place->second.emplace_back(encodings::trim_unicode_white_space(line.substr(colon + 1)));
  }
  return std::pair{std::move(headers), std::string()};
}

// Null: absent; a string trimmed (absent when nothing is left); any other value its compact JSON.
std::optional<std::string> member_text(const value::Node* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_string()) {
    const std::string_view trimmed = encodings::trim_unicode_white_space(v->as_string());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return value::to_compact_json(*v);
}

// A string's own text, any other value's compact JSON with its numbers as written, so that long
// numbers keep their digits as they do in a body.
std::string node_header_value(const value::Node& v) {
  return v.is_string() ? std::string(v.as_string()) : value::to_compact_json(v);
}

HeaderMap json_form_headers(const value::Node* headers) {
  HeaderMap map;
  if (headers == nullptr) return map;
  if (headers->is_object()) {
    for (const auto& [name, v] : headers->fields()) {
      auto& values = map[header_name(name)];
      if (v.is_array()) {
        for (const value::Node& item : v.items()) values.push_back(node_header_value(item));
      } else {
        values.push_back(node_header_value(v));
      }
    }
  } else if (headers->is_array()) {
    for (const value::Node& item : headers->items()) {
      const value::Node* name = item.get("name");
      const value::Node* v = item.get("value");
      if (name == nullptr || !name->is_string() || v == nullptr) continue;
      map[header_name(name->as_string())].push_back(node_header_value(*v));
    }
  }
  return map;
}

template <typename Tree>
bool json_form(const Tree& v) noexcept {
  if (!v.is_object()) return false;
  return (v.get("status") != nullptr || v.get("statusCode") != nullptr) &&
         (v.get("headers") != nullptr || v.get("body") != nullptr);
}

}  // namespace

bool is_json_form(const Value& v) noexcept { return json_form(v); }
bool is_json_form(const value::Node& v) noexcept { return json_form(v); }

namespace {

// A JSON-form message: the document of the whole text, whose memory the message keeps for its
// body; a body given as a string is read on its own.
ParsedHttpMessage normalized(value::Document whole) {
  const value::Node& object = whole.root();
  ParsedHttpMessage parsed;
  value::TreeBuilder out;
  out.begin_object();
  if (const value::Node* version = object.get("httpVersion")) {
    parsed.has_http_version = true;
    if (auto text = member_text(version)) out.name("httpVersion").string(normalized_http_version(*text));
  }
  const value::Node* status = object.get("status");
  if (status == nullptr) status = object.get("statusCode");
  out.name("status");
  if (status != nullptr) out.node(*status);
  else out.null();
  const value::Node* reason = object.get("statusText");
  if (reason == nullptr) reason = object.get("statusMessage");
  if (reason != nullptr) {
    parsed.has_reason_phrase = true;
    if (auto text = member_text(reason)) out.name("statusText").string(*text);
  }
  add_headers(out, json_form_headers(object.get("headers")));
  const value::Node* body = object.get("body");
  if (body == nullptr) {
    out.name("body").null();
  } else if (body->is_string()) {
    add_body(out, strict_document(body->as_string()), body->as_string(), parsed.spellings);
  } else {
    parsed.spellings = body_table(*body, whole.has_spelled_numbers());
    out.name("body").node(*body);
  }
  out.end();
  // The whole text's memory goes with the message: its status and body are used in place.
  out.keep(std::move(whole));
  parsed.document = out.finish();
  return parsed;
}

}  // namespace

std::expected<ParsedHttpMessage, errors::AppError> parse(std::string_view text, std::string_view side_label) {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  if (auto whole = strict_document(text)) {
    if (is_json_form(whole->root())) return normalized(std::move(*whole));
    return body_only(std::move(whole), text);
  }
  // Only a text that holds CR LF needs the copy without them.
  const std::string copy = text.find("\r\n") != std::string_view::npos ? without_crlf(text) : std::string();
  Lines lines(copy.empty() ? text : std::string_view(copy));
  const std::string_view start = lines.done() ? std::string_view() : lines.next();
  value::TreeBuilder out;
  out.begin_object();
  std::string_view word;
  bool response = false;
  if (const auto request = request_line(start)) {
    out.name("httpVersion").string(request->version);
    out.name("method").string(request->method);
    out.name("target").string(request->target);
    word = "request";
  } else if (start.size() >= version_prefix.size() && start.starts_with(version_prefix)) {
    std::string_view line = start;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::unexpected(malformed(fmt::format(no_status_template, side_label), side_label));
    const std::size_t second = line.find(' ', first + 1);
    const std::string_view code = line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (code.empty()) return std::unexpected(malformed(fmt::format(no_status_template, side_label), side_label));
    if (!three_digits(code))
      return std::unexpected(malformed(fmt::format(status_digits_template, side_label, code), side_label));
    out.name("httpVersion").string(line.substr(0, first));
    out.name("status").number(value::Number::from_u64(static_cast<std::uint64_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'))));
    if (second != std::string_view::npos) {
      const std::string_view reason = encodings::trim_unicode_white_space(line.substr(second + 1));
      if (!reason.empty()) out.name("statusText").string(reason);
    }
    word = "response";
    response = true;
  } else {
    return body_only(std::nullopt, text);
  }
  auto rest = headers_and_body(lines, side_label, word);
  if (!rest) return std::unexpected(std::move(rest.error()));
  add_headers(out, rest->first);
  ParsedHttpMessage parsed{value::Document(), true, response, {}};
  add_body(out, strict_document(rest->second), rest->second, parsed.spellings);
  out.end();
  parsed.document = out.finish();
  return parsed;
}

std::optional<std::string> request_body_text(std::string_view input) {
  const std::string copy = input.find("\r\n") != std::string_view::npos ? without_crlf(input) : std::string();
  Lines lines(copy.empty() ? input : std::string_view(copy));
  if (!lines.done()) lines.next();
  while (!lines.done()) {
    if (lines.next().empty()) return rest_joined(lines);
  }
  return std::nullopt;
}

std::string normalized_http_version(std::string_view text) {
  const std::string_view trimmed = encodings::trim_unicode_white_space(text);
  if (!trimmed.empty() && encodings::is_ascii_digit(trimmed.front())) return fmt::format("{}{}", version_prefix, trimmed);
  return std::string(trimmed);
}

Value semantic_body(std::string_view text) {
  if (auto read = json::read_strict(text)) return std::move(read->value);
  return Value(text);
}

std::string header_value(const Value& v) { return value::display_text(v); }

std::vector<std::string> header_value(const std::vector<Value>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const Value& v : values) out.push_back(header_value(v));
  return out;
}

std::string header_name(std::string_view written) {
  return encodings::unicode_lowercase(std::string(encodings::trim_unicode_white_space(written)));
}

}  // namespace quorvel::comparison::http
