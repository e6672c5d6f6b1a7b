#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The attributes of a start or empty tag, and the decoding of values and character data: the
// pieces of the pull tokenizer that turn raw views into text. Text is UTF-8 throughout: the
// sources decoded it already, so a declared encoding is never applied a second time.

namespace quorvel::comparison::xml::pull {

struct Attribute {
  std::string_view name;   // raw, as written
  std::string_view value;  // raw, between the quotation marks
  // Offsets counted from the byte after the tag's "<" (the start of the event's content).
  std::size_t name_offset = 0;
  std::size_t value_offset = 0;
};

enum class AttributeErrorKind {
  missing_equals,   // a name not followed by "="
  missing_value,    // "=" with nothing after it
  unquoted_value,   // "=" followed by something other than a quotation mark
  unclosed_value,   // the closing quotation mark is missing
  duplicate,        // the same raw name twice in one tag
  missing_name,     // "=" with no name before it
};

struct AttributeError {
  AttributeErrorKind kind = AttributeErrorKind::missing_equals;
  std::size_t position = 0;  // counted from the byte after the tag's "<"

  std::string description() const;
};

// Walks the attributes of a tag (an event's content), in document order. Repeated names are
// found through a hash table once a tag has many attributes, so a tag costs linear time.
class Attributes {
 public:
  explicit Attributes(std::string_view tag);
  // A walk that does not look for repeated names: a second walk over a tag a first one checked.
  Attributes(std::string_view tag, bool check_repeats);
  ~Attributes();
  Attributes(Attributes&&) noexcept;
  Attributes& operator=(Attributes&&) noexcept;

  // The next attribute, an error (then the walk is over), or none at the end.
  std::optional<std::expected<Attribute, AttributeError>> next();

 private:
  bool seen_before(std::string_view name);

  class Seen;
  // Tags up to this many attributes are checked for repeats name by name, without allocating.
  static constexpr std::size_t linear_duplicate_check = 16;
  std::string_view tag_;
  std::size_t position_ = 0;
  bool done_ = false;
  bool check_repeats_ = true;
  // Only the first `named_` are written: a tag is walked for each element, and most have few.
  struct Name {
    const char* data;
    std::size_t size;
    std::string_view view() const noexcept { return {data, size}; }
  };
  std::array<Name, linear_duplicate_check> names_;
  std::size_t named_ = 0;
  std::unique_ptr<Seen> seen_;
};

// Looks up the replacement text of a general entity that is not predefined. Borrows the
// callable, which must outlive the lookup (pass it straight into the call that uses it).
class EntityLookup {
 public:
  EntityLookup() = default;
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, EntityLookup>)
  EntityLookup(const F& find)  // NOLINT(google-explicit-constructor): a lambda converts
      : context_(&find), call_([](const void* context, std::string_view name) -> std::optional<std::string_view> {
          return (*static_cast<const F*>(context))(name);
        }) {}

  std::optional<std::string_view> operator()(std::string_view name) const {
    return call_ ? call_(context_, name) : std::nullopt;
  }

 private:
  const void* context_ = nullptr;
  std::optional<std::string_view> (*call_)(const void*, std::string_view) = nullptr;
};

enum class ValueErrorKind {
  unknown_entity,               // range: the name
  unclosed_reference,           // range: from the "&" to where the name stops
  invalid_character_reference,  // range: the whole reference
  too_many_nested_entities,     // a replacement text that cannot stand in an attribute value
  not_utf8,                     // range: the first byte that is not UTF-8
};

struct ValueError {
  ValueErrorKind kind = ValueErrorKind::unknown_entity;
  // Offsets inside the raw value.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view name;  // unknown_entity: the entity's name

  std::string description() const;
};

// An attribute value as XML prescribes for values of type CDATA: a CR LF pair, a lone CR, a LF
// and a tab each become one space; predefined entities and character references are resolved
// here, every other name through `lookup`.
std::expected<std::string, ValueError> normalize_attribute_value(std::string_view raw, EntityLookup lookup = {});

// Character data with its references resolved as in attribute values, line breaks untouched.
std::expected<std::string, ValueError> unescape(std::string_view raw, EntityLookup lookup = {});

// The replacement of a predefined entity ("lt", "gt", "amp", "apos", "quot").
std::optional<char> predefined_entity(std::string_view name) noexcept;

// The character of a character reference name ("#65", "#x41", "#+65"): a Unicode scalar value
// written in decimal or in hexadecimal after a lowercase "x"; none when it names no character.
std::optional<char32_t> character_reference(std::string_view name) noexcept;

struct DecodeError {
  std::size_t offset = 0;  // of the first byte that is not UTF-8, inside the decoded slice

  std::string description() const;  // "cannot decode input using UTF-8: ..."
};

// Text and names as UTF-8: the same view back, or where it stops being UTF-8.
std::expected<std::string_view, DecodeError> decode(std::string_view bytes) noexcept;

}  // namespace quorvel::comparison::xml::pull
