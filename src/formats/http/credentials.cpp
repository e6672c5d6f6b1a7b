#include "formats/http/credentials.hpp"

#include <algorithm>
#include <optional>

#include "formats/http/message.hpp"
#include "formats/json/syntax.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::http {

namespace {

using value::Value;

constexpr std::string_view headers_path = "$.headers";

bool is_credential_name(std::string_view lowered) {
  return std::find(CREDENTIAL_HEADERS.begin(), CREDENTIAL_HEADERS.end(), lowered) != CREDENTIAL_HEADERS.end();
}

// A key or text as the rewrite compares it with "name" and "value": trimmed and lower-cased as
// header names are.
std::string lowered_trimmed(std::string_view text) { return header_name(text); }

std::string quoted_mask() { return "\"" + std::string(MASK) + "\""; }

// Just past the line break of the line that starts at `pos`: a line feed, a carriage return and
// line feed, or a lone carriage return; the end of the text without one.
std::size_t line_end(std::string_view text, std::size_t pos) {
  const std::size_t found = text.find_first_of("\r\n", pos);
  if (found == std::string_view::npos) return text.size();
  return text.substr(found).starts_with("\r\n") ? found + 2 : found + 1;
}

// Line by line: a credential header line keeps its name and its line break.
std::string redact_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = line_end(text, pos);
    const std::string_view piece = text.substr(pos, next - pos);
    pos = next;
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos || !is_credential_header(piece.substr(0, colon))) {
      out += piece;
      continue;
    }
    std::size_t ending = piece.size();
    while (ending > 0 && (piece[ending - 1] == '\r' || piece[ending - 1] == '\n')) --ending;
    out += piece.substr(0, colon);
    out += ": ";
    out += MASK;
    out += piece.substr(ending);
  }
  return out;
}

// The length of a comment at `i` ("//" to the line's end, "/*" past its "*/"); 0 for none.
std::size_t comment_length(std::string_view text, std::size_t i) {
  if (text.substr(i, 2) == "//") return std::min(text.find_first_of("\r\n", i), text.size()) - i;
  if (text.substr(i, 2) != "/*") return 0;
  const std::size_t close = text.find("*/", i + 2);
  return close == std::string_view::npos ? text.size() - i : close + 2 - i;
}

// Whether the text is written as a JSON object: "{" after byte order marks, white space and
// comments, as a JSON-form message with a comment before it is.
bool opens_an_object(std::string_view text) {
  while (true) {
    text = encodings::trim_unicode_white_space_start(encodings::strip_byte_order_marks(text));
    const std::size_t comment = comment_length(text, 0);
    if (comment == 0) return text.starts_with('{');
    text.remove_prefix(comment);
  }
}

bool word_character(char c) {
  return encodings::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool bareword_start(char c) { return c == '-' || encodings::is_ascii_alphanumeric(static_cast<unsigned char>(c)); }

// The JSON form, walked once: members named as credential headers, and the "value" of a
// name/value object whose name is one, have their values masked; keys and layout stay.
class JsonRewrite {
 public:
  JsonRewrite(std::string_view text, const CredentialValues& listed) : text_(text), listed_(listed) {}

  std::string run() {
    out_.reserve(text_.size());
    std::size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (bareword_start(c)) i = bareword(i);
      else if (c == '"') i = literal(i);
      else if (const std::size_t comment = comment_length(text_, i); comment > 0) i = copied(i, comment);
      else other(c), ++i;
    }
    return std::move(out_);
  }

 private:
  // A comment is copied and changes nothing: a value after it is still the member's.
  std::size_t copied(std::size_t i, std::size_t length) {
    out_ += text_.substr(i, length);
    return i + length;
  }

  void write_masked(std::string_view word) { out_ += word == "null" ? std::string_view("null") : quoted_mask(); }

  std::size_t bareword(std::size_t i) {
    std::size_t end = i + 1;
    while (end < text_.size() && word_character(text_[end])) ++end;
    const std::string_view word = text_.substr(i, end - i);
    if (masking_) {
      write_masked(word);
      masking_ = depth_ > 0;
    } else if (last_key_ == "value" && (i == 0 || !word_character(text_[i - 1])) && listed_.contains(std::string(word))) {
      write_masked(word);
    } else {
      // Copied whole: the bytes after its first are no bareword starts of their own.
      out_ += word;
    }
    return end;
  }

  std::size_t literal(std::size_t i) {
    std::size_t end = i + 1;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    end = std::min(end + 1, text_.size());
    const std::string_view quoted = text_.substr(i, end - i);
    const std::string_view after = encodings::trim_unicode_white_space_start(text_.substr(end));
    const bool key = after.starts_with(':');
    const std::optional<std::string> decoded = json::syntax::string_value(quoted);
    if (masking_ && !key) {
      out_ += quoted_mask();
      masking_ = depth_ > 0;
      return end;
    }
    if (!masking_ && !key && last_key_ == "value" && decoded && listed_.contains(*decoded)) {
      out_ += quoted_mask();
      return end;
    }
    out_ += quoted;
    if (masking_) return end;
    std::string word;
    if (decoded) {
      word = lowered_trimmed(*decoded);
    } else {
      std::string_view bare = quoted;
      while (bare.starts_with('"')) bare.remove_prefix(1);
      while (bare.ends_with('"')) bare.remove_suffix(1);
      word = lowered_trimmed(bare);
    }
    if (key) {
      if (is_credential_header(decoded ? std::string_view(*decoded) : std::string_view(word))) {
        masking_ = true;
        depth_ = 0;
      } else if (word == "value") {
        masking_ = listed_name_seen_;
        depth_ = 0;
        listed_name_seen_ = false;
      } else {
        masking_ = false;
      }
      last_key_ = std::move(word);
    } else {
      masking_ = false;
      if (last_key_ == "name" && is_credential_header(word)) listed_name_seen_ = true;
    }
    return end;
  }

  void other(char c) {
    out_ += c;
    if (!masking_) {
      if (c == '}') listed_name_seen_ = false;
      return;
    }
    if (c == '[' || c == '{') {
      ++depth_;
    } else if (c == ']' || c == '}') {
      masking_ = depth_ >= 2;
      if (depth_ > 0) --depth_;
    } else if (c == ',') {
      masking_ = depth_ > 0;
    }
  }

  std::string_view text_;
  const CredentialValues& listed_;
  std::string out_;
  bool masking_ = false;
  std::size_t depth_ = 0;
  std::optional<std::string> last_key_;
  bool listed_name_seen_ = false;
};

}  // namespace

