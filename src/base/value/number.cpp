/*
 * Converts and compares numbers by the form they are held in, which also tells which union member
 * may be read.
 */
#include "base/value/number.hpp"

#include <cmath>

namespace quorvel::value {

std::optional<Number> Number::from_f64(double v) noexcept {
  if (!std::isfinite(v)) return std::nullopt;
  return Number(Form::Double, 0, 0, v);
}

std::optional<std::uint64_t> Number::as_u64() const noexcept {
  if (form_ == Form::Unsigned) return u_;
  return std::nullopt;
}

std::optional<std::int64_t> Number::as_i64() const noexcept {
  if (form_ == Form::Signed) return i_;
  // The signed form holds negatives only, so a positive value arrives here as unsigned and fits up
  // to INT64_MAX.
  if (form_ == Form::Unsigned && u_ <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u_);
  return std::nullopt;
}

double Number::as_f64() const noexcept {
  switch (form_) {
    case Form::Unsigned: return static_cast<double>(u_);
    case Form::Signed: return static_cast<double>(i_);
    case Form::Double: return d_;
  }
  return d_;
}

bool operator==(const Number& a, const Number& b) noexcept {
  // The integer 1 and the double 1.0 are unequal here. Equal integers do share a form, since
  // `from_i64` stores non-negative ones as unsigned.
  if (a.form_ != b.form_) return false;
  switch (a.form_) {
    case Number::Form::Unsigned: return a.u_ == b.u_;
    case Number::Form::Signed: return a.i_ == b.i_;
    case Number::Form::Double: return a.d_ == b.d_;
  }
  return false;
}

}  // namespace quorvel::value
