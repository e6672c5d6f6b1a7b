#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pagelift/internal/objects.hpp"
#include "pagelift/strings.hpp"

namespace quorvel::pagelift {

// The font interface of the content-stream processor. Fonts are immutable once built.
class PdfFont {
 public:
  virtual ~PdfFont() = default;
  virtual std::string fmt() const = 0;
  virtual double get_width(std::uint32_t code) const = 0;
  // The next code of a shown string and the bytes it took; none at the end.
  virtual std::optional<std::pair<std::uint32_t, std::uint8_t>> next_char(std::string_view bytes,
                                                                          std::size_t& pos) const = 0;
  virtual std::string decode_char(std::uint32_t code) const = 0;
};

using SharedFont = std::shared_ptr<const PdfFont>;
using UnicodeMap = std::map<std::uint32_t, std::string>;

// Widths by code: the single-byte codes in an array, others (FirstChar beyond 255) aside.
class Widths {
 public:
  void set(std::uint32_t code, double width);
  std::optional<double> get(std::uint32_t code) const;
  bool empty() const { return present_.none() && high_.empty(); }

 private:
  std::array<double, 256> low_{};
  std::bitset<256> present_;
  std::unordered_map<std::uint32_t, double> high_;
};

// The ToUnicode map of a font. Until the CMap reader joins, no font has one.
std::optional<UnicodeMap> get_unicode_map(objects::Object font);

SharedFont make_font(objects::Object dictionary);

class PdfSimpleFont final : public PdfFont {
 public:
  explicit PdfSimpleFont(objects::Object dictionary);
  std::string fmt() const override;
  double get_width(std::uint32_t code) const override;
  std::optional<std::pair<std::uint32_t, std::uint8_t>> next_char(std::string_view bytes,
                                                                  std::size_t& pos) const override;
  std::string decode_char(std::uint32_t code) const override;

  // The width-fitting guesses for a code the unicode map lacks; none until glyph guesses join.
  std::vector<std::string> ligature_guesses(std::uint32_t code) const;

  const std::optional<CodeUnitTable>& encoding() const { return encoding_; }
  const std::optional<UnicodeMap>& unicode_map() const { return unicode_map_; }
  double missing_width() const { return missing_width_; }

 private:
  objects::Object dictionary_;
  std::optional<CodeUnitTable> encoding_;
  Widths widths_;
  std::optional<UnicodeMap> unicode_map_;
  double missing_width_ = 0;
  // decode_char's results for the 256 codes, made once: the processor asks for every glyph
  std::array<std::string, 256> decoded_;
  std::bitset<256> decoded_ready_;
};

class PdfType3Font final : public PdfFont {
 public:
  explicit PdfType3Font(objects::Object dictionary);
  std::string fmt() const override;
  double get_width(std::uint32_t code) const override;
  std::optional<std::pair<std::uint32_t, std::uint8_t>> next_char(std::string_view bytes,
                                                                  std::size_t& pos) const override;
  std::string decode_char(std::uint32_t code) const override;

 private:
  objects::Object dictionary_;
  CodeUnitTable encoding_{};
  Widths widths_;
  std::optional<UnicodeMap> unicode_map_;
};

}  // namespace quorvel::pagelift