bool is_credential_header(std::string_view written) {
  const std::size_t line_break = written.find_last_of("\r\n");
  if (line_break != std::string_view::npos) written.remove_prefix(line_break + 1);
  return is_credential_name(lowered_trimmed(written));
}

bool is_credential_path(std::string_view path) {
  // Names in the value form are already lowered by `header_name`, so paths match byte for byte.
  for (const std::string_view name : CREDENTIAL_HEADERS) {
    const std::string prefix = value::object_path(headers_path, name);
    if (!path.starts_with(prefix)) continue;
    if (path.size() == prefix.size() || path[prefix.size()] == '[' || path[prefix.size()] == '.') return true;
  }
  // A name that a lone carriage return joined to the line before it is written quoted; it is a
  // credential's name as the line masking reads it, from after the break.
  const std::size_t quote = headers_path.size() + 1;
  if (!path.starts_with(headers_path) || path.substr(headers_path.size(), 2) != "[\"") return false;
  std::size_t end = quote + 1;
  while (end < path.size() && path[end] != '"') end += path[end] == '\\' ? 2 : 1;
  if (end >= path.size() || end + 1 >= path.size() || path[end + 1] != ']') return false;
  const auto name = json::syntax::read_document(path.substr(quote, end + 1 - quote));
  return name && name->document.root().is_string() && is_credential_header(name->document.root().as_string());
}

std::string redact_credentials(std::string_view text) {
  if (!opens_an_object(text)) return redact_lines(text);
  CredentialValues listed;
  if (auto read = json::syntax::read_document(encodings::strip_byte_order_marks(text)))
    listed = listed_credential_values(read->document.root());
  // The lines the JSON walk leaves, such as header lines in a text that reads as no JSON; no line
  // of JSON is shaped as a header line, so JSON keeps its bytes.
  return redact_lines(JsonRewrite(text, listed).run());
}

void redact_texts(Value& v) {
  if (v.is_string()) {
    std::string& text = v.as_string();
    if (text.find(':') == std::string::npos) return;
    std::string masked = redact_credentials(text);
    if (masked != text) text = std::move(masked);
  } else if (value::Array* items = v.if_array()) {
    for (Value& item : *items) redact_texts(item);
  } else if (value::Object* object = v.if_object()) {
    for (auto& member : *object) redact_texts(member.second);
  }
}

CredentialValues listed_credential_values(const value::Node& v) {
  CredentialValues set;
  collect_listed_credential_values(v, set);
  return set;
}

void collect_listed_credential_values(const value::Node& v, CredentialValues& set) {
  if (v.is_array()) {
    for (const value::Node& item : v.items()) collect_listed_credential_values(item, set);
    return;
  }
  if (!v.is_object()) return;
  // Every member of a repeated name counts: a rewrite meets each of them.
  const auto fields = v.fields();
  const bool named = std::any_of(fields.begin(), fields.end(), [](const auto& field) {
    return field.name() == "name" && field.value.is_string() && is_credential_header(field.value.as_string());
  });
  const auto add = [&](const value::Node& item) {
    if (item.is_string()) set.emplace(item.as_string());
    else if (item.is_number()) set.insert(value::to_compact_json(item));
  };
  for (const auto& [name, member] : fields) {
    if (named && name == "value") {
      if (member.is_array()) std::for_each(member.items().begin(), member.items().end(), add);
      else add(member);
    }
    collect_listed_credential_values(member, set);
  }
}

}  // namespace quorvel::comparison::http
