/*
 * Turns the XML form of a property list into calls on a builder, so that one recursive reader
 * serves both the data tree and the typed values. The source is read whole and checked as UTF-8
 * first; then `read` finds the one top value, and `element` sends containers to `array` and
 * `dictionary`, which come back to it for their children one level deeper. A failure goes straight
 * up as a `ReaderError` and leaves the builder half filled, so the builder's result is of use only
 * after success. What was noticed about keys goes back through `XmlKeys`.
 */
#include <cmath>
#include <cstdlib>
#include <string>

#include "formats/property_list/internal/forms.hpp"
#include "formats/property_list/internal/list_builder.hpp"
#include "formats/property_list/internal/typed_builder.hpp"
#include "formats/property_list/internal/xml_text.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::property_list::internal {

namespace {

namespace pull = comparison::xml::pull;
using pull::EventKind;

bool all_space(std::string_view text) {
  for (const char c : text)
    if (!pull::is_xml_space(c)) return false;
  return true;
}

// The result is a view into the caller's text and lives no longer than it. Text of white space
// alone comes back empty, which the number and date parsers refuse.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && pull::is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && pull::is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

// One reader for both builders: the data tree's and the typed values'.
template <typename Out>
class XmlReader {
 public:
  XmlReader(std::string_view text, Out& out, XmlKeys& keys) : reader_(text), out_(out), keys_(keys) {}

  // Accepts one value, bare or inside the root element: `<plist><true/></plist>` and `<true/>`
  // both give a single boolean.
  std::expected<void, ReaderError> read() {
    auto first = next_element();
    if (!first) return std::unexpected(first.error());
    if (first->kind == EventKind::end_of_input) return fail("UnexpectedEndOfEventStream", first->begin);
    if (first->kind == EventKind::end) return fail("UnpairedXmlClosingTag", first->begin);
    std::expected<void, ReaderError> value;
    if (first->name == ROOT_ELEMENT) {
      if (first->kind == EventKind::empty) return fail("UnexpectedEventType", first->end);
      auto inner = next_element();
      if (!inner) return std::unexpected(inner.error());
      // An end tag, as in `<plist></plist>`, lands here too: the root must hold a value.
      if (inner->kind != EventKind::start && inner->kind != EventKind::empty)
        return fail("UnexpectedEventType", inner->begin);
      value = element(*inner, 0);
      if (!value) return value;
      // Only the root's own end tag may follow its value; a second value inside the root is
      // refused.
      auto closing = next_element();
      if (!closing) return std::unexpected(closing.error());
      if (closing->kind != EventKind::end) return fail("UnexpectedXmlOpeningTag", closing->begin);
    } else {
      value = element(*first, 0);
      if (!value) return value;
    }
    // Both ways in meet here, so `<true/><false/>` fails at the second element, while trailing
    // comments and white space pass.
    auto rest = next_element();
    if (!rest) return std::unexpected(rest.error());
    if (rest->kind != EventKind::end_of_input) return fail("ExpectedEndOfEventStream", rest->begin);
    return value;
  }

 private:
  std::unexpected<ReaderError> fail(std::string_view category, std::size_t at) {
    return std::unexpected(ReaderError::at(std::string(category), at));
  }

  // Maps the tokenizer's failures to categories that `described_error` has sentences for; a kind
  // not named here counts as bad syntax.
  std::unexpected<ReaderError> tokenizer_error(const pull::Error& error) {
    switch (error.kind) {
      case pull::ErrorKind::unclosed_element: return fail("UnclosedXmlElement", error.position);
      case pull::ErrorKind::unmatched_end_tag:
      case pull::ErrorKind::mismatched_end_tag: return fail("UnpairedXmlClosingTag", error.position);
      default: return fail("InvalidXmlSyntax", error.position);
    }
  }

