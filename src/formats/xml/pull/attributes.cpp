/*
 * Walks the attributes of one start tag on demand and resolves the references in raw values. The
 * walk hands out names and unresolved values as slices of the tag, and it stops for good at the
 * first error. Resolving is a separate step, shared by attribute values and text, which differ in
 * how whitespace is treated. Slices, stored names and table offsets all refer to the tag's own
 * bytes, so that buffer must stay alive and in place during the walk.
 */
#include "formats/xml/pull/attributes.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/xml/pull/reader.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::xml::pull {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::optional<std::uint32_t> hex_value(char c) noexcept {
  if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return std::nullopt;
}

// White space and markup characters end a name too, so in "&amp b" the search stops at the space
// and the reference counts as unclosed instead of running on to a distant semicolon.
bool ends_reference_name(char c) noexcept { return c == ';' || c == '<' || c == '&' || is_xml_space(c); }

// Resolves references in `raw`; `normalize` turns the whitespace characters into spaces as in
// attribute values.
std::expected<std::string, ValueError> resolve(std::string_view raw, EntityLookup lookup, bool normalize) {
  // Checked up front so that the loop can copy byte by byte: in valid UTF-8 the ASCII characters
  // it looks for do not occur inside longer sequences.
  if (const auto decoded = decode(raw); !decoded) {
    const auto at = decoded.error().offset;
    return std::unexpected(ValueError{ValueErrorKind::not_utf8, at, at + 1, {}});
  }
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '&') {
      auto end = i + 1;
      while (end < raw.size() && !ends_reference_name(raw[end])) ++end;
      if (end >= raw.size() || raw[end] != ';') {
        return std::unexpected(ValueError{ValueErrorKind::unclosed_reference, i, end, {}});
      }
      const auto name = raw.substr(i + 1, end - i - 1);
      // Tried before the lookup, so a document's own declaration of lt or amp has no effect here.
      if (const auto predefined = predefined_entity(name)) {
        out += *predefined;
      } else if (name.starts_with('#')) {
        const auto character = character_reference(name);
        if (!character) return std::unexpected(ValueError{ValueErrorKind::invalid_character_reference, i, end + 1, {}});
        // Appended without normalizing: in an attribute value &#10; stays a line feed, while a
        // line feed typed there becomes a space.
        encodings::append_utf8(out, *character);
      } else if (const auto replacement = lookup(name)) {
        // A replacement with a tab or line break is refused in an attribute value, not turned into
        // spaces; in text it is copied as it is.
        if (normalize && replacement->find_first_of("\t\n\r") != std::string_view::npos) {
          return std::unexpected(ValueError{ValueErrorKind::too_many_nested_entities, i, end + 1, {}});
        }
        // Copied without being scanned again, so a reference inside a replacement would remain as
        // written.
        out += *replacement;
      } else {
        // This range covers the bare name, without the ampersand and semicolon that the
        // neighbouring errors include.
        return std::unexpected(ValueError{ValueErrorKind::unknown_entity, i + 1, end, name});
      }
      i = end + 1;
      continue;
    }
    if (normalize && (c == '\r' || c == '\n' || c == '\t')) {
      out += ' ';
      // A carriage return and line feed pair becomes one space, so both bytes are consumed
      // together.
      i += (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

// The names met so far in a tag of many attributes: an open-addressed table of each name's offset
// in the tag, one word a name and one allocation, since a tag may hold millions. A name is read
// back from its offset as the walk reads it: up to white space or "=".
class Attributes::Seen {
 public:
  // The slot count must be a power of two, since hashes and probe steps are masked with size - 1;
  // doubling in grow keeps it so.
  explicit Seen(std::string_view tag) : tag_(tag), slots_(64) {}

  // Adds the name at `offset`; false when the tag already had it.
  bool insert(std::size_t offset) {
    // Growing before the table is more than half full guarantees an empty slot, without which the
    // probe loop could run forever. With 64 slots the 33rd name triggers it.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::string_view name = name_at(offset);
    std::size_t i = slot_of(name);
    while (slots_[i] != 0) {
      if (name_at(slots_[i] - 1) == name) return false;
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = offset + 1;
    ++count_;
    return true;
  }

 private:
  std::string_view name_at(std::size_t offset) const noexcept {
    std::size_t end = offset;
    while (end < tag_.size() && !is_xml_space(tag_[end]) && tag_[end] != '=') ++end;
    return tag_.substr(offset, end - offset);
  }
  std::size_t slot_of(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2);
    // The swap has to come before the refill, because slot_of masks with the size of the current
    // table. The names are already distinct, so the refill looks for empty slots and compares
    // nothing.
    old.swap(slots_);
    for (const std::uint64_t taken : old) {
      if (taken == 0) continue;
      std::size_t i = slot_of(name_at(taken - 1));
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = taken;
    }
  }

  std::string_view tag_;
  // Offset + 1 of a name; 0 for an empty slot.
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

// The walk starts right after the tag name.
Attributes::Attributes(std::string_view tag) : tag_(tag), position_(tag_name(tag).size()) {}
Attributes::Attributes(std::string_view tag, bool check_repeats)
    : tag_(tag), position_(tag_name(tag).size()), check_repeats_(check_repeats) {}
// Defined here, where Seen is a complete type, because destroying the owned table needs its
// definition.
Attributes::~Attributes() = default;
Attributes::Attributes(Attributes&& other) noexcept
    : tag_(other.tag_), position_(other.position_), done_(other.done_), check_repeats_(other.check_repeats_),
      named_(other.named_), seen_(std::move(other.seen_)) {
  // The first named_ entries are the ones in use. They point into the tag and not into the moved
  // object, so a plain copy stays valid.
  std::copy_n(other.names_.begin(), named_, names_.begin());
}

Attributes& Attributes::operator=(Attributes&& other) noexcept {
  tag_ = other.tag_;
  position_ = other.position_;
  done_ = other.done_;
  check_repeats_ = other.check_repeats_;
  named_ = other.named_;
  std::copy_n(other.names_.begin(), named_, names_.begin());
  seen_ = std::move(other.seen_);
  return *this;
}

// Records the name and tells whether the tag already had it. A few names are compared one by one
// in a fixed array; the table is allocated once that array is full. The name must be a slice of
// the tag, as its offset is computed from its address.
bool Attributes::seen_before(std::string_view name) {
  if (!check_repeats_) return false;
  if (!seen_) {
    for (std::size_t i = 0; i < named_; ++i) {
      if (names_[i].view() == name) return true;
    }
    if (named_ < names_.size()) {
      names_[named_++] = Name{name.data(), name.size()};
      return false;
    }
    seen_ = std::make_unique<Seen>(tag_);
    // The array search above has just shown the new name to be absent, so the results of these
    // inserts carry no news. From here on the array is no longer consulted.
    for (const auto& seen : names_) seen_->insert(static_cast<std::size_t>(seen.data - tag_.data()));
    seen_->insert(static_cast<std::size_t>(name.data() - tag_.data()));
    return false;
  }
  return !seen_->insert(static_cast<std::size_t>(name.data() - tag_.data()));
}

// Gives an attribute, an error, or nothing at the end; after an error the next call gives nothing.
std::optional<std::expected<Attribute, AttributeError>> Attributes::next() {
  if (done_) return std::nullopt;
  const auto size = tag_.size();
  const auto skip_space = [&] {
    while (position_ < size && is_xml_space(tag_[position_])) ++position_;
  };
  const auto fail = [&](AttributeErrorKind kind) -> std::optional<std::expected<Attribute, AttributeError>> {
    done_ = true;
    return std::unexpected(AttributeError{kind, position_});
  };
  skip_space();
  if (position_ >= size) {
    done_ = true;
    return std::nullopt;
  }
  const auto name_offset = position_;
  while (position_ < size && !is_xml_space(tag_[position_]) && tag_[position_] != '=') ++position_;
  const auto name = tag_.substr(name_offset, position_ - name_offset);
  if (name.empty()) return fail(AttributeErrorKind::missing_name);
  skip_space();
  if (position_ >= size || tag_[position_] != '=') {
    done_ = true;
    // Points at the start of the name, since the position has already moved past it and the space
    // behind it. In "a b c='1'" the error is at b, not c.
    return std::unexpected(AttributeError{AttributeErrorKind::missing_equals, name_offset});
  }
  ++position_;
  skip_space();
  if (position_ >= size) return fail(AttributeErrorKind::missing_value);
  const char quote = tag_[position_];
  if (quote != '"' && quote != '\'') return fail(AttributeErrorKind::unquoted_value);
  // Only the same kind of quote closes a value, so the other kind may stand inside it.
  const auto close = tag_.find(quote, position_ + 1);
  if (close == std::string_view::npos) return fail(AttributeErrorKind::unclosed_value);
  const auto value_offset = position_ + 1;
  position_ = close + 1;
  // Checked after the value has been read, so a repeated name with an unclosed value is reported
  // for the value.
  if (seen_before(name)) {
    done_ = true;
    return std::unexpected(AttributeError{AttributeErrorKind::duplicate, name_offset});
  }
  return Attribute{name, tag_.substr(value_offset, close - value_offset), name_offset, value_offset};
}

std::string AttributeError::description() const {
  switch (kind) {
    case AttributeErrorKind::missing_equals:
      return "an attribute name is not followed by =";
    case AttributeErrorKind::missing_value:
      return "an attribute has = but no value in quotation marks";
    case AttributeErrorKind::unquoted_value:
      return "an attribute value is not in quotation marks; put it in quotation marks after its =";
    case AttributeErrorKind::unclosed_value:
      return "the quotation mark of an attribute value is never closed; add the closing one";
    case AttributeErrorKind::duplicate:
      return "an element gives an attribute twice";
    case AttributeErrorKind::missing_name:
      return "an attribute value has no name before its =";
  }
  return "an attribute cannot be read";
}

std::string ValueError::description() const {
  switch (kind) {
    case ValueErrorKind::unknown_entity:
      return "the entity &" + std::string(name) + "; is not declared";
    case ValueErrorKind::unclosed_reference:
      return "a reference is not closed by `;`";
    case ValueErrorKind::invalid_character_reference:
      return "a character reference is not the number of a character, as &#65; and &#x41; are";
    case ValueErrorKind::too_many_nested_entities:
      return "too many nested entities in an attribute value";
    case ValueErrorKind::not_utf8:
      // For this kind, begin holds the offset of the first invalid byte within the value, not
      // within the document.
      return DecodeError{begin}.description();
  }
  return "an attribute value cannot be read";
}

std::string DecodeError::description() const {
  return "cannot decode input using UTF-8: invalid byte sequence at offset " + std::to_string(offset);
}

// Returns the same view without copying. The length of the valid prefix is also the index of the
// first bad byte, hence its use as the offset.
std::expected<std::string_view, DecodeError> decode(std::string_view bytes) noexcept {
  const auto valid = encodings::valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return bytes;
  return std::unexpected(DecodeError{valid});
}

std::optional<char> predefined_entity(std::string_view name) noexcept {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return std::nullopt;
}

// Takes the name with its "#" but without ampersand and semicolon: "#x41" and "#65" both give 65.
// An uppercase X is read as a decimal digit and refused, while one plus sign before the digits is
// accepted.
std::optional<char32_t> character_reference(std::string_view name) noexcept {
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  const bool hex = name.starts_with('x');
  if (hex) name.remove_prefix(1);
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : name) {
    std::uint32_t digit = 0;
    if (hex) {
      const auto h = hex_value(c);
      if (!h) return std::nullopt;
      digit = *h;
    } else {
      if (!is_digit(c)) return std::nullopt;
      digit = static_cast<std::uint32_t>(c - '0');
    }
    value = value * (hex ? 16 : 10) + digit;
    // Tested after each digit, so the value stays below 2^32 before the next multiplication and
    // the 64-bit number cannot wrap, however many digits follow.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  // Values past the end of Unicode and the surrogates have no UTF-8 form; zero is let through.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

std::expected<std::string, ValueError> normalize_attribute_value(std::string_view raw, EntityLookup lookup) {
  return resolve(raw, lookup, true);
}

std::expected<std::string, ValueError> unescape(std::string_view raw, EntityLookup lookup) {
  return resolve(raw, lookup, false);
}

}  // namespace quorvel::comparison::xml::pull
