/*
 * Loads a composite font dictionary and answers three questions about shown text: which CID the
 * next bytes encode, how wide that CID is, and what Unicode text it stands for. The constructor
 * does the parsing and faults on missing or mistyped entries; the const methods afterwards only
 * read the encoding, widths and Unicode map it filled. Text goes through next_char first, and the
 * CID it returns is the key for get_width and decode_char. Widths are kept as disjoint spans, so a
 * range over many CIDs costs one map entry.
 */
#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/internal/fonts.hpp"

namespace quorvel::pagelift {

using objects::Object;

// Each key in spans_ is the first CID of a span, spans never overlap, and the latest assignment
// wins. With 10..20 at width 500, assigning 12..15 at 600 leaves 10..11 at 500, 12..15 at 600 and
// 16..20 at 500.
void CidWidths::assign(std::uint32_t first, std::uint32_t last, double width) {
  // Cut what the new span covers out of the spans that overlap it, keeping their outer parts.
  auto it = spans_.upper_bound(first);
  if (it != spans_.begin()) {
    auto before = std::prev(it);
    if (before->second.last >= first) {
      Span old = before->second;
      before->second.last = first - 1;
      // Nothing is left of a span that starts exactly at first. This also covers first == 0, where
      // first - 1 has wrapped round.
      if (before->first == first) spans_.erase(before);
      if (old.last > last) spans_.emplace(last + 1, Span{old.last, old.width});
    }
  }
  it = spans_.lower_bound(first);
  while (it != spans_.end() && it->first <= last) {
    Span old = it->second;
    it = spans_.erase(it);
    // Spans are disjoint, so one that reaches past last is the final overlap; its tail gets a new
    // key and the loop can stop.
    if (old.last > last) {
      spans_.emplace(last + 1, old);
      break;
    }
  }
  // emplace does not overwrite, so it relies on the steps above having freed the key first.
  spans_.emplace(first, Span{last, width});
}

// Only the last span starting at or before cid can contain it; a CID in a gap gives nullopt.
std::optional<double> CidWidths::get(std::uint32_t cid) const {
  auto it = spans_.upper_bound(cid);
  if (it == spans_.begin()) return std::nullopt;
  --it;
  return it->second.last >= cid ? std::optional<double>(it->second.width) : std::nullopt;
}

namespace {

std::string type_error(Object object) { return ": wrong type " + objects::render(object); }

bool is_plain_number(Object object) { return !object.isIndirect() && (object.isInteger() || object.isReal()); }

// Every CID from first to last, taken modulo 2^32, as at most two intervals.
void assign_range(CidWidths& widths, std::int64_t first, std::int64_t last, double width) {
  if (last < first) return;
  // The subtraction is unsigned because the signed difference could overflow. A difference of
  // 0xFFFFFFFF or more means every 32-bit CID is covered.
  if (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) >= 0xFFFFFFFFull) {
    widths.assign(0, 0xFFFFFFFFu, width);
    return;
  }
  auto low = static_cast<std::uint32_t>(first);
  auto high = static_cast<std::uint32_t>(last);
  // Truncation can put low above high: -1 to 1 becomes 0xFFFFFFFF and 1, assigned as 0xFFFFFFFF
  // alone and then 0..1.
  if (low <= high) {
    widths.assign(low, high, width);
  } else {
    widths.assign(low, 0xFFFFFFFFu, width);
    widths.assign(0, high, width);
  }
}

}  // namespace

