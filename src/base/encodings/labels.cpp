/*
 * Translates between the names of encodings and the values the program works with. A name typed by
 * a user is trimmed, stripped of a byte order mark suffix, looked up among the module's own names
 * and then handed to the label table of the Encoding Standard, which can also be asked directly.
 * Both lookups compare lower-case keys with lower-case entries, so a new entry with a capital
 * letter would not be found. In the other direction, a value gives its display name, and that name
 * is accepted again as input. Numeric code pages have a separate mapping.
 */
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {
namespace {

using W = WhatwgEncoding;

// Indexed by the value of the enumerator, so the order here has to follow WhatwgEncoding exactly.
// Too many names would not compile, but too few would leave empty names at the end, and a swapped
// pair would go unnoticed by the compiler.
constexpr std::array<std::string_view, whatwg_encoding_count> names = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",   "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I",   "ISO-8859-10",  "ISO-8859-13",
    "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",         "KOI8-U",       "macintosh",
    "windows-874",  "windows-1250", "windows-1251", "windows-1252",   "windows-1253", "windows-1254",
    "windows-1255", "windows-1256", "windows-1257", "windows-1258",   "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",    "EUC-KR",
    "x-user-defined",
};

// What a label names: a WHATWG encoding of our enumeration, UTF-16 of either order, or "replacement".
enum class Target : std::uint8_t { Encoding, Utf16Le, Utf16Be, Replacement };

// The encoding field counts only when target is Target::Encoding; for the other targets it is
// filler that the lookup does not read.
struct Label {
  std::string_view label;
  Target target;
  WhatwgEncoding encoding;
};

// Builds an entry that leads straight to a WHATWG encoding; the short name keeps the long table
// readable.
constexpr Label e(std::string_view label, WhatwgEncoding encoding) { return {label, Target::Encoding, encoding}; }
// Builds an entry for UTF-16 or "replacement"; W::Utf8 merely fills the field and does not mean
// that the label is read as UTF-8.
constexpr Label t(std::string_view label, Target target) { return {label, target, W::Utf8}; }

// The label table of the Encoding Standard.
constexpr Label labels[] = {
    e("unicode-1-1-utf-8", W::Utf8), e("unicode11utf8", W::Utf8), e("unicode20utf8", W::Utf8),
    e("utf-8", W::Utf8), e("utf8", W::Utf8), e("x-unicode20utf8", W::Utf8),
    e("866", W::Ibm866), e("cp866", W::Ibm866), e("csibm866", W::Ibm866), e("ibm866", W::Ibm866),
    e("csisolatin2", W::Iso8859_2), e("iso-8859-2", W::Iso8859_2), e("iso-ir-101", W::Iso8859_2),
    e("iso8859-2", W::Iso8859_2), e("iso88592", W::Iso8859_2), e("iso_8859-2", W::Iso8859_2),
    e("iso_8859-2:1987", W::Iso8859_2), e("l2", W::Iso8859_2), e("latin2", W::Iso8859_2),
    e("csisolatin3", W::Iso8859_3), e("iso-8859-3", W::Iso8859_3), e("iso-ir-109", W::Iso8859_3),
    e("iso8859-3", W::Iso8859_3), e("iso88593", W::Iso8859_3), e("iso_8859-3", W::Iso8859_3),
    e("iso_8859-3:1988", W::Iso8859_3), e("l3", W::Iso8859_3), e("latin3", W::Iso8859_3),
    e("csisolatin4", W::Iso8859_4), e("iso-8859-4", W::Iso8859_4), e("iso-ir-110", W::Iso8859_4),
    e("iso8859-4", W::Iso8859_4), e("iso88594", W::Iso8859_4), e("iso_8859-4", W::Iso8859_4),
    e("iso_8859-4:1988", W::Iso8859_4), e("l4", W::Iso8859_4), e("latin4", W::Iso8859_4),
    e("csisolatincyrillic", W::Iso8859_5), e("cyrillic", W::Iso8859_5), e("iso-8859-5", W::Iso8859_5),
    e("iso-ir-144", W::Iso8859_5), e("iso8859-5", W::Iso8859_5), e("iso88595", W::Iso8859_5),
    e("iso_8859-5", W::Iso8859_5), e("iso_8859-5:1988", W::Iso8859_5),
    e("arabic", W::Iso8859_6), e("asmo-708", W::Iso8859_6), e("csiso88596e", W::Iso8859_6),
    e("csiso88596i", W::Iso8859_6), e("csisolatinarabic", W::Iso8859_6), e("ecma-114", W::Iso8859_6),
    e("iso-8859-6", W::Iso8859_6), e("iso-8859-6-e", W::Iso8859_6), e("iso-8859-6-i", W::Iso8859_6),
    e("iso-ir-127", W::Iso8859_6), e("iso8859-6", W::Iso8859_6), e("iso88596", W::Iso8859_6),
    e("iso_8859-6", W::Iso8859_6), e("iso_8859-6:1987", W::Iso8859_6),
    e("csisolatingreek", W::Iso8859_7), e("ecma-118", W::Iso8859_7), e("elot_928", W::Iso8859_7),
    e("greek", W::Iso8859_7), e("greek8", W::Iso8859_7), e("iso-8859-7", W::Iso8859_7),
    e("iso-ir-126", W::Iso8859_7), e("iso8859-7", W::Iso8859_7), e("iso88597", W::Iso8859_7),
    e("iso_8859-7", W::Iso8859_7), e("iso_8859-7:1987", W::Iso8859_7), e("sun_eu_greek", W::Iso8859_7),
    e("csiso88598e", W::Iso8859_8), e("csisolatinhebrew", W::Iso8859_8), e("hebrew", W::Iso8859_8),
    e("iso-8859-8", W::Iso8859_8), e("iso-8859-8-e", W::Iso8859_8), e("iso-ir-138", W::Iso8859_8),
    e("iso8859-8", W::Iso8859_8), e("iso88598", W::Iso8859_8), e("iso_8859-8", W::Iso8859_8),
    e("iso_8859-8:1988", W::Iso8859_8), e("visual", W::Iso8859_8),
    e("csiso88598i", W::Iso8859_8I), e("iso-8859-8-i", W::Iso8859_8I), e("logical", W::Iso8859_8I),
    e("csisolatin6", W::Iso8859_10), e("iso-8859-10", W::Iso8859_10), e("iso-ir-157", W::Iso8859_10),
    e("iso8859-10", W::Iso8859_10), e("iso885910", W::Iso8859_10), e("l6", W::Iso8859_10),
    e("latin6", W::Iso8859_10),
    e("iso-8859-13", W::Iso8859_13), e("iso8859-13", W::Iso8859_13), e("iso885913", W::Iso8859_13),
    e("iso-8859-14", W::Iso8859_14), e("iso8859-14", W::Iso8859_14), e("iso885914", W::Iso8859_14),
    e("csisolatin9", W::Iso8859_15), e("iso-8859-15", W::Iso8859_15), e("iso8859-15", W::Iso8859_15),
    e("iso885915", W::Iso8859_15), e("iso_8859-15", W::Iso8859_15), e("l9", W::Iso8859_15),
    e("iso-8859-16", W::Iso8859_16),
    e("cskoi8r", W::Koi8R), e("koi", W::Koi8R), e("koi8", W::Koi8R), e("koi8-r", W::Koi8R),
    e("koi8_r", W::Koi8R),
    e("koi8-ru", W::Koi8U), e("koi8-u", W::Koi8U),
    e("csmacintosh", W::Macintosh), e("mac", W::Macintosh), e("macintosh", W::Macintosh),
    e("x-mac-roman", W::Macintosh),
    e("dos-874", W::Windows874), e("iso-8859-11", W::Windows874), e("iso8859-11", W::Windows874),
    e("iso885911", W::Windows874), e("tis-620", W::Windows874), e("windows-874", W::Windows874),
    e("cp1250", W::Windows1250), e("windows-1250", W::Windows1250), e("x-cp1250", W::Windows1250),
    e("cp1251", W::Windows1251), e("windows-1251", W::Windows1251), e("x-cp1251", W::Windows1251),
    e("ansi_x3.4-1968", W::Windows1252), e("ascii", W::Windows1252), e("cp1252", W::Windows1252),
    e("cp819", W::Windows1252), e("csisolatin1", W::Windows1252), e("ibm819", W::Windows1252),
    e("iso-8859-1", W::Windows1252), e("iso-ir-100", W::Windows1252), e("iso8859-1", W::Windows1252),
    e("iso88591", W::Windows1252), e("iso_8859-1", W::Windows1252), e("iso_8859-1:1987", W::Windows1252),
    e("l1", W::Windows1252), e("latin1", W::Windows1252), e("us-ascii", W::Windows1252),
    e("windows-1252", W::Windows1252), e("x-cp1252", W::Windows1252),
    e("cp1253", W::Windows1253), e("windows-1253", W::Windows1253), e("x-cp1253", W::Windows1253),
    e("cp1254", W::Windows1254), e("csisolatin5", W::Windows1254), e("iso-8859-9", W::Windows1254),
    e("iso-ir-148", W::Windows1254), e("iso8859-9", W::Windows1254), e("iso88599", W::Windows1254),
    e("iso_8859-9", W::Windows1254), e("iso_8859-9:1989", W::Windows1254), e("l5", W::Windows1254),
    e("latin5", W::Windows1254), e("windows-1254", W::Windows1254), e("x-cp1254", W::Windows1254),
    e("cp1255", W::Windows1255), e("windows-1255", W::Windows1255), e("x-cp1255", W::Windows1255),
    e("cp1256", W::Windows1256), e("windows-1256", W::Windows1256), e("x-cp1256", W::Windows1256),
    e("cp1257", W::Windows1257), e("windows-1257", W::Windows1257), e("x-cp1257", W::Windows1257),
    e("cp1258", W::Windows1258), e("windows-1258", W::Windows1258), e("x-cp1258", W::Windows1258),
    e("x-mac-cyrillic", W::XMacCyrillic), e("x-mac-ukrainian", W::XMacCyrillic),
    e("chinese", W::Gbk), e("csgb2312", W::Gbk), e("csiso58gb231280", W::Gbk), e("gb2312", W::Gbk),
    e("gb_2312", W::Gbk), e("gb_2312-80", W::Gbk), e("gbk", W::Gbk), e("iso-ir-58", W::Gbk),
    e("x-gbk", W::Gbk),
    e("gb18030", W::Gb18030),
    e("big5", W::Big5), e("big5-hkscs", W::Big5), e("cn-big5", W::Big5), e("csbig5", W::Big5),
    e("x-x-big5", W::Big5),
    e("cseucpkdfmtjapanese", W::EucJp), e("euc-jp", W::EucJp), e("x-euc-jp", W::EucJp),
    e("csiso2022jp", W::Iso2022Jp), e("iso-2022-jp", W::Iso2022Jp),
    e("csshiftjis", W::ShiftJis), e("ms932", W::ShiftJis), e("ms_kanji", W::ShiftJis),
    e("shift-jis", W::ShiftJis), e("shift_jis", W::ShiftJis), e("sjis", W::ShiftJis),
    e("windows-31j", W::ShiftJis), e("x-sjis", W::ShiftJis),
    e("cseuckr", W::EucKr), e("csksc56011987", W::EucKr), e("euc-kr", W::EucKr), e("iso-ir-149", W::EucKr),
    e("korean", W::EucKr), e("ks_c_5601-1987", W::EucKr), e("ks_c_5601-1989", W::EucKr),
    e("ksc5601", W::EucKr), e("ksc_5601", W::EucKr), e("windows-949", W::EucKr),
    t("csiso2022kr", Target::Replacement), t("hz-gb-2312", Target::Replacement),
    t("iso-2022-cn", Target::Replacement), t("iso-2022-cn-ext", Target::Replacement),
    t("iso-2022-kr", Target::Replacement), t("replacement", Target::Replacement),
    t("unicodefffe", Target::Utf16Be), t("utf-16be", Target::Utf16Be),
    t("csunicode", Target::Utf16Le), t("iso-10646-ucs-2", Target::Utf16Le), t("ucs-2", Target::Utf16Le),
    t("unicode", Target::Utf16Le), t("unicodefeff", Target::Utf16Le), t("utf-16", Target::Utf16Le),
    t("utf-16le", Target::Utf16Le),
    e("x-user-defined", W::XUserDefined),
};

// The Standard's ASCII white space: tab, line feed, form feed, carriage return, space.

// Names typed by users may also carry a vertical tab.
bool is_white_space(char c) { return is_ascii_space(c) || c == '\v'; }

// Gives a view into the caller's characters, so it lives no longer than they do. Text made of
// white space alone becomes empty, which the lookups then fail to find.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// The stricter trim, for labels: a vertical tab at either end stays and makes the lookup fail,
// whereas trim_white_space removes it from typed names.
std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The suffix must be given in lower case, since only the end of text is lowered here. The size
// test comes first because the subtraction would wrap around for a text shorter than the suffix.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

// Stores a whole form, not just an enumerator, so that one table can hold byte order for UTF-32
// and a code page for EBCDIC.
struct OwnName {
  std::string_view name;
  TextEncoding::Form form;
};

// Names that are ours rather than the Standard's: UTF-32 and the EBCDIC code pages.
const OwnName own_names[] = {
    {"utf32le", TextEncoding::Utf32{false, true}},
    {"utf-32le", TextEncoding::Utf32{false, true}},
    {"utf32be", TextEncoding::Utf32{true, true}},
    {"utf-32be", TextEncoding::Utf32{true, true}},
    {"cp37", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"cp037", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ibm37", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ibm037", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ibm-037", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"csibm037", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ebcdic-cp-us", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ebcdic-cp-ca", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ebcdic-cp-nl", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"ebcdic-cp-wt", TextEncoding::Ebcdic{CodePage::Ibm037}},
    {"cp500", TextEncoding::Ebcdic{CodePage::Ibm500}},
    {"ibm500", TextEncoding::Ebcdic{CodePage::Ibm500}},
    {"ibm-500", TextEncoding::Ebcdic{CodePage::Ibm500}},
    {"csibm500", TextEncoding::Ebcdic{CodePage::Ibm500}},
    {"ebcdic-cp-be", TextEncoding::Ebcdic{CodePage::Ibm500}},
    {"ebcdic-cp-ch", TextEncoding::Ebcdic{CodePage::Ibm500}},
    {"cp1047", TextEncoding::Ebcdic{CodePage::Ibm1047}},
    {"ibm1047", TextEncoding::Ebcdic{CodePage::Ibm1047}},
    {"ibm-1047", TextEncoding::Ebcdic{CodePage::Ibm1047}},
    {"cp1140", TextEncoding::Ebcdic{CodePage::Ibm1140}},
    {"ibm1140", TextEncoding::Ebcdic{CodePage::Ibm1140}},
    {"ibm-1140", TextEncoding::Ebcdic{CodePage::Ibm1140}},
    {"ccsid01140", TextEncoding::Ebcdic{CodePage::Ibm1140}},
    {"ebcdic-us-37+euro", TextEncoding::Ebcdic{CodePage::Ibm1140}},
};

// Written by name() and recognized by from_name(), so both sides change together. The leading
// space belongs to it: cutting these 12 characters off "UTF-16LE without BOM" leaves the 8 of
// "UTF-16LE".
constexpr std::string_view without_bom_suffix = " without BOM";

}  // namespace

