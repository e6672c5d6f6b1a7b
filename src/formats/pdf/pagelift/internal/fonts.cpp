/*
 * Turns PDF font dictionaries into font objects that split shown strings into codes, give each
 * code's width and decode it to text. The simple font's constructor works in a fixed order: text
 * from the embedded program and the ToUnicode map, then the encoding table, then the widths, and
 * last a cache of decoded codes. Each stage reads what the earlier ones left, as standard widths
 * are matched through the encoding and the cache needs everything. Decoding prefers the unicode
 * map and falls back to the encoding table. Input that breaks a rule ends in a fault, and a fault
 * during construction leaves no font, except while the cache is filled.
 */
#include "formats/pdf/pagelift/internal/fonts.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/glyph_names.hpp"
#include "formats/pdf/pagelift/internal/font_programs.hpp"
#include "formats/pdf/pagelift/internal/tables.hpp"

namespace quorvel::pagelift {

using objects::Object;

void Widths::set(std::uint32_t code, double width) {
  if (code < 256) {
    low_[code] = width;
    // The bit tells a width that was set to 0 from one that was never set.
    present_.set(code);
  } else {
    high_[code] = width;
  }
}

std::optional<double> Widths::get(std::uint32_t code) const {
  if (code < 256) {
    return present_.test(code) ? std::optional<double>(low_[code]) : std::nullopt;
  }
  auto it = high_.find(code);
  return it == high_.end() ? std::nullopt : std::optional<double>(it->second);
}

namespace {

std::string unit_text(std::uint16_t unit) {
  // One unit cannot hold a surrogate pair, so a surrogate here has no UTF-8 form.
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    fault("text conversion: lone surrogate");
  }
  std::string out;
  append_utf16(out, &unit, 1);
  return out;
}

// FirstChar, LastChar and Widths into the width table; the last code must be LastChar. Codes
// are taken modulo 2^32, and the sum is made wide enough that no FirstChar overflows it.
void fill_widths(Widths& widths, std::int64_t first, std::int64_t last, const std::vector<double>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A FirstChar of -1 puts the first width at code 4294967295 and the second at code 0.
    widths.set(static_cast<std::uint32_t>(static_cast<std::uint64_t>(first) + i), list[i]);
  }
  __extension__ using Wide = __int128;
  // FirstChar 32 with 224 widths ends at 255. An empty list ends one before FirstChar, so only
  // that LastChar passes.
  const Wide end = static_cast<Wide>(first) + static_cast<Wide>(list.size()) - 1;
  if (end != last) {
    fault(fmt::format("assertion `left == right` failed (left: {}, right: {})",
                      end > INT64_MAX ? std::string("beyond 64 bits") : std::to_string(static_cast<std::int64_t>(end)),
                      last));
  }
}

// The next code of a Differences walk; it stops growing where 64 bits end.
void advance(std::int64_t& code) {
  // Signed overflow is undefined, so the limit is tested before the increment.
  if (code < INT64_MAX) ++code;
}

void set_unit(CodeUnitTable& table, std::int64_t code, std::uint16_t unit) {
  // The check is made when a unit is stored, not when a code is read: a Differences code of 300
  // faults only if a known glyph name lands on it.
  if (code < 0 || code > 255) {
    fault(index_out_of_range);
  }
  table[static_cast<std::size_t>(code)] = unit;
}

const tables::StandardFont* standard_font(std::string_view name) {
  // The binary search relies on standard_fonts being sorted by name in byte order.
  auto it = std::lower_bound(tables::standard_fonts.begin(), tables::standard_fonts.end(), name,
                             [](const tables::StandardFont& f, std::string_view n) { return f.name < n; });
  if (it != tables::standard_fonts.end() && it->name == name) {
    return &*it;
  }
  return nullptr;
}

}  // namespace

SharedFont make_font(Object dictionary) {
  std::string subtype = objects::get_name_string(dictionary, "Subtype");
  if (subtype == "Type0") {
    return std::make_shared<PdfCIDFont>(dictionary);
  }
  if (subtype == "Type3") {
    return std::make_shared<PdfType3Font>(dictionary);
  }
  // Every subtype other than the two above is read as a simple font, Type1 and TrueType among
  // them.
  return std::make_shared<PdfSimpleFont>(dictionary);
}