PdfCIDFont::PdfCIDFont(Object dictionary) : dictionary_(dictionary) {
  auto descendants = objects::maybe_get_array(dictionary, "DescendantFonts");
  if (!descendants) fault("Descendant fonts required");
  if (descendants->empty()) fault(index_out_of_range);
  Object descendant = objects::maybe_deref((*descendants)[0]);
  if (!descendant.isDictionary() || descendant.isStream()) fault("should be CID dict" + type_error(descendant));

  if (!objects::has(dictionary, "Encoding")) fault("Encoding required in type0 fonts");
  Object encoding = objects::maybe_deref(objects::entry(dictionary, "Encoding"));
  // Stays in force for an Encoding that is not a stream, such as a name.
  encoding_ = runeweave::ByteMapping::identity();
  if (encoding.isStream()) {
    // An unreadable encoding CMap leaves the identity mapping, silently.
    bool exceeded = false;
    std::string cmap = objects::get_contents(encoding, runeweave::max_cmap_bytes, &exceeded);
    if (!exceeded) {
      if (auto read = runeweave::read_byte_mapping(cmap)) encoding_ = std::move(*read);
    }
  }

  to_unicode_ = get_unicode_map(dictionary);

  if (!objects::has(descendant, "FontDescriptor")) fault("required");
  Object descriptor = objects::maybe_deref(objects::entry(descendant, "FontDescriptor"));
  if (!descriptor.isDictionary() || descriptor.isStream()) fault("must be dict" + type_error(descriptor));

  Object dw = objects::entry(descendant, "DW");
  if (!dw.isIndirect() && dw.isInteger()) default_width_ = static_cast<double>(dw.getIntValue());

  // W mixes two shapes: a first CID with an array of widths, or first, last and one shared width.
  // [1 [500 600] 10 20 700] gives CID 1 width 500, CID 2 width 600 and CIDs 10 to 20 width 700.
  Object w = objects::maybe_deref(objects::entry(descendant, "W"));
  if (objects::has(descendant, "W") && w.isArray()) {
    std::vector<Object> items;
    for (Object item : w.getArrayAsVector()) items.push_back(objects::maybe_deref(item));
    std::size_t i = 0;
    while (i + 1 < items.size()) {
      if (items[i + 1].isArray()) {
        if (!items[i].isInteger()) fault("id should be num" + type_error(items[i]));
        std::int64_t c = items[i].getIntValue();
        std::vector<Object> list = items[i + 1].getArrayAsVector();
        for (std::size_t j = 0; j < list.size(); ++j) {
          if (!is_plain_number(list[j])) fault("not a number");
          auto cid = static_cast<std::uint32_t>(static_cast<std::uint64_t>(c) + j);
          widths_.assign(cid, cid, objects::number_of(list[j]));
        }
        i += 2;
      } else {
        // An incomplete triple at the end is ignored without a fault.
        if (i + 2 >= items.size()) break;
        if (!items[i].isInteger()) fault("first should be num" + type_error(items[i]));
        if (!items[i + 1].isInteger()) fault("last should be num" + type_error(items[i + 1]));
        if (!is_plain_number(items[i + 2])) fault("not a number");
        assign_range(widths_, items[i].getIntValue(), items[i + 1].getIntValue(), objects::number_of(items[i + 2]));
        i += 3;
      }
    }
  }
}

std::string PdfCIDFont::fmt() const { return objects::render(dictionary_); }

double PdfCIDFont::get_width(std::uint32_t cid) const { return widths_.get(cid).value_or(default_width_); }

// Returns the CID and the number of bytes its code took. pos advances only on success; nullopt
// means the input ended, no codespace range matched within four bytes, or no CID range holds the
// code.
std::optional<std::pair<std::uint32_t, std::uint8_t>> PdfCIDFont::next_char(std::string_view bytes,
                                                                            std::size_t& pos) const {
  if (pos >= bytes.size()) return std::nullopt;
  std::uint32_t code = static_cast<unsigned char>(bytes[pos]);
  std::size_t taken = 1;
  std::uint8_t width = 0;
  for (std::uint32_t w = 1; w <= 4; ++w) {
    bool complete = false;
    // Widths are tried from one byte up, so the shortest matching code wins. With only the
    // two-byte range 0000..FFFF, bytes 01 41 fail at width 1 and match at width 2 as 0x0141.
    for (const runeweave::CodespaceRange& range : encoding_.codespace) {
      if (range.width == w && range.first_code <= code && code <= range.last_code) {
        complete = true;
        break;
      }
    }
    if (complete) {
      width = static_cast<std::uint8_t>(w);
      break;
    }
    if (w == 4 || pos + taken >= bytes.size()) return std::nullopt;
    code = (code << 8) | static_cast<unsigned char>(bytes[pos + taken]);
    ++taken;
  }
  for (const runeweave::CIDRange& range : encoding_.cid_ranges) {
    if (range.first_code <= code && code <= range.last_code) {
      pos += taken;
      return std::pair<std::uint32_t, std::uint8_t>{range.first_cid + (code - range.first_code), width};
    }
  }
  return std::nullopt;
}

std::string PdfCIDFont::decode_char(std::uint32_t cid) const {
  if (to_unicode_) {
    auto it = to_unicode_->find(cid);
    if (it != to_unicode_->end()) return it->second;
  }
  // Empty text means the font has no Unicode map or the map has no entry for this CID.
  return {};
}

}  // namespace quorvel::pagelift
