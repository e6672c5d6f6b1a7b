#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::value {

// A data-tree number: exactly one of unsigned 64-bit, signed 64-bit (negatives only) or a finite double.
class Number {
 public:
  enum class Form : std::uint8_t { Unsigned, Signed, Double };

  constexpr Number() noexcept = default;

  static constexpr Number from_u64(std::uint64_t v) noexcept { return Number(Form::Unsigned, v, 0, 0.0); }
  // Non-negative values are kept as unsigned so that one integer has one form.
  static constexpr Number from_i64(std::int64_t v) noexcept {
    return v >= 0 ? from_u64(static_cast<std::uint64_t>(v)) : Number(Form::Signed, 0, v, 0.0);
  }
  // None for NaN and infinities: the tree never holds them.
  static std::optional<Number> from_f64(double v) noexcept;

  constexpr Form form() const noexcept { return form_; }
  constexpr bool is_u64() const noexcept { return form_ == Form::Unsigned; }
  constexpr bool is_i64() const noexcept { return form_ == Form::Signed; }
  constexpr bool is_f64() const noexcept { return form_ == Form::Double; }
  constexpr bool is_integer() const noexcept { return form_ != Form::Double; }

  // The value when it is held in that form or fits it exactly (an integral double does not count).
  std::optional<std::uint64_t> as_u64() const noexcept;
  std::optional<std::int64_t> as_i64() const noexcept;
  // The value as a double (integers are converted, possibly rounding).
  double as_f64() const noexcept;

  constexpr std::uint64_t raw_u64() const noexcept { return u_; }
  constexpr std::int64_t raw_i64() const noexcept { return i_; }
  constexpr double raw_f64() const noexcept { return d_; }

  // Same form and same value; doubles compare as doubles, so 0.0 == -0.0.
  friend bool operator==(const Number& a, const Number& b) noexcept;

 private:
  constexpr Number(Form f, std::uint64_t u, std::int64_t i, double d) noexcept : form_(f) {
    if (f == Form::Unsigned) u_ = u;
    else if (f == Form::Signed) i_ = i;
    else d_ = d;
  }

  Form form_ = Form::Unsigned;
  union {
    std::uint64_t u_ = 0;
    std::int64_t i_;
    double d_;
  };
};

}  // namespace quorvel::value
