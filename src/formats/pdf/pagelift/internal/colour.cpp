/*
 * Turns colour space, function and graphics-state objects into typed values, faulting when an
 * entry it needs is absent or has the wrong type. make_colorspace settles device names itself,
 * looks other names up in the resources and hands arrays to from_array. A Separation array ties
 * the parts together, since it holds both an alternate space and a tint function from
 * make_function. No colour is computed here. apply_state stands apart from this path and updates
 * only the caller's soft mask.
 */
#include "formats/pdf/pagelift/internal/colour.hpp"

#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/strings.hpp"

namespace quorvel::pagelift::colour {

namespace {

using objects::Object;

// The bound is checked first so that a short array faults with index_out_of_range at this point,
// before getArrayItem is called.
Object element(Object array, int index) {
  if (index >= array.getArrayNItems()) {
    fault(index_out_of_range);
  }
  return array.getArrayItem(index);
}

std::string family_name(Object array) {
  Object first = element(array, 0);
  if (!first.isName()) {
    fault("first arg must be a name");
  }
  return pdf_to_utf8(objects::name_bytes(first));
}

// Only a direct dictionary is accepted; a reference faults, whereas the ICCBased profile below is
// dereferenced first.
Object parameter_dictionary(Object array) {
  Object second = element(array, 1);
  if (second.isIndirect() || !second.isDictionary() || second.isStream()) {
    fault("second arg must be a dict");
  }
  return second;
}

// Lab, CalRGB, CalGray and ICCBased, read the same way inside and outside a Separation.
std::optional<AlternateColorSpace> cie_family(const std::string& family, Object array) {
  if (family == "Lab") {
    Object d = parameter_dictionary(array);
    return Lab{objects::get_three(d, "WhitePoint"), objects::get_optional_four(d, "Range")};
  }
  if (family == "CalRGB") {
    Object d = parameter_dictionary(array);
    return CalRGB{objects::get_three(d, "WhitePoint"), objects::get_optional_three(d, "Gamma"),
                  objects::get_optional_numbers(d, "Matrix")};
  }
  if (family == "CalGray") {
    Object d = parameter_dictionary(array);
    return CalGray{objects::get_three(d, "WhitePoint"), objects::get_optional_number(d, "Gamma")};
  }
  if (family == "ICCBased") {
    Object stream = objects::maybe_deref(element(array, 1));
    if (!stream.isStream()) {
      fault("operation for stream attempted on object of type " + std::string(stream.getTypeName()));
    }
    return ICCBased{stream};
  }
  // No value means only that the family is none of these four, so the caller can try others. A
  // known family with bad parameters faults instead.
  return std::nullopt;
}

// The alternate may be a device space given by name or one of the cie_family arrays. Separation,
// DeviceN and Pattern fault here, so alternates cannot nest.
AlternateColorSpace alternate_space(Object object) {
  object = objects::maybe_deref(object);
  if (object.isName()) {
    std::string name = objects::name_bytes(object);
    if (name == "DeviceCMYK") return DeviceCMYK{};
    if (name == "DeviceGray") return DeviceGray{};
    if (name == "DeviceRGB") return DeviceRGB{};
    fault("unexpected color space name");
  }
  if (object.isArray()) {
    std::string family = family_name(object);
    if (auto space = cie_family(family, object)) return std::move(*space);
    fault("Unexpected color space name");
  }
  fault("Alternate space should be name or array " + objects::render(object));
}

// name is used only in the fault message; the first array element decides the space.
ColorSpace from_array(const std::string& name, Object array) {
  std::string family = family_name(array);
  if (auto space = cie_family(family, array)) {
    // The two variants are different types, so the value is unwrapped and wrapped again. This
    // compiles only while each alternative of AlternateColorSpace is also one of ColorSpace.
    return std::visit([](auto&& s) -> ColorSpace { return std::move(s); }, std::move(*space));
  }
  if (family == "Separation") {
    Object colorant = element(array, 1);
    if (!colorant.isName()) {
      fault("second arg must be a name");
    }
    // The alternate is checked before the tint function is read. The null pointer is replaced on
    // the next line or a fault leaves the function, so no Separation is returned without its
    // function.
    Separation separation{pdf_to_utf8(objects::name_bytes(colorant)), alternate_space(element(array, 2)), nullptr};
    // Copies of the Separation share this one immutable function.
    separation.tint_transform = std::make_shared<const Function>(make_function(objects::maybe_deref(element(array, 3))));
    return separation;
  }
  // For the families from here on, further array elements are neither read nor checked.
  if (family == "DeviceN") return DeviceN{};
  if (family == "Pattern") return Pattern{};
  if (family == "DeviceRGB") return DeviceRGB{};
  if (family == "DeviceGray") return DeviceGray{};
  if (family == "DeviceCMYK") return DeviceCMYK{};
  fault("color_space " + name + " " + family + " " + objects::render(array));
}

Exponential exponential(Object dictionary) {
  // C0 and C1 stay empty when absent, with no default filled in. The 0 for n is a placeholder: N
  // is required and overwrites it below.
  Exponential e{objects::get_optional_numbers(dictionary, "C0"), objects::get_optional_numbers(dictionary, "C1"), 0};
  if (!objects::has(dictionary, "N")) {
    fault("N");
  }
  Object n = objects::maybe_deref(objects::entry(dictionary, "N"));
  if (!objects::is_number(n)) {
    fault(wrong_type);
  }
  e.n = objects::number_of(n);
  return e;
}

}  // namespace

// Device names and Pattern are answered before the resources are touched, so a resource entry with
// one of those names cannot replace them.
ColorSpace make_colorspace(std::string_view name, Object resources) {
  if (name == "DeviceRGB") return DeviceRGB{};
  if (name == "DeviceCMYK") return DeviceCMYK{};
  if (name == "DeviceGray") return DeviceGray{};
  if (name == "Pattern") return Pattern{};
  Object spaces = objects::get_dictionary(resources, "ColorSpace");
  // The converted text serves only messages and from_array; the lookup itself uses the name as
  // passed in.
  std::string text = pdf_to_utf8(name);
  if (!objects::has(spaces, name)) {
    fault("missing colorspace " + text);
  }
  Object entry = objects::maybe_deref(objects::entry(spaces, name));
  // An entry that is itself a name may stand only for a device space. Other names are not looked
  // up again, so entries cannot form a loop.
  if (entry.isName()) {
    std::string value = pdf_to_utf8(objects::name_bytes(entry));
    if (value == "DeviceRGB") return DeviceRGB{};
    if (value == "DeviceGray") return DeviceGray{};
    if (value == "DeviceCMYK") return DeviceCMYK{};
    fault("unexpected color space " + value);
  }
  if (entry.isArray()) {
    return from_array(text, entry);
  }
  fault("unexpected color space entry");
}

Function make_function(Object object) {
  bool stream = object.isStream();
  if (!object.isDictionary()) {
    fault("unexpected function object");
  }
  Object dictionary = stream ? object.getDict() : object;
  std::int64_t type = objects::get_integer(dictionary, "FunctionType");
  switch (type) {
    case 0: {
      if (!stream) fault("type 0 functions should be streams");
      Sampled s;
      s.range = objects::get_numbers(dictionary, "Range");
      s.domain = objects::get_numbers(dictionary, "Domain");
      s.samples = object;
      if (!objects::has(dictionary, "Size")) fault("Size");
      Object size = objects::maybe_deref(objects::entry(dictionary, "Size"));
      if (!size.isArray()) fault(wrong_type);
      for (auto& item : size.getArrayAsVector()) {
        if (!item.isInteger()) fault(wrong_type);
        s.size.push_back(item.getIntValue());
      }
      s.bits_per_sample = objects::get_integer(dictionary, "BitsPerSample");
      s.encode = objects::get_optional_numbers(dictionary, "Encode");
      s.decode = objects::get_optional_numbers(dictionary, "Decode");
      return s;
    }
    case 2:
      return exponential(dictionary);
    case 3:
      // The component functions are not read, so make_function does not recurse.
      return Stitching{};
    case 4:
      if (!stream) fault("type 4 functions should be streams");
      return Calculator{object};
    default:
      // Type 1 lands here, as does any other number without a case above.
      fault("unhandled function type " + std::to_string(type));
  }
}

// soft_mask is both input and output: without an SMask key it keeps its value, the name None
// clears it, and a dictionary replaces it. Keys other than Type and SMask are passed over
// unchecked.
void apply_state(Object parameters, std::optional<Object>& soft_mask) {
  for (auto& [key, value] : parameters.ditems()) {
    // Keys from ditems carry the leading slash, while name_bytes yields names without it, hence
    // the two spellings in this loop.
    if (key == "/Type") {
      if (value.isIndirect() || !value.isName()) fault("unexpected type");
      if (objects::name_bytes(value) != "ExtGState") {
        fault("assertion failed: left == right (left: " + objects::render(value) + ", right: /ExtGState)");
      }
    } else if (key == "/SMask") {
      Object mask = objects::maybe_deref(value);
      if (mask.isName()) {
        if (objects::name_bytes(mask) != "None") fault("unexpected smask name");
        soft_mask.reset();
      } else if (mask.isDictionary() && !mask.isStream()) {
        // The copy has its own set of top-level keys, so replacing a key in the source dictionary
        // later does not alter the stored mask.
        soft_mask = mask.shallowCopy();
      } else {
        fault("unexpected smask type " + objects::render(mask));
      }
    }
  }
}

}  // namespace quorvel::pagelift::colour
