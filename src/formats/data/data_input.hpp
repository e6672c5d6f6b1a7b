#pragma once

#include <string_view>

namespace quorvel::comparison::data {

// The content of one source as a data comparison receives it, borrowed: a text already known to
// be UTF-8, or bytes nobody decoded. Property lists read bytes; every other format needs text and
// takes bytes only when they are UTF-8.
struct DataInput {
  enum class Form { Text, Bytes };
  Form form = Form::Text;
  std::string_view content;

  static DataInput text(std::string_view text) noexcept { return {Form::Text, text}; }
  static DataInput bytes(std::string_view bytes) noexcept { return {Form::Bytes, bytes}; }
};

}  // namespace quorvel::comparison::data