PdfSimpleFont::PdfSimpleFont(Object dictionary) : dictionary_(dictionary) {
  std::string base_font = objects::get_name_string(dictionary, "BaseFont");
  std::string subtype = objects::get_name_string(dictionary, "Subtype");
  bool has_encoding = objects::has(dictionary, "Encoding");
  Object encoding = objects::maybe_deref(objects::entry(dictionary, "Encoding"));

  Object descriptor = objects::maybe_deref(objects::entry(dictionary, "FontDescriptor"));
  bool has_descriptor = descriptor.isDictionary() && !descriptor.isStream();
  std::optional<std::map<std::uint32_t, std::string>> program_encoding;
  std::optional<UnicodeMap> program_text;
  if (has_descriptor) {
    Object file = objects::maybe_deref(objects::entry(descriptor, "FontFile"));
    if (subtype == "Type1" && file.isStream()) {
      auto read = font_programs::type1_encoding(objects::get_contents(file));
      if (!read) {
        fault("encoding " + read.error());
      }
      // This is used further down only when the dictionary has no Encoding, but a program that
      // cannot be read fails the font in either case.
      program_encoding = std::move(*read);
    }
    Object file3 = objects::maybe_deref(objects::entry(descriptor, "FontFile3"));
    if (file3.isStream() && objects::get_name_string(file3.getDict(), "Subtype") == "Type1C") {
      auto cff = font_programs::read_cff(objects::get_contents(file3));
      if (!cff) {
        fault(absent_value);
      }
      // The map is created even if it ends up empty, and its mere presence makes decode_char try
      // ligature guesses for codes without text.
      program_text.emplace();
      for (auto [code, sid] : cff->code_to_sid) {
        std::string name;
        if (sid < tables::cff_standard_strings.size()) {
          name = std::string(tables::cff_standard_strings[sid]);
        } else {
          // SIDs past the standard strings index the font's own: with CFF's 391 standard strings,
          // SID 392 is item 1.
          std::size_t index = sid - tables::cff_standard_strings.size();
          if (index >= cff->strings.size() || !encodings::is_valid_utf8(cff->strings[index])) {
            fault(absent_value);
          }
          name = cff->strings[index];
        }
        if (name == ".notdef") continue;
        auto unit = glyphnames::name_to_unicode(name);
        if (!unit) unit = zapfglyphnames::zapfdigbats_names_to_unicode(name);
        // A name in neither list leaves its code out of the map, so decode_char moves on to a
        // guess or the encoding.
        if (unit) (*program_text)[code] = unit_text(*unit);
      }
    }
  }

  std::optional<UnicodeMap> to_unicode = get_unicode_map(dictionary);
  if (program_text) {
    unicode_map_ = std::move(program_text);
    if (to_unicode) {
      // Where both sources know a code, the ToUnicode text replaces the one from the program.
      for (auto& [code, text] : *to_unicode) (*unicode_map_)[code] = text;
    }
  } else {
    unicode_map_ = std::move(to_unicode);
  }

  if (has_encoding) {
    if (encoding.isName()) {
      encoding_ = encoding_to_unicode_table(objects::name_bytes(encoding));
    } else if (encoding.isDictionary() && !encoding.isStream()) {
      auto base = objects::maybe_get_name(encoding, "BaseEncoding");
      // The PDFDoc table stands in when no BaseEncoding is given, so encoding_ is filled before
      // the Differences are written over it.
      encoding_ = base ? encoding_to_unicode_table(*base) : pdf_doc_encoding_table();
      auto differences = objects::maybe_get_array(encoding, "Differences");
      if (differences && !differences->empty()) {
        std::int64_t code = 0;
        // A number sets the code and each name takes the next one: [65 /B /C] maps 65 to B and 66
        // to C. Indirect items are resolved first.
        for (Object item : *differences) {
          item = objects::maybe_deref(item);
          if (item.isInteger()) {
            code = item.getIntValue();
          } else if (item.isName()) {
            std::string name = pdf_to_utf8(objects::name_bytes(item));
            if (auto unit = glyphnames::name_to_unicode(name)) {
              set_unit(*encoding_, code, *unit);
              if (unicode_map_) {
                std::string text = unit_text(*unit);
                // try_emplace only fills gaps, so text from ToUnicode or the font program outranks
                // a Differences name.
                unicode_map_->try_emplace(static_cast<std::uint32_t>(code), std::move(text));
              }
            } else if (unicode_map_ && base_font.find("FontAwesome") != std::string::npos) {
              // Icon names without a known character get empty text, which keeps decode_char from
              // guessing a ligature or using the encoding. A code that already has text is a
              // fault.
              if (!unicode_map_->try_emplace(static_cast<std::uint32_t>(code), std::string()).second) {
                fault("unexpected entry in unicode map");
              }
            }
            // A name that is not recognised still uses up its code; otherwise all names after it
            // would shift.
            advance(code);
          } else {
            fault("wrong type " + objects::render(item));
          }
        }
      }
    } else {
      fault("unexpected encoding");
    }
  } else if (program_encoding) {
    // The program's names are laid over the PDFDoc table, so codes it does not name keep their
    // PDFDoc character.
    encoding_ = pdf_doc_encoding_table();
    for (auto& [code, name] : *program_encoding) {
      if (auto unit = glyphnames::name_to_unicode(name)) {
        set_unit(*encoding_, code, *unit);
      }
    }
  } else if (subtype == "TrueType") {
    // Any other font without an encoding leaves encoding_ empty; the standard metrics below may
    // still fill it.
    encoding_ = encoding_to_unicode_table("WinAnsiEncoding");
  }

  auto first = objects::maybe_get_integer(dictionary, "FirstChar");
  auto last = objects::maybe_get_integer(dictionary, "LastChar");
  auto list = objects::has(dictionary, "Widths") ? objects::numbers_of(objects::entry(dictionary, "Widths"))
                                                   : std::nullopt;
  // The dictionary's widths count only when all three entries are there; otherwise the metrics of
  // a standard font with this exact name are tried.
  if (first && last && list) {
    fill_widths(widths_, *first, *last, *list);
  } else if (const tables::StandardFont* standard = standard_font(base_font)) {
    bool zapf = base_font == "ZapfDingbats";
    auto lookup = [&](const tables::Metric& metric) -> std::uint16_t {
      auto unit = zapf ? zapfglyphnames::zapfdigbats_names_to_unicode(metric.name)
                       : glyphnames::name_to_unicode(metric.name);
      if (!unit) {
        fault(zapf ? fmt::format("bad name {} {} {}", metric.code, metric.width, metric.name) : absent_value);
      }
      return *unit;
    };
    // With no encoding, the metrics supply both the table and the widths, each under its own code.
    if (!encoding_) {
      CodeUnitTable table{};
      for (const tables::Metric& metric : standard->metrics) {
        // A negative code marks a glyph without a place in the font's built-in encoding.
        if (metric.code < 0) continue;
        set_unit(table, metric.code, lookup(metric));
        widths_.set(static_cast<std::uint32_t>(metric.code), metric.width);
      }
      encoding_ = table;
    } else {
      for (const tables::Metric& metric : standard->metrics) {
        std::uint16_t unit = lookup(metric);
        for (std::uint32_t code = 0; code < 256; ++code) {
          // With an encoding, the width is found by character instead of by code, so every code
          // that shows this character gets it.
          if ((*encoding_)[code] == unit) widths_.set(code, metric.width);
        }
      }
    }
  }

  if (has_descriptor) {
    Object missing = objects::entry(descriptor, "MissingWidth");
    // An indirect MissingWidth is not followed and leaves the default of 0.
    if (!missing.isIndirect() && objects::is_number(missing)) {
      missing_width_ = objects::number_of(missing);
    }
  }
  // This must stay last: decode_char reads the map, the encoding and, for guesses, the finished
  // widths. The ready bit is set only after success, so a code that faulted is decoded afresh and
  // faults again when it is shown.
  for (std::uint32_t code = 0; code < 256; ++code) {
    // Codes whose decoding faults are decoded when shown, so the fault comes where it belongs.
    try {
      decoded_[code] = decode_char(code);
      decoded_ready_.set(code);
    } catch (const Fault&) {
    }
  }
}

