// The XML pull tokenizer on any bytes: events come in order, their ranges and views lie inside
// the input, events tile the input up to the end, errors point inside it (or at its end), and
// attributes and values of every tag walk without fault. Read as a stream through a small window,
// in pieces of a few bytes, the same bytes give the same events and errors.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "driver/fuzz_check.hpp"

namespace pull = quorvel::comparison::xml::pull;

namespace {

bool inside(std::string_view input, std::string_view part) {
  return part.empty() || (part.data() >= input.data() && part.data() + part.size() <= input.data() + input.size());
}

// Every event and error of a reader, as text.
std::vector<std::string> trace(pull::Reader& reader) {
  std::vector<std::string> out;
  for (;;) {
    const auto event = reader.next();
    if (!event) {
      const auto& e = event.error();
      out.push_back("error " + e.description() + " " + std::to_string(e.position) + " " + std::string(e.expected) + "/" +
                    std::string(e.found) + " " + std::to_string(reader.error_position()));
      return out;
    }
    out.push_back(std::to_string(static_cast<int>(event->kind)) + " " + std::to_string(event->begin) + "-" +
                  std::to_string(event->end) + " " + std::string(event->content) + "|" + std::string(event->name) + " " +
                  std::to_string(reader.position()) + " " + std::to_string(reader.open_elements().size()));
    if (event->kind == pull::EventKind::end_of_input) return out;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  {
    pull::Reader slice(input);
    const auto expected = trace(slice);
    // The window and the piece sizes come from the input's first byte.
    const std::size_t window = 16 + (size > 0 ? data[0] % 48 : 0);
    std::size_t at = 0;
    std::size_t step = 0;
    pull::Reader stream(
        [&](std::span<char> buffer) {
          const std::size_t n = std::min({buffer.size(), input.size() - at, step++ % 7 + 1});
          std::copy_n(input.data() + at, n, buffer.data());
          at += n;
          return n;
        },
        window);
    FUZZ_CHECK(trace(stream) == expected);
  }
  pull::Reader reader(input);
  std::size_t expected_begin = 0;
  for (;;) {
    const auto event = reader.next();
    if (!event) {
      FUZZ_CHECK(event.error().position <= input.size());
      FUZZ_CHECK(reader.error_position() == event.error().position);
      FUZZ_CHECK(inside(input, event.error().expected) && inside(input, event.error().found));
      FUZZ_CHECK(!event.error().description().empty());
      FUZZ_CHECK(!reader.next());
      break;
    }
    FUZZ_CHECK(event->begin == expected_begin);
    FUZZ_CHECK(event->begin <= event->end && event->end <= input.size());
    FUZZ_CHECK(reader.position() == event->end);
    FUZZ_CHECK(inside(input, event->content) && inside(input, event->name));
    if (event->kind == pull::EventKind::end_of_input) {
      FUZZ_CHECK(event->begin == input.size() && reader.open_elements().empty());
      break;
    }
    FUZZ_CHECK(event->end > event->begin);
    expected_begin = event->end;
    if (event->kind == pull::EventKind::start || event->kind == pull::EventKind::empty) {
      FUZZ_CHECK(!event->name.empty() && event->content.starts_with(event->name));
      pull::Attributes attributes(event->content);
      while (auto next = attributes.next()) {
        if (!*next) {
          FUZZ_CHECK(next->error().position <= event->content.size());
          break;
        }
        const auto& attribute = **next;
        FUZZ_CHECK(event->content.substr(attribute.name_offset, attribute.name.size()) == attribute.name);
        FUZZ_CHECK(event->content.substr(attribute.value_offset, attribute.value.size()) == attribute.value);
        const auto value = pull::normalize_attribute_value(
            attribute.value, [](std::string_view name) -> std::optional<std::string_view> {
              if (name == "e") return "replacement";
              return std::nullopt;
            });
        if (!value) {
          FUZZ_CHECK(value.error().begin <= value.error().end && value.error().end <= attribute.value.size());
        }
      }
    }
    if (event->kind == pull::EventKind::text) {
      FUZZ_CHECK(event->content.find_first_of("<&") == std::string_view::npos);
      const auto text = pull::unescape(event->content);
      FUZZ_CHECK(text.has_value() == pull::decode(event->content).has_value());
    }
  }
  return 0;
}
