/*
 * Turns an HTTP message, raw or given as JSON, into one value with the same members for both, so
 * that two messages can be compared whatever their form. Parsing tries JSON first, then a request
 * line, then a status line, and otherwise takes the whole text as the body. Header names are
 * lowered and their values gathered into arrays, and a body that is strict JSON becomes a value.
 * Number spellings travel beside the value, with pointers moved under "/body" to match where the
 * body ends up. Malformed raw messages give an error that carries the side.
 */
#include "comparison/http/message.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "comparison/http/request_line.hpp"
#include "comparison/json/document.hpp"
#include "encodings/ascii.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/unicode_properties.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"
#include "value/display_text.hpp"
#include "value/json_writer.hpp"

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

// Lowering the name makes "Set-Cookie" and "set-cookie" share one entry in the header map.
std::string header_name(std::string_view written) {
  return encodings::unicode_lowercase(std::string(encodings::trim_unicode_white_space(written)));
}

// Header names in byte order, each with its values in the order met.
using HeaderMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// A header with one value still becomes an array, so a single and a repeated header have the same
// shape. Members come out in the map's byte order, which makes the order of the header lines
// irrelevant.
Value headers_value(HeaderMap headers) {
  value::Object object;
  object.reserve(headers.size());
  for (auto& [name, values] : headers) {
    value::Array items;
    items.reserve(values.size());
    for (std::string& v : values) items.emplace_back(std::move(v));
    object.push(name, Value(std::move(items)));
  }
  return Value(std::move(object));
}

constexpr std::string_view body_pointer = "/body";

// The spellings of a body read on its own, moved under "/body".
value::SpellingTable under_body(value::SpellingTable table) {
  // The pointer "/a" becomes "/body/a", and the empty pointer of a body that is a single number
  // becomes "/body".
  for (value::NumberSpelling& spelling : table) spelling.pointer.insert(0, body_pointer);
  return table;
}

// A body text's strict JSON value and its spellings, else the text as a string.
Value read_body(std::string_view text, value::SpellingTable& spellings) {
  // On failure the caller's spellings are left as they were, since a plain text has no numbers to
  // track.
  auto read = json::read_strict(text);
  if (!read) return Value(text);
  spellings = under_body(std::move(read->spellings));
  return std::move(read->value);
}

// A message that is no HTTP message: its whole text, or the JSON value read from it, is the body.
ParsedHttpMessage body_only(Value body, value::SpellingTable spellings = {}) {
  value::Object object;
  object.push("status", Value());
  object.push("headers", Value::object());
  object.push("body", std::move(body));
  return ParsedHttpMessage{Value(std::move(object)), false, false, under_body(std::move(spellings))};
}

// The lines of a text whose CR LF pairs became LF: each without its LF and a CR before it; a
// final LF starts no further line.
class Lines {
 public:
  // Keeps a view, so the text must outlive this object and the lines it hands out.
  explicit Lines(std::string_view text) : text_(text) {}
  bool done() const noexcept { return pos_ >= text_.size(); }
  std::string_view next() {
    const std::size_t end = text_.find('\n', pos_);
    std::string_view line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    // A CR is dropped only in front of a line feed; a last line without a line feed keeps its CR.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Removes one CR for each line feed: "a\r\r\nb" becomes "a\r\nb", and the CR still left is dropped
// when the lines are read.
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
  // The line feed goes in before each line but the first, so a body "a\nb\n" comes out as "a\nb",
  // without its final line feed.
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
    // The first empty line ends the headers; later empty lines belong to the body and are kept.
    if (line.empty()) {
      return std::pair{std::move(headers), rest_joined(lines)};
    }
    const std::size_t colon = line.find(':');
    // One line without a colon rejects the whole message, which includes folded continuation lines
    // that hold none.
    if (colon == std::string_view::npos) return std::unexpected(malformed(fmt::format(invalid_header_template, side_label, word), side_label));
    // An existing entry is reused, so repeated headers add their values in the order met. The
    // split is at the first colon: "Host: a:1" gives the value "a:1".
    auto [place, added] = headers.try_emplace(header_name(line.substr(0, colon)));
    place->second.emplace_back(encodings::trim_unicode_white_space(line.substr(colon + 1)));
  }
  // Headers that run to the end of the text without a blank line are accepted, with an empty body.
  return std::pair{std::move(headers), std::string()};
}

