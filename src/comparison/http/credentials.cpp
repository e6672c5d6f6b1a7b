/*
 * Replaces credential header values in an HTTP message with a fixed mask and leaves the rest of
 * the text as it was written. Text that starts with "{" after byte-order marks and white space
 * takes the JSON route; other text is handled line by line. The JSON route first tries to parse
 * the message and collect the values of name/value headers, then makes one pass over the original
 * characters, masking by key name and by collected value. That pass needs no valid JSON, so a
 * broken message is still rewritten by its key names.
 */
#include "comparison/http/credentials.hpp"

#include <algorithm>
#include <optional>

#include "comparison/json/document.hpp"
#include "comparison/json/syntax.hpp"
#include "encodings/ascii.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"
#include "value/json_writer.hpp"
#include "value/paths.hpp"

namespace quorvel::comparison::http {

namespace {

using value::Value;

constexpr std::string_view headers_path = "$.headers";

// Expects a name already trimmed and in lower case, since the table is compared byte for byte.
bool is_credential_name(std::string_view lowered) {
  return std::find(CREDENTIAL_HEADERS.begin(), CREDENTIAL_HEADERS.end(), lowered) != CREDENTIAL_HEADERS.end();
}

std::string lowered_trimmed(std::string_view text) {
  return encodings::ascii_lower(encodings::trim_unicode_white_space(text));
}

std::string quoted_mask() { return "\"" + std::string(MASK) + "\""; }

// The raw form, one line at a time: a credential header line keeps its name and its line break.
std::string redact_raw(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    // The piece includes its line feed; a last line without one ends at the end of the text, which
    // also ends the loop.
    const std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view piece = text.substr(pos, next - pos);
    pos = next;
    const std::size_t colon = piece.find(':');
    // The blank line before a body is given no meaning, so a body line such as "cookie: x" is
    // masked too.
    if (colon == std::string_view::npos || !is_credential_name(lowered_trimmed(piece.substr(0, colon)))) {
      out += piece;
      continue;
    }
    // Steps back over the line break so that CR LF or LF is copied unchanged after the mask.
    std::size_t ending = piece.size();
    while (ending > 0 && (piece[ending - 1] == '\r' || piece[ending - 1] == '\n')) --ending;
    // The name keeps its case and spacing, while what follows the colon is written anew:
    // "Authorization:" becomes the name, a colon, one space and the mask.
    out += piece.substr(0, colon);
    out += ": ";
    out += MASK;
    out += piece.substr(ending);
  }
  return out;
}

bool word_character(char c) {
  return encodings::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool bareword_start(char c) { return c == '-' || encodings::is_ascii_alphanumeric(static_cast<unsigned char>(c)); }

// The JSON form, walked once: members named as credential headers, and the "value" of a
// name/value object whose name is one, have their values masked; keys and layout stay.
class JsonRewrite {
 public:
  // Both arguments are kept as references to the caller's data and must outlive the rewrite.
  JsonRewrite(std::string_view text, const CredentialValues& listed) : text_(text), listed_(listed) {}

  std::string run() {
    out_.reserve(text_.size());
    std::size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (bareword_start(c)) i = bareword(i);
      else if (c == '"') i = literal(i);
      else other(c), ++i;
    }
    return std::move(out_);
  }

 private:
  // A null stays null because it holds no value to hide; other words, such as 12 or true, become a
  // quoted mask.
  void write_masked(std::string_view word) { out_ += word == "null" ? std::string_view("null") : quoted_mask(); }

  std::size_t bareword(std::size_t i) {
    std::size_t end = i + 1;
    while (end < text_.size() && word_character(text_[end])) ++end;
    const std::string_view word = text_.substr(i, end - i);
    if (masking_) {
      write_masked(word);
      // At depth 0 the masked value was this one word and masking ends; inside an array or object
      // it goes on to the next item.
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
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // That step can pass the end of an unterminated text, which the limit below corrects.
    std::size_t end = i + 1;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    end = std::min(end + 1, text_.size());
    const std::string_view quoted = text_.substr(i, end - i);
    // A string is a key exactly when a colon follows it, white space aside; no grammar is tracked.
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
    // Keys inside a masked value are copied but change no state: in {"cookie": {"k": "v"}} the key
    // "k" must not end the masking before "v" is reached.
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
      if (is_credential_name(word)) {
        masking_ = true;
        depth_ = 0;
      } else if (word == "value") {
        // A credential name met earlier in the same object masks this value whatever its type. The
        // flag is used up here, so it serves one "value" member.
        masking_ = listed_name_seen_;
        depth_ = 0;
        listed_name_seen_ = false;
      } else {
        masking_ = false;
      }
      last_key_ = std::move(word);
    } else {
      masking_ = false;
      // Handles the name-first order; a value that comes before its name is caught through the
      // listed values instead.
      if (last_key_ == "name" && is_credential_name(word)) listed_name_seen_ = true;
    }
    return end;
  }

  void other(char c) {
    out_ += c;
    if (!masking_) {
      // The end of an object drops a pending name, which would otherwise mask the "value" of the
      // next object.
      if (c == '}') listed_name_seen_ = false;
      return;
    }
    if (c == '[' || c == '{') {
      ++depth_;
    } else if (c == ']' || c == '}') {
      // The depth is tested before it is lowered, so masking survives only while an outer bracket
      // is still open. In {"cookie": [["a"], "b"]} the inner "]" arrives at depth 2 and "b" is
      // still masked; the outer one arrives at depth 1 and ends it.
      masking_ = depth_ >= 2;
      if (depth_ > 0) --depth_;
    } else if (c == ',') {
      // A comma at depth 0 separates the masked member from the next; a deeper one separates items
      // of the same value.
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

bool is_credential_path(std::string_view path) {
  for (const std::string_view name : CREDENTIAL_HEADERS) {
    const std::string prefix = value::object_path(headers_path, name);
    if (!path.starts_with(prefix)) continue;
    // The prefix must end at a path boundary, so "$.headers.cookie[1]" matches and
    // "$.headers.cookies" does not.
    if (path.size() == prefix.size() || path[prefix.size()] == '[' || path[prefix.size()] == '.') return true;
  }
  return false;
}

std::string redact_credentials(std::string_view text) {
  std::string_view rest = text;
  rest = encodings::strip_byte_order_marks(rest);
  const std::string_view json_text = rest;
  rest = encodings::trim_unicode_white_space_start(rest);
  if (!rest.starts_with('{')) return redact_raw(text);
  CredentialValues listed;
  // A failed parse leaves the set empty, and the rewrite then goes by keys and by names that
  // precede their values.
  if (auto read = json::read_strict(json_text)) listed = listed_credential_values(read->value);
  // The original text is passed, not the trimmed view, so byte-order marks and leading white space
  // stay in the result.
  return JsonRewrite(text, listed).run();
}

CredentialValues listed_credential_values(const Value& v) {
  CredentialValues set;
  collect_listed_credential_values(v, set);
  return set;
}

void collect_listed_credential_values(const Value& v, CredentialValues& set) {
  if (const value::Array* items = v.if_array()) {
    for (const Value& item : *items) collect_listed_credential_values(item, set);
    return;
  }
  const value::Object* object = v.if_object();
  if (object == nullptr) return;
  const Value* name = object->get("name");
  const Value* listed = object->get("value");
  if (name != nullptr && name->is_string() && is_credential_name(lowered_trimmed(name->as_string())) &&
      listed != nullptr) {
    const auto add = [&](const Value& item) {
      // Strings are stored decoded and numbers in compact JSON, to be looked up against decoded
      // literals and bare words.
      if (const std::string* s = item.if_string()) set.insert(*s);
      else if (item.is_number()) set.insert(value::to_compact_json(item));
    };
    if (const value::Array* items = listed->if_array()) std::for_each(items->begin(), items->end(), add);
    else add(*listed);
  }
  // Goes on into each member, since a header list may be nested at any depth.
  for (const auto& member : *object) collect_listed_credential_values(member.second, set);
}

}  // namespace quorvel::comparison::http
