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

#include "formats/pdf/pagelift/internal/objects.hpp"
#include "formats/pdf/pagelift/strings.hpp"
#include "formats/pdf/runeweave/cmap.hpp"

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

// The ToUnicode map of a font; none for a missing, named or unreadable CMap.
std::optional<UnicodeMap> get_unicode_map(objects::Object font);
// The map a ToUnicode CMap's bytes give; none when they break a rule or a limit.
std::optional<UnicodeMap> read_unicode_map(std::string_view cmap);

SharedFont make_font(objects::Object dictionary);

class PdfSimpleFont final : public PdfFont {
 public:
  explicit PdfSimpleFont(objects::Object dictionary);
  std::string fmt() const override;
  double get_width(std::uint32_t code) const override;
  std::optional<std::pair<std::uint32_t, std::uint8_t>> next_char(std::string_view bytes,
                                                                  std::size_t& pos) const override;
  std::string decode_char(std::uint32_t code) const override;

  // The letter sequences whose summed widths fit a code the unicode map lacks, best first.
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
  // The width of each one-character text of the unicode map, made once on first need: a map of
  // a million entries must not be walked again for every unmapped glyph.
  mutable std::optional<std::unordered_map<std::string, double>> character_widths_;
};

// The marker that stands in page text for an unmapped glyph: U+FDD0, the font's BaseFont letters,
// ":", the code, "|" and the guesses joined by "|", U+FDD1.
std::string glyph_guess_marker(std::string_view base_font, std::uint32_t code, const std::vector<std::string>& guesses);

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

// Widths by CID as disjoint intervals: a "W" range of four billion CIDs is one entry, and a
// later entry overwrites the part of an earlier one it covers.
class CidWidths {
 public:
  void assign(std::uint32_t first, std::uint32_t last, double width);
  std::optional<double> get(std::uint32_t cid) const;

 private:
  struct Span {
    std::uint32_t last;
    double width;
  };
  std::map<std::uint32_t, Span> spans_;
};

// A composite font: codes split by the encoding CMap's code-space ranges and mapped to CIDs; text
// only from the ToUnicode map, looked up by CID.
class PdfCIDFont final : public PdfFont {
 public:
  explicit PdfCIDFont(objects::Object dictionary);
  std::string fmt() const override;
  double get_width(std::uint32_t cid) const override;
  std::optional<std::pair<std::uint32_t, std::uint8_t>> next_char(std::string_view bytes,
                                                                  std::size_t& pos) const override;
  std::string decode_char(std::uint32_t cid) const override;

 private:
  objects::Object dictionary_;
  double default_width_ = 1000;
  runeweave::ByteMapping encoding_;
  CidWidths widths_;
  std::optional<UnicodeMap> to_unicode_;
};

}  // namespace quorvel::pagelift