std::string PdfSimpleFont::fmt() const { return objects::render(dictionary_); }

double PdfSimpleFont::get_width(std::uint32_t code) const { return widths_.get(code).value_or(missing_width_); }

std::optional<std::pair<std::uint32_t, std::uint8_t>> PdfSimpleFont::next_char(std::string_view bytes,
                                                                               std::size_t& pos) const {
  if (pos >= bytes.size()) return std::nullopt;
  // The cast through unsigned char keeps bytes from 0x80 up as codes 128 to 255 rather than
  // letting them turn negative.
  return std::pair<std::uint32_t, std::uint8_t>{static_cast<unsigned char>(bytes[pos++]), 1};
}

// Compares the width of an unmapped code with the summed widths of letters the font does map,
// since a ligature is about as wide as its parts. Without a positive width or a unicode map there
// is nothing to compare, and the result is empty.
std::vector<std::string> PdfSimpleFont::ligature_guesses(std::uint32_t code) const {
  static constexpr std::array<std::string_view, 21> candidates = {
      "ti", "tt", "ft", "tf", "fi", "fl", "ff", "ffi", "ffl", "fj", "fb",
      "fh", "fk", "th", "tti", "ttf", "ftt", "fft", "st", "ct", "Th"};
  auto width = widths_.get(code);
  // Written as a negation so that NaN is refused too; a zero would break the division below.
  if (!width || !unicode_map_ || !(*width > 0)) return {};
  if (!character_widths_) {
    character_widths_.emplace();
    for (const auto& [k, text] : *unicode_map_) {
      std::size_t pos = 0;
      if (text.empty()) continue;
      encodings::next_code_point(text, pos);
      // Only texts of exactly one code point count as a letter's width.
      if (pos != text.size()) continue;
      // The map runs in code order and the first entry stays, so the lowest code with a width
      // decides for a letter mapped twice.
      if (auto w = widths_.get(k)) character_widths_->try_emplace(text, *w);
    }
  }
  if (character_widths_->empty()) return {};
  std::vector<std::pair<double, std::string_view>> retained;
  for (std::string_view candidate : candidates) {
    double sum = 0;
    bool known = true;
    // The candidates are plain ASCII, so each byte is one letter.
    for (char letter : candidate) {
      auto it = character_widths_->find(std::string(1, letter));
      if (it == character_widths_->end()) {
        known = false;
        break;
      }
      sum += it->second;
    }
    if (!known) continue;
    double score = std::abs(sum - *width) / *width;
    // The sum may miss by a tenth of the glyph's width. With t at 278 and i at 222, "ti" sums to
    // 500; against a glyph of 520 the score is about 0.038 and it stays, while against 400 it is
    // 0.25 and it goes.
    if (score <= 0.1) retained.emplace_back(score, candidate);
  }
  // Stability keeps ties in candidate order: "ft" and "tf" have the same sum, and "ft" comes
  // first.
  std::stable_sort(retained.begin(), retained.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [score, text] : retained) out.emplace_back(text);
  return out;
}

