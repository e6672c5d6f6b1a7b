/*
 * Reads a binary property list by random access: the 32-byte trailer at the end gives the field
 * widths, object count, root and offset table, and object() then walks depth first from the root,
 * writing values to a ListBuilder as it meets them. Every reference goes through locate(), which
 * charges the budget, refuses cycles and excess depth, and leaves the source at the object's
 * marker byte. The whole walk shares one source position, so a container takes in all its
 * references before it descends into a child. An error returns at once through all levels and
 * leaves the builder with its containers still open.
 */
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/property_list/internal/forms.hpp"
#include "formats/property_list/internal/list_builder.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::property_list::internal {

namespace {

constexpr std::size_t HEADER_SIZE = 8;
constexpr std::size_t TRAILER_SIZE = 32;
// What each object read costs beyond its bytes: shared objects are built once per reference, so
// the budget must bound the values built, not only the bytes read.
constexpr std::uint64_t VALUE_COST = 16;

// Takes at most 8 bytes, since more would shift the first ones out. The cast to unsigned char
// keeps a byte above 127 from sign-extending over the higher bits. Bytes 01 02 give 258.
std::uint64_t big_endian(std::string_view bytes) {
  std::uint64_t v = 0;
  for (const char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

bool all_ascii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::unexpected<ReaderError> fail(std::string_view category, std::uint64_t offset) {
  return std::unexpected(ReaderError::at(std::string(category), offset));
}

class BinaryReader {
 public:
  BinaryReader(Budgeted& source, ListBuilder& out) : source_(source), out_(&out) {}

  std::expected<void, ReaderError> read() {
    const std::uint64_t size = source_.size();
    // Checked before the subtraction below, which is unsigned and would wrap on a shorter input.
    // The smallest size let through is 40 bytes.
    if (size < HEADER_SIZE + TRAILER_SIZE) return std::unexpected(ReaderError::io(IoKind::UnexpectedEof, "too short"));
    if (auto moved = source_.seek(size - TRAILER_SIZE); !moved) return std::unexpected(moved.error());
    auto trailer = source_.read_exact(TRAILER_SIZE);
    if (!trailer) return std::unexpected(trailer.error());
    // Byte 6 holds the width of a table entry and byte 7 that of a reference; three 8-byte numbers
    // follow, for the object count, the root's reference and the table's offset.
    offset_size_ = static_cast<unsigned char>((*trailer)[6]);
    ref_size_ = static_cast<unsigned char>((*trailer)[7]);
    count_ = big_endian(trailer->substr(8, 8));
    const std::uint64_t top = big_endian(trailer->substr(16, 8));
    table_ = big_endian(trailer->substr(24, 8));
    const std::uint64_t trailer_at = size - TRAILER_SIZE;
    // A width of zero would divide by zero in the checks that follow, and one above 8 would not
    // fit the 64 bits big_endian() returns.
    if (offset_size_ < 1 || offset_size_ > 8) return fail("InvalidTrailerObjectOffsetSize", trailer_at);
    if (ref_size_ < 1 || ref_size_ > 8) return fail("InvalidTrailerObjectReferenceSize", trailer_at);
    // The offset table must lie between the header and the trailer before anything is sized by it.
    if (table_ < HEADER_SIZE || table_ > trailer_at || count_ == 0 || count_ > (trailer_at - table_) / offset_size_)
      return fail("ObjectOffsetTooLarge", trailer_at);
    if (top >= count_) return fail("ObjectReferenceTooLarge", trailer_at);
    // One flag per object; the check above has already bounded count_ by the input's size, so this
    // cannot ask for more flags than the table has bytes.
    on_path_.assign(static_cast<std::size_t>(count_), false);
    return object(top, 0);
  }

 private:
  std::expected<std::uint64_t, ReaderError> read_uint(std::size_t bytes) {
    auto read = source_.read_exact(bytes);
    if (!read) return std::unexpected(read.error());
    return big_endian(*read);
  }

  // An object's count: the marker's low nibble, or an integer object after it.
  std::expected<std::uint64_t, ReaderError> count_of(unsigned marker) {
    // A nibble of 0 to 14 is the count itself, and 15 announces an integer object. Marker 5F
    // followed by 11 01 00 reads two bytes and gives 256. Either way the position ends where the
    // contents begin.
    if ((marker & 0x0F) != 0x0F) return marker & 0x0F;
    const std::uint64_t at = source_.position();
    auto int_marker = read_uint(1);
    if (!int_marker) return int_marker;
    // The length's low nibble is a power of two, so 3 stands for 8 bytes, the widest that
    // read_uint() can return.
    if ((*int_marker & 0xF0) != 0x10 || (*int_marker & 0x0F) > 3) return fail("InvalidObjectLength", at);
    return read_uint(std::size_t{1} << (*int_marker & 0x0F));
  }

  // Fails unless `count` items of `size` bytes fit between the position and the offset table.
  std::expected<void, ReaderError> fits(std::uint64_t count, std::uint64_t size, std::uint64_t at) {
    // A position already past the table leaves no room instead of wrapping. `size` must not be
    // zero: callers pass 1, 2 or the checked ref_size_. Once this passes, count * size is at most
    // table_, so callers can multiply without overflow.
    const std::uint64_t room = source_.position() <= table_ ? table_ - source_.position() : 0;
    if (count > room / size) return fail("ObjectTooLarge", at);
    return {};
  }

  // Moves to the object `ref` stands for, under the guards of every reference; its offset.
  std::expected<std::uint64_t, ReaderError> locate(std::uint64_t ref, std::size_t depth) {
    // Has to come first, as on_path_ is indexed by `ref` without a bounds check and the table
    // entry's address is computed from it.
    if (ref >= count_) return fail("ObjectReferenceTooLarge", source_.position());
    // A set flag means the object is still being read further up, so the reference would make it
    // contain itself. Two siblings may share one object, because its flag is cleared in between.
    if (on_path_[ref]) return fail("RecursiveObjectReference", source_.position());
    // Also bounds the recursion of object(): depth 500 is read, 501 is refused.
    if (depth > DEEPEST) return fail(TOO_DEEP, source_.position());
    if (auto charged = source_.charge(VALUE_COST); !charged) return std::unexpected(charged.error());
    if (auto moved = source_.seek(table_ + ref * offset_size_); !moved) return std::unexpected(moved.error());
    auto offset = read_uint(offset_size_);
    if (!offset) return std::unexpected(offset.error());
    // An object must begin after the header and before the table; its contents are held to the
    // table's start by fits() or by the reads themselves failing.
    if (*offset < HEADER_SIZE || *offset >= table_) return fail("ObjectOffsetTooLarge", table_ + ref * offset_size_);
    if (auto moved = source_.seek(*offset); !moved) return std::unexpected(moved.error());
    return *offset;
  }

  std::expected<void, ReaderError> object(std::uint64_t ref, std::size_t depth) {
    auto offset = locate(ref, depth);
    if (!offset) return std::unexpected(offset.error());
    auto marker = read_uint(1);
    if (!marker) return std::unexpected(marker.error());
    return object_on_path(ref, *offset, static_cast<unsigned>(*marker), depth);
  }

  // The flag is cleared on failure as well as success, and only after the object's children are
  // done. An array that refers to object 3 twice is read; object 3 referring to itself is not.
  std::expected<void, ReaderError> object_on_path(std::uint64_t ref, std::uint64_t at, unsigned marker,
                                                  std::size_t depth) {
    on_path_[ref] = true;
    auto written = object_at(at, marker, depth);
    on_path_[ref] = false;
    return written;
  }

  static bool is_string(unsigned marker) { return marker >> 4 >= 0x5 && marker >> 4 <= 0x7; }

  // The text of a dictionary key; any other object than a string is read whole, for the faults it
  // holds, and then refused.
  std::expected<std::string_view, ReaderError> key(std::uint64_t ref, std::size_t depth, std::uint64_t dictionary_at) {
    auto offset = locate(ref, depth);
    if (!offset) return std::unexpected(offset.error());
    auto marker_read = read_uint(1);
    if (!marker_read) return std::unexpected(marker_read.error());
    const auto marker = static_cast<unsigned>(*marker_read);
    if (is_string(marker)) return bytes_of(marker, *offset, key_);
    // The refused object is written to a throwaway builder so that nothing of it reaches the real
    // list. out_ is put back before either return, as `ignored` ends with this call. A fault
    // inside the object is reported ahead of the bad key.
    ListBuilder ignored;
    ListBuilder* const kept = std::exchange(out_, &ignored);
    auto read = object_on_path(ref, *offset, marker, depth);
    out_ = kept;
    if (!read) return std::unexpected(read.error());
    return fail("InvalidDictionaryKey", dictionary_at);
  }

  std::expected<void, ReaderError> object_at(std::uint64_t at, unsigned marker, std::size_t depth) {
    const unsigned low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        // Of this group only false (08) and true (09) are values a list can hold here; null and
        // fill bytes are refused.
        if (marker != 0x08 && marker != 0x09) return fail("UnknownObjectType", at);
        out_->boolean(marker == 0x09);
        return {};
      case 0x1: return integer(low, at);
      case 0x2:
      case 0x3: return real(marker, at);
      case 0x4: {
        auto bytes = bytes_of(marker, at, text_);
        if (!bytes) return std::unexpected(bytes.error());
        out_->data(*bytes);
        return {};
      }
      case 0x5:
      case 0x6:
      case 0x7: {
        auto text = bytes_of(marker, at, text_);
        if (!text) return std::unexpected(text.error());
        out_->string(*text);
        return {};
      }
      case 0x8: {
        // The low nibble is the width less one: 80 is followed by one byte and 87 by eight, the
        // most that fits the result.
        if (low > 7) return fail("UnknownObjectType", at);
        auto uid = read_uint(low + 1);
        if (!uid) return std::unexpected(uid.error());
        out_->uid(*uid);
        return {};
      }
      case 0xA:
      case 0xB:
      case 0xC: return array(marker, at, depth);
      case 0xD: return dictionary(marker, at, depth);
      default: return fail("UnknownObjectType", at);
    }
  }

  std::expected<void, ReaderError> integer(unsigned power, std::uint64_t at) {
    if (power > 4) return fail("UnknownObjectType", at);
    if (power == 4) {
      // 128-bit integers: what 64 bits hold, signed or unsigned.
      auto high = read_uint(8);
      if (!high) return std::unexpected(high.error());
      auto lowpart = read_uint(8);
      if (!lowpart) return std::unexpected(lowpart.error());
      bool negative = false;
      // An upper half of all ones is a sign extension only if the lower half's top bit is set too;
      // sixteen FF bytes are then -1. Otherwise the upper half must be zero, which leaves 0 to
      // 2^64 - 1.
      if (*high == ~std::uint64_t{0} && (*lowpart >> 63) != 0) negative = true;
      else if (*high != 0) return fail("UnknownObjectType", at);
      out_->integer(*lowpart, negative);
      return {};
    }
    // The width is 2 to the `power`, here 1 to 8 bytes. A single FF is 255, while eight of them
    // are -1.
    auto read = read_uint(std::size_t{1} << power);
    if (!read) return std::unexpected(read.error());
    // Eight bytes are signed; shorter integers unsigned.
    out_->integer(*read, power == 3 && (*read >> 63) != 0);
    return {};
  }

  std::expected<void, ReaderError> real(unsigned marker, std::uint64_t at) {
    if (marker == 0x22) {
      auto bits = read_uint(4);
      if (!bits) return std::unexpected(bits.error());
      // Narrowed first so that the copy takes the right four bytes whatever the machine's byte
      // order.
      const auto narrow = static_cast<std::uint32_t>(*bits);
      float f;
      std::memcpy(&f, &narrow, sizeof f);
      out_->real(f);
      return {};
    }
    if (marker != 0x23 && marker != 0x33) return fail("UnknownObjectType", at);
    auto bits = read_uint(8);
    if (!bits) return std::unexpected(bits.error());
    double r;
    std::memcpy(&r, &*bits, sizeof r);
    if (marker == 0x23) {
      out_->real(r);
      return {};
    }
    // The year is checked before the builder is called, because ListBuilder turns a date into text
    // straight away.
    if (!date_in_range(r)) return fail("InvalidBinaryDate", at);
    out_->date(r);
    return {};
  }

  // The bytes of a data object, or a string's text as UTF-8: a view of the input where it is
  // that already, else decoded into `decoded`.
  std::expected<std::string_view, ReaderError> bytes_of(unsigned marker, std::uint64_t at, std::string& decoded) {
    // The result may be a view of `decoded`, which the next text decoded into the same string
    // overwrites, so callers hand it to the builder before they read on.
    auto count = count_of(marker);
    if (!count) return std::unexpected(count.error());
    const unsigned type = marker >> 4;
    // The count of a UTF-16 string is in two-byte units: a count of 5 takes ten bytes.
    const std::uint64_t unit = type == 0x6 ? 2 : 1;
    if (auto fit = fits(*count, unit, at); !fit) return std::unexpected(fit.error());
    auto bytes = source_.read_exact(static_cast<std::size_t>(*count * unit));
    if (!bytes) return std::unexpected(bytes.error());
    if (type == 0x4) return *bytes;
    if (type == 0x5) {
      // ASCII strings; a byte above 127 is taken as Latin-1 rather than refused.
      if (all_ascii(*bytes)) return *bytes;
      decoded.clear();
      // A Latin-1 character takes at most two bytes in UTF-8, so this is enough for the whole
      // text.
      decoded.reserve(bytes->size() * 2);
      for (const char c : *bytes) encodings::append_utf8(decoded, static_cast<unsigned char>(c));
      return decoded;
    }
    if (type == 0x7) {
      if (!encodings::is_valid_utf8(*bytes)) return fail("InvalidUtf8String", at);
      return *bytes;
    }
    if (type == 0x6) {
      decoded.clear();
      if (!utf16(*bytes, decoded)) return fail("InvalidUtf16String", at);
      return decoded;
    }
    return fail("UnknownObjectType", at);
  }

  // Fails on a surrogate without its partner. `bytes` must have an even length, which bytes_of()
  // ensures by reading two bytes per unit.
  static bool utf16(std::string_view bytes, std::string& out) {
    // A first estimate only: units from 0x800 up take two bytes here and three in UTF-8, so `out`
    // may still grow.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      char32_t unit = static_cast<char32_t>(big_endian(bytes.substr(i, 2)));
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 4 > bytes.size()) return false;
        const auto next = static_cast<char32_t>(big_endian(bytes.substr(i + 2, 2)));
        if (next < 0xDC00 || next > 0xDFFF) return false;
        // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
      encodings::append_utf8(out, unit);
    }
    return true;
  }