// Null: absent; a string trimmed (absent when nothing is left); any other value its compact JSON.
std::optional<std::string> member_text(const Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (const std::string* s = v->if_string()) {
    const std::string_view trimmed = encodings::trim_unicode_white_space(*s);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return value::to_compact_json(*v);
}

// Accepts an object of names, whose arrays give one value per item, or an array of name/value
// objects. Other shapes give no headers and no error.
HeaderMap json_form_headers(const Value* headers) {
  HeaderMap map;
  if (headers == nullptr) return map;
  if (const value::Object* object = headers->if_object()) {
    for (const auto& [name, v] : *object) {
      // Two members whose names differ only in case or outer white space land in the same list.
      auto& values = map[header_name(name)];
      if (const value::Array* items = v.if_array()) {
        for (const Value& item : *items) values.push_back(header_value(item));
      } else {
        values.push_back(header_value(v));
      }
    }
  } else if (const value::Array* items = headers->if_array()) {
    for (const Value& item : *items) {
      const Value* name = item.get("name");
      const Value* v = item.get("value");
      // An item without a string name or without a value is passed over, and the rest are still
      // read.
      if (name == nullptr || !name->is_string() || v == nullptr) continue;
      map[header_name(name->as_string())].push_back(header_value(*v));
    }
  }
  return map;
}

}  // namespace

bool is_json_form(const Value& v) noexcept {
  const value::Object* object = v.if_object();
  // The test below asks for a status together with headers or a body, so an ordinary document such
  // as {"status": "ok"} is treated as a body.
  if (object == nullptr) return false;
  return (object->contains("status") || object->contains("statusCode")) &&
         (object->contains("headers") || object->contains("body"));
}

namespace {

// `document_spellings` are those of the whole JSON-form text; a body given as a string is read on
// its own.
ParsedHttpMessage normalized(const Value& object, const value::SpellingTable& document_spellings) {
  ParsedHttpMessage parsed;
  value::Object out;
  if (const Value* version = object.get("httpVersion")) {
    // Records that the member was there even when it is null or blank and so adds nothing to the
    // output.
    parsed.has_http_version = true;
    if (auto text = member_text(version)) out.push("httpVersion", Value(normalized_http_version(*text)));
  }
  const Value* status = object.get("status");
  // The second name is tried only when the first is absent: a "status" of null is taken as it
  // stands.
  if (status == nullptr) status = object.get("statusCode");
  // The status is copied with its type and is not held to three digits, unlike the one in a raw
  // status line.
  out.push("status", status != nullptr ? status->clone() : Value());
  const Value* reason = object.get("statusText");
  if (reason == nullptr) reason = object.get("statusMessage");
  if (reason != nullptr) {
    parsed.has_reason_phrase = true;
    if (auto text = member_text(reason)) out.push("statusText", Value(std::move(*text)));
  }
  out.push("headers", headers_value(json_form_headers(object.get("headers"))));
  const Value* body = object.get("body");
  if (body == nullptr) {
    out.push("body", Value());
  } else if (const std::string* text = body->if_string()) {
    // The document's spellings see this body as one string and know nothing of the numbers within
    // it, so the spellings come from reading the string itself.
    out.push("body", read_body(*text, parsed.spellings));
  } else {
    out.push("body", body->clone());
    for (const value::NumberSpelling& spelling : document_spellings) {
      const std::string_view pointer = spelling.pointer;
      // Takes "/body" and what lies below it but not a sibling such as "/bodyguard". Equality is
      // tested first, so the index after the prefix is read only when the pointer is longer.
      if (pointer == body_pointer || (pointer.starts_with(body_pointer) && pointer[body_pointer.size()] == '/'))
        parsed.spellings.push_back(spelling);
    }
  }
  parsed.value = Value(std::move(out));
  return parsed;
}

}  // namespace