// The argument must be a real enumerator, since its value is used directly as the index. The view
// points at a string literal and stays valid for the whole run.
std::string_view whatwg_name(WhatwgEncoding encoding) { return names[static_cast<std::size_t>(encoding)]; }

// Maps Windows code page numbers to the Standard's encodings. The 64-bit parameter lets a caller
// pass a number as read, without narrowing it into a listed one. Negative and unlisted numbers
// give no value; that includes 1200, UTF-16, which WhatwgEncoding cannot express.
std::optional<WhatwgEncoding> code_page_encoding(std::int64_t code_page) {
  switch (code_page) {
    case 866: return WhatwgEncoding::Ibm866;
    case 874: return WhatwgEncoding::Windows874;
    case 932: return WhatwgEncoding::ShiftJis;
    case 936: return WhatwgEncoding::Gbk;
    // The Standard's EUC-KR covers the extended Hangul of code page 949 too, so no separate
    // encoding is needed.
    case 949: return WhatwgEncoding::EucKr;
    case 950: return WhatwgEncoding::Big5;
    case 1250: return WhatwgEncoding::Windows1250;
    case 1251: return WhatwgEncoding::Windows1251;
    case 1252: return WhatwgEncoding::Windows1252;
    case 1253: return WhatwgEncoding::Windows1253;
    case 1254: return WhatwgEncoding::Windows1254;
    case 1255: return WhatwgEncoding::Windows1255;
    case 1256: return WhatwgEncoding::Windows1256;
    case 1257: return WhatwgEncoding::Windows1257;
    case 1258: return WhatwgEncoding::Windows1258;
    case 10000: return WhatwgEncoding::Macintosh;
    case 20866: return WhatwgEncoding::Koi8R;
    case 65001: return WhatwgEncoding::Utf8;
    default: return std::nullopt;
  }
}