  // The references of a container, `ref_size_` bytes each, as they stand in the input.
  std::expected<std::string_view, ReaderError> references(std::uint64_t count, std::uint64_t at) {
    if (auto fit = fits(count, ref_size_, at); !fit) return std::unexpected(fit.error());
    return source_.read_exact(static_cast<std::size_t>(count * ref_size_));
  }

  std::uint64_t reference(std::string_view refs, std::size_t i) const {
    return big_endian(refs.substr(i * ref_size_, ref_size_));
  }

  std::expected<void, ReaderError> array(unsigned marker, std::uint64_t at, std::size_t depth) {
    auto count = count_of(marker);
    if (!count) return std::unexpected(count.error());
    // Taken in one read because each child moves the source elsewhere. The view is used between
    // those moves, so it relies on the bytes of read_exact() staying in place.
    auto refs = references(*count, at);
    if (!refs) return std::unexpected(refs.error());
    out_->begin_array();
    for (std::size_t i = 0; i < *count; ++i) {
      if (auto item = object(reference(*refs, i), depth + 1); !item) return item;
    }
    out_->end();
    return {};
  }

  std::expected<void, ReaderError> dictionary(unsigned marker, std::uint64_t at, std::size_t depth) {
    auto count = count_of(marker);
    if (!count) return std::unexpected(count.error());
    // Keeps the doubling below from wrapping to a small number that fits() would accept.
    if (*count > UINT64_MAX / 2) return fail("ObjectTooLarge", at);
    auto refs = references(*count * 2, at);
    if (!refs) return std::unexpected(refs.error());
    const std::size_t n = static_cast<std::size_t>(*count);
    out_->begin_dictionary();
    // All keys' references stand first, then all values'. With n = 3, references 1 and 4 make the
    // second member.
    for (std::size_t i = 0; i < n; ++i) {
      auto text = key(reference(*refs, i), depth + 1, at);
      if (!text) return std::unexpected(text.error());
      // The key goes to the builder before its value is read, since a nested dictionary reuses
      // key_. A repeated key needs no care here: the builder puts the value in the earlier one's
      // place.
      out_->key(*text);
      if (auto item = object(reference(*refs, n + i), depth + 1); !item) return item;
    }
    out_->end();
    return {};
  }

  Budgeted& source_;
  // A pointer rather than a reference, so that key() can divert the output for a while.
  ListBuilder* out_;
  // These four come from the trailer and stay fixed once read() has checked them; later arithmetic
  // relies on those checks.
  unsigned offset_size_ = 0;
  unsigned ref_size_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t table_ = 0;
  // The objects being read from the top down to the one being read now.
  std::vector<bool> on_path_;
  // Decoded texts: a key's, and a value's.
  std::string key_;
  std::string text_;
};

}  // namespace

std::expected<void, ReaderError> read_binary(Budgeted& source, ListBuilder& out) {
  return BinaryReader(source, out).read();
}

}  // namespace quorvel::comparison::property_list::internal