std::string glyph_guess_marker(std::string_view base_font, std::uint32_t code, const std::vector<std::string>& guesses) {
  std::string out = "\uFDD0";
  for (char c : base_font) {
    // Dropping other characters keeps ":" and "|" out of the name, so the marker's separators stay
    // unambiguous. "ABCDEF+Foo,Bold" with code 31 and guesses ti and tt gives
    // ABCDEF+FooBold:31|ti|tt between the two end characters.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_') {
      out += c;
    }
  }
  out += ':' + std::to_string(code);
  for (const std::string& guess : guesses) out += '|' + guess;
  return out + "\uFDD1";
}

std::string PdfSimpleFont::decode_char(std::uint32_t code) const {
  // While the constructor fills the cache the bit is still unset, so the full path below runs.
  if (code < 256 && decoded_ready_.test(code)) {
    return decoded_[code];
  }
  std::string byte(1, static_cast<char>(code & 0xFF));
  if (unicode_map_) {
    auto it = unicode_map_->find(code);
    if (it != unicode_map_->end()) return it->second;
    if (auto guesses = ligature_guesses(code); !guesses.empty()) {
      return glyph_guess_marker(objects::get_name_string(dictionary_, "BaseFont"), code, guesses);
    }
    // With a unicode map but no encoding, a code that has neither text nor a guess is a fault.
    // Without a map, the PDFDoc table serves as the last resort.
    if (!encoding_) fault("missing unicode map and encoding");
    return to_utf8(*encoding_, byte);
  }
  return to_utf8(encoding_ ? *encoding_ : pdf_doc_encoding_table(), byte);
}

