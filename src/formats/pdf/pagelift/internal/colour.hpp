#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/pdf/pagelift/internal/objects.hpp"

// Colour spaces, graphics-state parameters and functions: checked as they are loaded, kept in the
// graphics state, and read for one fact only: whether a space is Pattern.
namespace quorvel::pagelift::colour {

struct DeviceGray {};
struct DeviceRGB {};
struct DeviceCMYK {};
struct DeviceN {};
struct Pattern {};
struct CalRGB {
  std::array<double, 3> white_point;
  std::optional<std::array<double, 3>> gamma;
  std::optional<std::vector<double>> matrix;
};
struct CalGray {
  std::array<double, 3> white_point;
  std::optional<double> gamma;
};
struct Lab {
  std::array<double, 3> white_point;
  std::optional<std::array<double, 4>> range;
};
// The profile stays undecoded: nothing reads it.
struct ICCBased {
  objects::Object profile;
};

using AlternateColorSpace = std::variant<DeviceGray, DeviceRGB, DeviceCMYK, CalRGB, CalGray, Lab, ICCBased>;

// Kept stream data (sampled and calculator functions) stays undecoded: nothing reads it.
struct Sampled {
  std::vector<double> domain, range;
  objects::Object samples;
  std::vector<std::int64_t> size;
  std::int64_t bits_per_sample;
  std::optional<std::vector<double>> encode, decode;
};
struct Exponential {
  std::optional<std::vector<double>> c0, c1;
  double n;
};
struct Stitching {};
struct Calculator {
  objects::Object program;
};
using Function = std::variant<Sampled, Exponential, Stitching, Calculator>;

struct Separation {
  std::string name;
  AlternateColorSpace alternate;
  std::shared_ptr<const Function> tint_transform;
};

using ColorSpace =
    std::variant<DeviceGray, DeviceRGB, DeviceCMYK, DeviceN, Pattern, CalRGB, CalGray, Lab, ICCBased, Separation>;

ColorSpace make_colorspace(std::string_view name, objects::Object resources);
Function make_function(objects::Object object);

// The soft mask a parameter dictionary sets, as the graphics state keeps it.
void apply_state(objects::Object parameters, std::optional<objects::Object>& soft_mask);

}  // namespace quorvel::pagelift::colour
