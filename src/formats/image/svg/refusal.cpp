#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/image/svg/internal/embedded.hpp"
#include "formats/image/svg/render.hpp"
#include "formats/xml/pull/reader.hpp"

namespace quorvel::comparison::image_decode::svg {

namespace {

constexpr std::size_t MOST_DEPTH = 256;
constexpr std::size_t MOST_EFFECTS = 16;
constexpr std::uint64_t MOST_EXPANSION = 33'554'432;
constexpr std::uint64_t MOST_TEXT = 100'000;
constexpr std::uint64_t MOST_OCTAVES = 64;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

bool asks_for_effect(std::string_view rest) {
  for (std::size_t at = rest.find("opacity"); at != std::string_view::npos; at = rest.find("opacity", at + 1)) {
    if (at > 0 && (rest[at - 1] == ' ' || rest[at - 1] == '"' || rest[at - 1] == ';')) return true;
  }
  for (const char* word : {"filter", "mask", "clip-path", "mix-blend-mode"})
    if (rest.find(word) != std::string_view::npos) return true;
  return false;
}

struct ElementFacts {
  std::optional<std::string> refusal;
  std::uint64_t text_bytes = 0;
  bool has_text = false;
};

ElementFacts element_pass(std::string_view bytes) {
  ElementFacts facts;
  std::vector<bool> text_stack;
  std::vector<bool> effect_stack;
  std::size_t open_text = 0;
  std::size_t effects = 0;
  xml::pull::Reader reader(bytes);
  for (;;) {
    const auto event = reader.next();
    if (!event || event->kind == xml::pull::EventKind::end_of_input) break;
    switch (event->kind) {
      case xml::pull::EventKind::start: {
        std::string_view local = event->name;
        if (const auto colon = local.find(':'); colon != std::string_view::npos) local = local.substr(colon + 1);
        const bool text = local == "text" || local == "tspan" || local == "textPath";
        if (text_stack.size() >= MOST_DEPTH) {
          facts.refusal = fmt::format("the SVG drawing nests its elements more than {} levels deep", MOST_DEPTH);
          return facts;
        }
        text_stack.push_back(text);
        if (text) {
          facts.has_text = true;
          ++open_text;
        }
        const std::string_view rest = event->content.substr(std::min(event->name.size(), event->content.size()));
        const bool effect = asks_for_effect(rest);
        effect_stack.push_back(effect);
        if (effect && ++effects > MOST_EFFECTS) {
          facts.refusal = fmt::format("the SVG drawing nests more than {} effects inside one another", MOST_EFFECTS);
          return facts;
        }
        break;
      }
      case xml::pull::EventKind::end:
        if (!text_stack.empty()) {
          if (text_stack.back()) --open_text;
          if (effect_stack.back()) --effects;
          text_stack.pop_back();
          effect_stack.pop_back();
        }
        break;
      case xml::pull::EventKind::text:
        if (open_text > 0) facts.text_bytes = saturating_add(facts.text_bytes, event->content.size());
        break;
      default: break;
    }
  }
  return facts;
}

// Every "&name;" of the text counted in one pass, so that pricing the declarations costs one
// look-up each rather than one scan of the whole text each.
std::unordered_map<std::string_view, std::uint64_t> reference_counts(std::string_view bytes) {
  std::unordered_map<std::string_view, std::uint64_t> counts;
  std::size_t at = bytes.find('&');
  while (at != std::string_view::npos) {
    const std::size_t end = bytes.find_first_of("&;", at + 1);
    if (end == std::string_view::npos) break;
    if (bytes[end] == ';') {
      ++counts[bytes.substr(at + 1, end - at - 1)];
      at = bytes.find('&', end + 1);
    } else {
      at = end;
    }
  }
  return counts;
}

std::optional<std::string> entity_refusal(std::string_view bytes, std::uint64_t& expansion) {
  const std::string message = fmt::format(
      "the SVG drawing's entities expand to more than the {} MB that are rendered for comparison", 32);
  std::optional<std::unordered_map<std::string_view, std::uint64_t>> counts;
  for (std::size_t at = bytes.find("<!ENTITY"); at != std::string_view::npos; at = bytes.find("<!ENTITY", at + 1)) {
    std::size_t i = at + 8;
    while (i < bytes.size() && is_white(bytes[i])) ++i;
    const std::size_t name_start = i;
    while (i < bytes.size() && !is_white(bytes[i])) ++i;
    const std::string_view name = bytes.substr(name_start, i - name_start);
    while (i < bytes.size() && is_white(bytes[i])) ++i;
    if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\'')) continue;
    const char quote = bytes[i];
    const std::size_t value_start = i + 1;
    std::size_t value_end = bytes.find(quote, value_start);
    if (value_end == std::string_view::npos) value_end = bytes.size();
    const std::string_view value = bytes.substr(value_start, value_end - value_start);
    for (std::size_t amp = value.find('&'); amp != std::string_view::npos; amp = value.find('&', amp + 1)) {
      if (amp + 1 >= value.size() || value[amp + 1] != '#') return message;
    }
    if (!counts) counts = reference_counts(bytes);
    // A name holding "&" or ";" is no XML name; the parser refuses such a drawing anyway.
    const auto found = counts->find(name);
    const std::uint64_t count = found == counts->end() ? 0 : found->second;
    expansion = saturating_add(expansion, saturating_mul(count, value.size()));
    if (expansion > MOST_EXPANSION) return message;
  }
  return std::nullopt;
}

std::optional<std::string> turbulence_refusal(std::string_view bytes) {
  std::size_t digits_at = 0;
  bool digits_found = false;
  std::uint64_t number = 0;
  for (std::size_t at = bytes.find("numOctaves"); at != std::string_view::npos; at = bytes.find("numOctaves", at + 1)) {
    const std::size_t from = at + 10;
    if (!digits_found || from > digits_at) {
      std::size_t i = from;
      while (i < bytes.size() && (bytes[i] < '0' || bytes[i] > '9')) ++i;
      if (i >= bytes.size()) return std::nullopt;
      digits_at = i;
      digits_found = true;
      number = 0;
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
        number = std::min<std::uint64_t>(number * 10 + static_cast<unsigned>(bytes[i] - '0'), UINT32_MAX);
        ++i;
      }
    }
    if (number > MOST_OCTAVES)
      return fmt::format("the SVG drawing asks for more than {} octaves of turbulence", MOST_OCTAVES);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> own_refusal(std::string_view bytes) {
  ElementFacts facts = element_pass(bytes);
  if (facts.refusal) return facts.refusal;
  std::uint64_t expansion = 0;
  if (bytes.size() >= 8) {
    if (auto refused = entity_refusal(bytes, expansion)) return refused;
  }
  if (facts.has_text && saturating_add(facts.text_bytes, expansion) > MOST_TEXT)
    return fmt::format("the SVG drawing holds more than {} KB of text, more than is drawn for comparison", 100);
  if (bytes.size() >= 10) return turbulence_refusal(bytes);
  return std::nullopt;
}

std::optional<std::string> refusal(std::string_view bytes) {
  if (auto refused = own_refusal(bytes)) return refused;
  std::uint64_t inflated = 0;
  return embedded_refusal(bytes, 0, inflated);
}

}  // namespace quorvel::comparison::image_decode::svg
