/*
 * Looks up typed values in qpdf dictionaries and reads stream contents for the rest of the
 * extractor. A lookup adds the slash to its key, fetches the raw entry, follows a reference where
 * it accepts one and then checks the kind; a mismatch becomes a fault or an empty result,
 * depending on the lookup. Stream reading pushes decoded bytes into a capped sink and falls back
 * to the stored bytes when decoding fails. Nothing here keeps state between calls.
 */
#include "formats/pdf/pagelift/internal/objects.hpp"

#include <qpdf/QPDFObjGen.hh>

#include "base/encodings/utf8.hpp"
#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/strings.hpp"

namespace quorvel::pagelift::objects {

namespace {

std::string key_of(std::string_view key) {
  std::string k = "/";
  k.append(key);
  return k;
}

// Decoded stream bytes up to a cap; past it, writing stops the decoder.
class CappedSink : public Pipeline {
 public:
  // Does not derive from std::exception, so handlers for that type let it pass and it reaches the
  // catch in get_contents.
  struct Full {};
  CappedSink(std::string& out, std::size_t cap) : Pipeline("capped sink", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    // Comparing with the room left avoids an overflow in size plus length, and relies on out_
    // never being longer than cap_. With cap_ at 11 and 8 bytes held, a chunk of 5 has 3 bytes
    // stored and then throws.
    if (len > cap_ - out_.size()) {
      out_.append(reinterpret_cast<const char*>(data), cap_ - out_.size());
      exceeded = true;
      throw Full{};
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool exceeded = false;

 private:
  std::string& out_;
  std::size_t cap_;
};

}  // namespace

Object maybe_deref(Object object) {
  if (object.isIndirect()) {
    try {
      // The handle still counts as indirect after this, which is why numbers_of goes on with
      // number_of: as_num would fault on it.
      object.getTypeCode();  // resolves
      return object;
    } catch (const std::exception&) {
      return QPDFObjectHandle::newNull();
    }
  }
  return object;
}

Object entry(Object dictionary, std::string_view key) {
  if (!dictionary.isDictionary()) {
    return QPDFObjectHandle::newNull();
  }
  return dictionary.getKey(key_of(key));
}

// qpdf treats a key whose value is null as absent, so such an entry takes the missing path in the
// lookups.
bool has(Object dictionary, std::string_view key) {
  return dictionary.isDictionary() && dictionary.hasKey(key_of(key));
}

namespace {

Object required(Object dictionary, std::string_view key) {
  if (!has(dictionary, key)) {
    fault(encodings::lossy_utf8(key));
  }
  return maybe_deref(entry(dictionary, key));
}

}  // namespace

Object get_dictionary(Object dictionary, std::string_view key) {
  Object value = required(dictionary, key);
  if (!value.isDictionary() || value.isStream()) {
    fault(wrong_type);
  }
  return value;
}

Object get_stream(Object dictionary, std::string_view key) {
  Object value = required(dictionary, key);
  if (!value.isStream()) {
    fault(wrong_type);
  }
  return value;
}

bool is_number(Object object) { return object.isInteger() || object.isReal(); }

double number_of(Object object) {
  if (object.isInteger()) {
    return static_cast<double>(object.getIntValue());
  }
  // Narrowing to float first fixes the precision of a real: 0.1 comes out as about 0.10000000149.
  // Integers skip this step.
  return static_cast<double>(static_cast<float>(object.getNumericValue()));
}

double as_num(Object object) {
  if (object.isIndirect() || !is_number(object)) {
    fault("not a number");
  }
  return number_of(object);
}

// Empty only when the object is not an array. An element that is not a number faults instead, so
// the optional lookups built on this can still throw.
std::optional<std::vector<double>> numbers_of(Object object) {
  object = maybe_deref(object);
  if (!object.isArray()) {
    return std::nullopt;
  }
  std::vector<double> out;
  int n = object.getArrayNItems();
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Object item = maybe_deref(object.getArrayItem(i));
    if (!is_number(item)) {
      fault(wrong_type);
    }
    out.push_back(number_of(item));
  }
  return out;
}

// A shorter array faults, while elements past the first N are neither read nor checked: with N at
// 3, five elements give the first three.
template <std::size_t N>
std::optional<std::array<double, N>> first_numbers_of(Object object) {
  object = maybe_deref(object);
  if (!object.isArray()) {
    return std::nullopt;
  }
  if (object.getArrayNItems() < static_cast<int>(N)) {
    fault(absent_value);
  }
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    Object item = maybe_deref(object.getArrayItem(static_cast<int>(i)));
    if (!is_number(item)) {
      fault(wrong_type);
    }
    out[i] = number_of(item);
  }
  return out;
}
// The template body is visible only in this source file, so a size used elsewhere needs an
// instantiation here or it will not link.
template std::optional<std::array<double, 3>> first_numbers_of<3>(Object);
template std::optional<std::array<double, 4>> first_numbers_of<4>(Object);

std::vector<double> get_numbers(Object dictionary, std::string_view key) {
  auto value = numbers_of(required(dictionary, key));
  if (!value) {
    fault(wrong_type);
  }
  return std::move(*value);
}

std::array<double, 3> get_three(Object dictionary, std::string_view key) {
  auto value = first_numbers_of<3>(required(dictionary, key));
  if (!value) {
    fault(wrong_type);
  }
  return *value;
}

std::int64_t get_integer(Object dictionary, std::string_view key) {
  if (!has(dictionary, key)) {
    fault(encodings::lossy_utf8(key));
  }
  Object value = entry(dictionary, key);
  if (value.isIndirect() || !value.isInteger()) {
    fault(wrong_type);
  }
  return value.getIntValue();
}

std::optional<std::vector<double>> get_optional_numbers(Object dictionary, std::string_view key) {
  if (!has(dictionary, key)) {
    return std::nullopt;
  }
  return numbers_of(entry(dictionary, key));
}

std::optional<std::array<double, 3>> get_optional_three(Object dictionary, std::string_view key) {
  if (!has(dictionary, key)) {
    return std::nullopt;
  }
  return first_numbers_of<3>(entry(dictionary, key));
}

std::optional<std::array<double, 4>> get_optional_four(Object dictionary, std::string_view key) {
  if (!has(dictionary, key)) {
    return std::nullopt;
  }
  return first_numbers_of<4>(entry(dictionary, key));
}

std::optional<double> get_optional_number(Object dictionary, std::string_view key) {
  if (!has(dictionary, key)) {
    return std::nullopt;
  }
  Object value = entry(dictionary, key);
  if (value.isIndirect() || !is_number(value)) {
    return std::nullopt;
  }
  return number_of(value);
}

// Needs no presence check: entry gives null for a missing key or a non-dictionary, and null is not
// an integer.
std::optional<std::int64_t> maybe_get_integer(Object dictionary, std::string_view key) {
  Object value = maybe_deref(entry(dictionary, key));
  if (!value.isInteger()) {
    return std::nullopt;
  }
  return value.getIntValue();
}

std::optional<std::string> maybe_get_name(Object dictionary, std::string_view key) {
  Object value = maybe_deref(entry(dictionary, key));
  if (!value.isName()) {
    return std::nullopt;
  }
  return name_bytes(value);
}

std::optional<std::vector<Object>> maybe_get_array(Object dictionary, std::string_view key) {
  Object value = maybe_deref(entry(dictionary, key));
  if (!value.isArray()) {
    return std::nullopt;
  }
  // Only the array itself was followed; references among its elements come back as they stand.
  return value.getArrayAsVector();
}

std::string get_name_string(Object dictionary, std::string_view key) {
  auto name = maybe_get_name(dictionary, key);
  return name ? pdf_to_utf8(*name) : std::string();
}

std::string name_bytes(Object name) {
  std::string value = name.getName();
  // The empty case is kept apart because substr(1) on an empty string throws.
  return value.empty() ? value : value.substr(1);
}

std::string render(Object object) {
  try {
    std::string text = object.unparse();
    if (text.size() > 4096) {
      text.resize(4096);
      text += "...";
    }
    return text;
  } catch (const std::exception&) {
    return "(object)";
  }
}

std::string get_contents(Object stream, std::size_t cap, bool* exceeded) {
  std::string out;
  // One byte above the cap is let in, so with a cap of 10 the result can be 11 bytes long. The
  // largest cap stays as it is, because adding one would wrap to zero and refuse the first byte.
  CappedSink sink(out, cap == static_cast<std::size_t>(-1) ? cap : cap + 1);
  bool decoded = false;
  try {
    decoded = stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, true);
  } catch (const CappedSink::Full&) {
  } catch (const std::exception&) {
  }
  if (sink.exceeded) {
    if (exceeded) {
      *exceeded = true;
    }
    return out;
  }
  if (decoded) {
    return out;
  }
  // The sink measures its room from this string, so clearing it restores the full allowance and
  // also keeps partly decoded bytes from preceding the stored ones.
  out.clear();
  try {
    stream.pipeStreamData(&sink, 0, qpdf_dl_none, true, true);
  } catch (const CappedSink::Full&) {
  } catch (const std::exception&) {
  }
  if (sink.exceeded && exceeded) {
    *exceeded = true;
  }
  return out;
}

std::string get_contents(Object stream) {
  bool exceeded = false;
  std::string out = get_contents(stream, font_program_cap, &exceeded);
  if (exceeded) {
    fault("stream data exceeds 16 MiB");
  }
  return out;
}

}  // namespace quorvel::pagelift::objects
