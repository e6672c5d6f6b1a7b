/*
 * Cuts a message text into its written pieces and finds the body numbers whose digits a double
 * would lose. `source` tries strict JSON first, then a status line, and keeps whatever is left as
 * whole text. `body_spellings` runs `source` on the text that `parse` read, picks out the body
 * according to the form found, and matches its JSON outline with the parsed body. For that match
 * to hold, the body text has to be put together the way `parse` did it.
 */
#include "formats/http/source.hpp"

#include <charconv>
#include <utility>

#include "formats/http/message.hpp"
#include "formats/json/document.hpp"
#include "formats/json/outline.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::http {

namespace {

using value::Value;

constexpr std::string_view bom = encodings::utf8_byte_order_mark;
constexpr std::string_view body_prefix = "/body";

// Reads a status code of up to 65535, or gives nullopt when the piece is empty, too large or has
// other characters in it: "70000" overflows 16 bits, and "2xx" stops after the 2. The number of
// digits is not checked here.
std::optional<std::uint16_t> status_number(std::string_view piece) {
  // from_chars takes no plus sign, so one is removed first.
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint16_t n = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return n;
}

// A line's content: without one line feed at its end, then one carriage return.
std::string_view content_of(std::string_view piece) {
  if (piece.ends_with('\n')) piece.remove_suffix(1);
  if (piece.ends_with('\r')) piece.remove_suffix(1);
  return piece;
}

// `status_line` must be the start of `input`, because its length serves as an offset into it;
// `rest` is where the next line starts.
HttpSourceResponse response_of(std::string_view input, std::string_view status_line, std::size_t rest) {
  HttpSourceResponse response;
  response.crlf = input.find("\r\n") != std::string_view::npos;
  const std::size_t first = status_line.find(' ');
  response.version = status_line.substr(0, first);
  if (first != std::string_view::npos) {
    const std::size_t second = status_line.find(' ', first + 1);
    const std::string_view code =
        status_line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    response.status = status_number(code);
    if (second != std::string_view::npos) response.reason = status_line.substr(second + 1);
  }
  std::size_t content_end = status_line.size();  // the end of the previous line's content
  std::size_t pos = rest;
  while (pos < input.size()) {
    const std::size_t feed = input.find('\n', pos);
    const std::size_t next = feed == std::string_view::npos ? input.size() : feed + 1;
    const std::string_view content = content_of(input.substr(pos, next - pos));
    if (content.empty()) {
      // For "A: 1\r\n\r\nx" the header's content ends after the 1, so the separator is both line
      // breaks and the body is "x".
      response.separator = input.substr(content_end, next - content_end);
      response.body = input.substr(next);
      return response;
    }
    const std::size_t colon = content.find(':');
    // A line without a colon adds no header, but `content_end` still moves past it, so it is not
    // in the separator either.
    if (colon != std::string_view::npos)
      response.headers.push_back(HttpSourceHeader{
          header_name(content.substr(0, colon)),
          std::string(encodings::trim_unicode_white_space(content.substr(colon + 1))), std::string(content)});
    content_end = pos + content.size();
    pos = next;
  }
  // The input ended without a blank line: only the break after the last line, if there is one, is
  // left, and the body stays empty.
  response.separator = input.substr(content_end);
  return response;
}

// The spellings of one body text at "/body".
void add_body_text(const Value& body, std::string_view text, value::SpellingTable& table) {
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  auto outline = json::syntax::outline(text);
  if (!outline) return;
  json::spellings_at(*outline, text, body, json::Place::root(body_prefix), table);
}

// The body text of a raw response as `parse` read it: lines joined with single line feeds.
std::string joined_body(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t feed = body.find('\n', pos);
    // The feed goes before each line but the first, so the body's last line break is dropped:
    // "a\r\nb\n" becomes "a\nb".
    if (pos != 0) out += '\n';
    if (feed == std::string_view::npos) {
      out += body.substr(pos);
      break;
    }
    std::string_view line = body.substr(pos, feed - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += line;
    pos = feed + 1;
  }
  return out;
}

}  // namespace

HttpSource source(std::string_view text) {
  std::string_view input = text;
  if (input.starts_with(bom)) input.remove_prefix(bom.size());
  // JSON comes first. A value that is not in the message form is still a body, so it stays whole
  // text.
  if (auto read = json::read_strict(input)) {
    if (is_json_form(read->value)) return HttpSource{HttpSource::Json{std::move(read->value)}};
    return HttpSource{HttpSource::Text{std::string(input)}};
  }
  const std::size_t feed = input.find('\n');
  std::string_view status_line = input.substr(0, feed);
  if (status_line.ends_with('\r')) status_line.remove_suffix(1);
  if (status_line.size() < 5 || !status_line.starts_with("HTTP/")) return HttpSource{HttpSource::Text{std::string(input)}};
  return HttpSource{response_of(input, status_line, feed == std::string_view::npos ? input.size() : feed + 1)};
}

value::SpellingTable body_spellings(std::string_view text, const Value& parsed) {
  // Used when the parsed form has no body member; being static, it outlives the reference taken
  // below.
  static const Value null_body;
  const Value* found = parsed.get("body");
  const Value& body = found != nullptr ? *found : null_body;
  value::SpellingTable table;
  HttpSource layout = source(text);
  if (auto* response = std::get_if<HttpSourceResponse>(&layout.form)) {
    add_body_text(body, joined_body(response->body), table);
  } else if (auto* whole = std::get_if<HttpSource::Text>(&layout.form)) {
    // A request's body is read after its blank line, so its numbers keep their digits as a
    // response's do.
    if (parsed.get("method") != nullptr) {
      if (auto body_text = request_body_text(whole->text)) add_body_text(body, *body_text, table);
    } else {
      add_body_text(body, whole->text, table);
    }
  } else {
    const auto& object = std::get<HttpSource::Json>(layout.form).object;
    const Value* member = object.get("body");
    if (member == nullptr) return table;
    // A string body is JSON text within JSON, so its numbers are looked for in the unescaped
    // string.
    if (const std::string* inner = member->if_string()) {
      add_body_text(body, *inner, table);
      return table;
    }
    std::string_view input = text;
    while (input.starts_with(bom)) input.remove_prefix(bom.size());
    auto outline = json::syntax::outline(input);
    if (!outline || outline->container() == nullptr) return table;
    const auto& children = outline->container()->children;
    // The outline can list a repeated name more than once, and the last one is the value that
    // counts, so the search runs from the end.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (child->name && *child->name == "body") {
        json::spellings_at(child->node, input, body, json::Place::root(body_prefix), table);
        break;
      }
    }
  }
  return table;
}

}  // namespace quorvel::comparison::http