// There is no source text here, so numbers in a body that is not a string carry no spellings.
ParsedHttpMessage normalize_response_object(const Value& object) { return normalized(object, {}); }

std::expected<ParsedHttpMessage, errors::AppError> parse(std::string_view text, std::string_view side_label) {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  // JSON comes first because a JSON message would otherwise end up as plain body text.
  if (auto read = json::read_strict(text)) {
    if (is_json_form(read->value)) return normalized(read->value, read->spellings);
    return body_only(std::move(read->value), std::move(read->spellings));
  }
  // Only a text that holds CR LF needs the copy without them.
  const std::string copy = text.find("\r\n") != std::string_view::npos ? without_crlf(text) : std::string();
  // The lines are views into the copy or the text, so both must stay alive until the body has been
  // joined. A copy is never empty when it was needed, since its line feeds remain.
  Lines lines(copy.empty() ? text : std::string_view(copy));
  const std::string_view start = lines.done() ? std::string_view() : lines.next();
  value::Object out;
  std::string_view word;
  bool response = false;
  // A request line ends with its version and a status line starts with it, so the two are told
  // apart here.
  if (const auto request = request_line(start)) {
    out.push("httpVersion", Value(request->version));
    out.push("method", Value(request->method));
    out.push("target", Value(request->target));
    word = "request";
  } else if (start.size() >= version_prefix.size() && start.starts_with(version_prefix)) {
    std::string_view line = start;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::unexpected(malformed(fmt::format(no_status_template, side_label), side_label));
    const std::size_t second = line.find(' ', first + 1);
    // In "HTTP/1.1 200 OK" the spaces are at 8 and 12, so the code is the 3 characters from 9. Two
    // spaces after the version give an empty code, reported as no status code.
    const std::string_view code = line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (code.empty()) return std::unexpected(malformed(fmt::format(no_status_template, side_label), side_label));
    if (!three_digits(code))
      return std::unexpected(malformed(fmt::format(status_digits_template, side_label, code), side_label));
    out.push("httpVersion", Value(line.substr(0, first)));
    // The digits were checked above, so the sum stays within 0 to 999.
    out.push("status", Value((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0')));
    if (second != std::string_view::npos) {
      const std::string_view reason = encodings::trim_unicode_white_space(line.substr(second + 1));
      // A blank reason adds no member, so "HTTP/1.1 204 " and "HTTP/1.1 204" give the same value.
      if (!reason.empty()) out.push("statusText", Value(reason));
    }
    word = "response";
    response = true;
  } else {
    // The text goes in with its CR LF pairs intact; the copy without them serves only to read
    // lines.
    return body_only(Value(text));
  }
  auto rest = headers_and_body(lines, side_label, word);
  if (!rest) return std::unexpected(std::move(rest.error()));
  out.push("headers", headers_value(std::move(rest->first)));
  ParsedHttpMessage parsed{Value(), true, response, {}};
  out.push("body", read_body(rest->second, parsed.spellings));
  parsed.value = Value(std::move(out));
  return parsed;
}

// No result means that no blank line was found; an empty string means that there was one with
// nothing after it.
std::optional<std::string> request_body_text(std::string_view input) {
  const std::string copy = input.find("\r\n") != std::string_view::npos ? without_crlf(input) : std::string();
  Lines lines(copy.empty() ? input : std::string_view(copy));
  // The start line is skipped unread, so an empty first line is not mistaken for the end of the
  // headers.
  if (!lines.done()) lines.next();
  while (!lines.done()) {
    if (lines.next().empty()) return rest_joined(lines);
  }
  return std::nullopt;
}

std::string normalized_http_version(std::string_view text) {
  const std::string_view trimmed = encodings::trim_unicode_white_space(text);
  // "1.1" becomes "HTTP/1.1", while "HTTP/2" is returned as it is and blank text gives an empty
  // string.
  if (!trimmed.empty() && encodings::is_ascii_digit(trimmed.front())) return fmt::format("{}{}", version_prefix, trimmed);
  return std::string(trimmed);
}

Value semantic_body(std::string_view text) {
  // The spellings are dropped here, so this suits callers that need the value alone.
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

}  // namespace quorvel::comparison::http