  // The next start, empty or end tag, or the end of input; markup that holds no value is passed
  // over, and text other than white space fails.
  std::expected<pull::Event, ReaderError> next_element() {
    while (true) {
      auto event = reader_.next();
      if (!event) return tokenizer_error(event.error());
      switch (event->kind) {
        case EventKind::start:
        case EventKind::empty:
        case EventKind::end:
        case EventKind::end_of_input: return *event;
        case EventKind::text:
          // The `break` below leaves the switch alone, so white space makes the loop ask for the
          // next event.
          if (!all_space(event->content)) return fail("UnexpectedXmlCharacters", event->begin);
          break;
        // A reference between elements fails whatever it stands for, even `&#32;`, which is a
        // space.
        case EventKind::cdata:
        case EventKind::reference: return fail("UnexpectedXmlCharacters", event->begin);
        default: break;
      }
    }
  }

  // The text of a scalar element up to its end tag, references resolved, into `out`; `marked_up` is
  // set when a comment or processing instruction stood in it.
  std::expected<void, ReaderError> text_of(const pull::Event& start, std::string& out, bool& marked_up) {
    // Cleared before anything else because callers share one buffer: an empty element such as
    // `<string/>` must give empty text, not the text read last.
    out.clear();
    if (start.kind == EventKind::empty) return {};
    // Text comes in pieces that are joined here: `a&amp;b` is a text, a reference and a text, and
    // gives `a&b`.
    while (true) {
      auto event = reader_.next();
      if (!event) return tokenizer_error(event.error());
      switch (event->kind) {
        case EventKind::text:
        case EventKind::cdata: out.append(event->content); break;
        case EventKind::reference:
          if (!append_reference(out, event->content)) return fail("InvalidXmlSyntax", event->begin);
          break;
        // A comment does not end the text: `a<!-- x -->b` gives `ab`. The flag is set here but not
        // cleared, so one such key marks the whole list.
        case EventKind::comment:
        case EventKind::processing_instruction: marked_up = true; break;
        case EventKind::end: return {};
        case EventKind::end_of_input: return fail("UnexpectedEndOfEventStream", event->begin);
        default: return fail("UnexpectedXmlOpeningTag", event->begin);
      }
    }
  }

  // Reads the value that `start` opens, its end tag included, and hands it to the builder. Callers
  // pass only start or empty tags; they deal with end tags and the end of input themselves.
  std::expected<void, ReaderError> element(const pull::Event& start, std::size_t depth) {
    // The top value has depth 0 and each container adds one, so this check bounds the recursion
    // and the stack it uses.
    if (depth > DEEPEST) return fail(TOO_DEEP, start.begin);
    const std::string_view name = start.name;
    if (name == "dict") return dictionary(start, depth);
    if (name == "array") return array(start, depth);
    if (name == "true" || name == "false") {
      // An empty tag is complete, but `<true></true>` still has an end tag to take; left unread,
      // it would be mistaken for the end of the enclosing container.
      if (start.kind == EventKind::start) {
        auto closing = next_element();
        if (!closing) return std::unexpected(closing.error());
        if (closing->kind != EventKind::end) return fail("UnexpectedXmlOpeningTag", closing->begin);
      }
      out_.boolean(name == "true");
      return {};
    }
    const bool scalar = name == "string" || name == "integer" || name == "real" || name == "date" || name == "data";
    // A known name in the wrong place is told apart from an unknown one, so that the message fits.
    if (!scalar) {
      if (name == "key" || name == ROOT_ELEMENT) return fail("UnexpectedXmlOpeningTag", start.begin);
      return fail("UnknownXmlElement", start.begin);
    }
    // Markup matters to the callers only inside keys, so a scalar's flag is dropped.
    bool marked_up = false;
    if (auto read = text_of(start, text_, marked_up); !read) return read;
    // White space belongs to a string's value, so it is passed on untrimmed, unlike the numbers
    // and dates below.
    if (name == "string") {
      out_.string(text_);
      return {};
    }
    if (name == "integer") {
      std::uint64_t bits = 0;
      bool negative = false;
      if (!parse_integer(trimmed(text_), bits, negative)) return fail("InvalidIntegerString", start.begin);
      out_.integer(bits, negative);
      return {};
    }
    double real = 0;
    if (name == "real") {
      if (!parse_real(trimmed(text_), real)) return fail("InvalidRealString", start.begin);
      out_.real(real);
      return {};
    }
    if (name == "date") {
      if (!parse_date(trimmed(text_), real)) return fail("InvalidDateString", start.begin);
      out_.date(real);
      return {};
    }
    // Only `data` is left by now. The decoder appends, so the bytes of an earlier value have to go
    // first; it skips white space itself, so nothing is trimmed.
    bytes_.clear();
    if (!decode_base64(text_, bytes_)) return fail("InvalidDataString", start.begin);
    out_.data(bytes_);
    return {};
  }