PdfType3Font::PdfType3Font(Object dictionary) : dictionary_(dictionary) {
  unicode_map_ = get_unicode_map(dictionary);
  // Unlike in a simple font, the Encoding is required here, and nothing is taken from a font
  // program or standard metrics.
  if (!objects::has(dictionary, "Encoding")) {
    fault(absent_value);
  }
  Object encoding = objects::maybe_deref(objects::entry(dictionary, "Encoding"));
  if (encoding.isName()) {
    encoding_ = encoding_to_unicode_table(objects::name_bytes(encoding));
  } else if (encoding.isDictionary() && !encoding.isStream()) {
    auto base = objects::maybe_get_name(encoding, "BaseEncoding");
    encoding_ = base ? encoding_to_unicode_table(*base) : pdf_doc_encoding_table();
    auto differences = objects::maybe_get_array(encoding, "Differences");
    if (differences && !differences->empty()) {
      std::int64_t code = 0;
      for (Object item : *differences) {
        // Indirect items are refused here, whereas the simple font resolves them.
        if (!item.isIndirect() && item.isInteger()) {
          code = item.getIntValue();
        } else if (!item.isIndirect() && item.isName()) {
          if (auto unit = glyphnames::name_to_unicode(pdf_to_utf8(objects::name_bytes(item)))) {
            // The name goes only into the encoding table; the unicode map is left alone and still
            // wins in decode_char.
            set_unit(encoding_, code, *unit);
          }
          advance(code);
        } else {
          fault(wrong_type);
        }
      }
    }
  } else {
    fault("unexpected encoding");
  }
  std::int64_t first = objects::get_integer(dictionary, "FirstChar");
  std::int64_t last = objects::get_integer(dictionary, "LastChar");
  fill_widths(widths_, first, last, objects::get_numbers(dictionary, "Widths"));
}

std::string PdfType3Font::fmt() const { return objects::render(dictionary_); }

double PdfType3Font::get_width(std::uint32_t code) const {
  auto width = widths_.get(code);
  if (!width) {
    // There is no default width for this kind of font: a code outside the Widths list faults when
    // its width is asked for.
    fault(fmt::format("missing width for {} {}", code, fmt()));
  }
  return *width;
}

std::optional<std::pair<std::uint32_t, std::uint8_t>> PdfType3Font::next_char(std::string_view bytes,
                                                                              std::size_t& pos) const {
  if (pos >= bytes.size()) return std::nullopt;
  return std::pair<std::uint32_t, std::uint8_t>{static_cast<unsigned char>(bytes[pos++]), 1};
}

std::string PdfType3Font::decode_char(std::uint32_t code) const {
  if (unicode_map_) {
    auto it = unicode_map_->find(code);
    if (it != unicode_map_->end()) return it->second;
  }
  std::string byte(1, static_cast<char>(code & 0xFF));
  // No guesses are made here. The table is already filled, because the constructor faults when it
  // finds no usable Encoding.
  return to_utf8(encoding_, byte);
}

}  // namespace quorvel::pagelift