// Trims and lowers the label, then searches the table for an exact match: " Latin1 " becomes
// "latin1" and gives windows-1252, as the Standard asks. An empty result means either an unknown
// label or one that stands for "replacement", and the caller cannot tell which.
std::optional<TextEncoding> from_whatwg_label(std::string_view label) {
  const std::string key = ascii_lower(trim_ascii_space(label));
  for (const Label& entry : labels) {
    if (entry.label != key) continue;
    switch (entry.target) {
      case Target::Encoding: return TextEncoding(entry.encoding);
      // The two flags are big_endian and with_bom. Plain "utf-16" arrives here as well, because
      // the Standard reads it as little-endian; labels always give the form with a byte order
      // mark.
      case Target::Utf16Le: return TextEncoding(TextEncoding::Utf16{false, true});
      case Target::Utf16Be: return TextEncoding(TextEncoding::Utf16{true, true});
      // Labels such as "iso-2022-kr" are known, but there is no encoding to offer for them, so the
      // search ends here with the same answer as for an unknown one.
      case Target::Replacement: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Accepts everything from_whatwg_label does, and also the module's own names, the suffix for a
// missing byte order mark and a vertical tab at the ends. Letter case does not matter.
std::optional<TextEncoding> TextEncoding::from_name(std::string_view name) {
  name = trim_white_space(name);
  // Trimming has to come first, or a trailing space would hide the suffix. The suffix alone is no
  // name: trimmed, it loses its leading space and no longer matches.
  if (ends_with_ascii_nocase(name, ascii_lower(without_bom_suffix))) {
    // The rest is resolved as a name in its own right, so UTF-16 labels and UTF-32 names both
    // work. Each call gets a shorter name, so the recursion ends.
    auto inner = from_name(name.substr(0, name.size() - without_bom_suffix.size()));
    if (!inner) return std::nullopt;
    // Keeps the byte order and clears with_bom: "utf-16be without bom" first gives {true, true}
    // and leaves here as {true, false}.
    if (auto* utf16 = std::get_if<Utf16>(&inner->form_)) return TextEncoding(Utf16{utf16->big_endian, false});
    if (auto* utf32 = std::get_if<Utf32>(&inner->form_)) return TextEncoding(Utf32{utf32->big_endian, false});
    // Other forms have no with_bom flag to clear, so "UTF-8 without BOM" is refused instead of
    // being taken as plain UTF-8.
    return std::nullopt;
  }
  const std::string key = ascii_lower(name);
  // The own names are tried before the Standard's labels, so one that appeared in both tables
  // would take its meaning from here.
  for (const OwnName& own : own_names) {
    if (own.name == key) return TextEncoding(own.form);
  }
  // Passes name and not key, because the label lookup does its own trimming and lowering.
  return from_whatwg_label(name);
}

// The result can be stored and given back to from_name(), which finds the lower-case form of each
// of these names in one of the two tables. A renamed encoding therefore needs a matching entry
// there.
std::string TextEncoding::name() const {
  // One overload for each form; std::visit stops compiling when a form is added to the variant
  // without an overload here.
  struct Namer {
    std::string operator()(const Whatwg& w) const { return std::string(whatwg_name(w.encoding)); }
    std::string operator()(const Utf16& u) const {
      // The suffix marks the unusual case: a big-endian form with the mark is "UTF-16BE", without
      // it "UTF-16BE without BOM".
      return std::string(u.big_endian ? "UTF-16BE" : "UTF-16LE") + (u.with_bom ? "" : std::string(without_bom_suffix));
    }
    std::string operator()(const Utf32& u) const {
      return std::string(u.big_endian ? "UTF-32BE" : "UTF-32LE") + (u.with_bom ? "" : std::string(without_bom_suffix));
    }
    std::string operator()(const Ebcdic& e) const {
      // Indexed by the value of the CodePage enumerator, so the order must follow that
      // enumeration, and a new page needs its name here.
      constexpr std::string_view pages[] = {"IBM037", "IBM500", "IBM1047", "IBM1140"};
      return std::string(pages[static_cast<std::size_t>(e.page)]);
    }
  };
  return std::visit(Namer{}, form_);
}

// Names the encoding without regard to the byte order mark. It sets the flag on a copy, so the
// object itself is unchanged, and name() then adds no suffix: "UTF-32LE without BOM" comes out as
// "UTF-32LE". For the other forms the result equals name().
std::string TextEncoding::base_name() const {
  auto form = form_;
  if (auto* utf16 = std::get_if<Utf16>(&form)) utf16->with_bom = true;
  if (auto* utf32 = std::get_if<Utf32>(&form)) utf32->with_bom = true;
  return TextEncoding(form).name();
}

// Empty for UTF-16, UTF-32 and EBCDIC, which lie outside WhatwgEncoding. legacy_guess relies on
// this to pass over a detected charset whose label leads to UTF-16.
std::optional<WhatwgEncoding> TextEncoding::whatwg() const {
  if (auto* w = std::get_if<Whatwg>(&form_)) return w->encoding;
  return std::nullopt;
}

}  // namespace quorvel::encodings