  // Reads a container's children up to its closing tag, handing each child's opening event on.
  template <typename Child>
  std::expected<void, ReaderError> children(const pull::Event& start, Child&& child) {
    if (start.kind == EventKind::empty) return {};
    while (true) {
      auto event = next_element();
      if (!event) return std::unexpected(event.error());
      // This end tag is the container's own, because `child` has taken the end tags of what it
      // read.
      if (event->kind == EventKind::end) return {};
      if (event->kind == EventKind::end_of_input) return fail("UnexpectedEndOfEventStream", event->begin);
      if (auto read = child(*event); !read) return read;
    }
  }

  std::expected<void, ReaderError> array(const pull::Event& start, std::size_t depth) {
    out_.begin_array();
    auto read = children(start, [&](const pull::Event& event) { return element(event, depth + 1); });
    if (!read) return read;
    out_.end();
    return {};
  }

  std::expected<void, ReaderError> dictionary(const pull::Event& start, std::size_t depth) {
    out_.begin_dictionary();
    // Each call takes a key together with its value, so a key without a value fails instead of
    // shifting the pairs after it.
    auto read = children(start, [&](const pull::Event& event) -> std::expected<void, ReaderError> {
      if (event.name != "key") return fail("UnexpectedEventType", event.begin);
      if (auto key = text_of(event, text_, keys_.marked_up); !key) return key;
      // The value's opening tag is fetched before the builder hears of the key, so a key with no
      // value never reaches it.
      auto value_start = next_element();
      if (!value_start) return std::unexpected(value_start.error());
      if (value_start->kind == EventKind::end_of_input) return fail("UnexpectedEndOfEventStream", value_start->begin);
      if (value_start->kind == EventKind::end || value_start->name == "key")
        return fail("UnexpectedEventType", value_start->begin);
      // The key must be handed over before `element` runs, which reads a scalar into the same
      // `text_`. A repeated key is noted, not refused.
      if (out_.key(text_)) keys_.repeated = true;
      return element(*value_start, depth + 1);
    });
    if (!read) return read;
    out_.end();
    return {};
  }

  pull::Reader reader_;
  // The builder and the key notes belong to the caller and must outlive the reader.
  Out& out_;
  XmlKeys& keys_;
  // A scalar's text, or a key's; a data value's bytes.
  std::string text_;
  std::string bytes_;
};

template <typename Out>
std::expected<void, ReaderError> read_xml_into(Budgeted& source, Out& out, XmlKeys& keys) {
  auto text = source.read(source.size());
  if (!text) return std::unexpected(text.error());
  // A read shorter than the source is taken as a spent budget; parsing the part that came would
  // blame the list for ending early.
  if (text->size() < source.size()) return std::unexpected(ReaderError::io(IoKind::Other, std::string(BUDGET_SPENT)));
  // Checked before parsing, so that the failure names the first bad byte: with 3 valid bytes out
  // of 5, the offset is 3.
  if (const std::size_t valid = encodings::valid_utf8_prefix(*text); valid != text->size())
    return std::unexpected(ReaderError::at("InvalidXmlUtf8", valid));
  return XmlReader<Out>(*text, out, keys).read();
}

}  // namespace

std::expected<void, ReaderError> read_xml(Budgeted& source, ListBuilder& out, XmlKeys& keys) {
  return read_xml_into(source, out, keys);
}

std::expected<void, ReaderError> read_xml(Budgeted& source, TypedBuilder& out, XmlKeys& keys) {
  return read_xml_into(source, out, keys);
}

}  // namespace quorvel::comparison::property_list::internal
