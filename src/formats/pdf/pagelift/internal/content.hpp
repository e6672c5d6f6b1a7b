#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lexer of content streams: operations of an operator and its operands, read without the
// object reader, so that operations are counted while lexing and no object is built per operand.
namespace quorvel::pagelift::content {

struct Value {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Other };
  Kind kind = Kind::Null;
  double number = 0;       // integers converted, reals widened from 32 bits
  std::string bytes;       // name (without slash) or string bytes
  std::vector<Value> items;  // array elements

  bool is_number() const { return kind == Kind::Integer || kind == Kind::Real; }
  std::string render() const;
};

// An operator with its operands. Only the first `stored_limit` operands are kept; the rest are
// counted, and whether all of them were numbers is remembered.
struct Operation {
  static constexpr std::size_t stored_limit = 64;
  std::string_view op;
  std::vector<Value> operands;  // reused between operations; the first `stored` are current
  std::size_t stored = 0;
  std::size_t count = 0;
  bool extra_all_numbers = true;
  std::string render() const;
};

struct LexError {
  std::size_t offset;
  std::string what;
};

class Lexer {
 public:
  explicit Lexer(std::string_view data) : data_(data) {}
  // The next operation; none at the end; an error for bytes that are no content syntax.
  // With `keep` false, operands are skipped without being built.
  bool next(Operation& operation, bool keep, std::optional<LexError>& error);

 private:
  enum class Token { End, Number, Name, String, ArrayOpen, ArrayClose, DictOpen, DictClose, Word, Brace, Bad };
  Token token(bool keep, Value* value);
  void skip_space();
  bool read_literal(bool keep, std::string* out);
  bool read_hex(bool keep, std::string* out);
  void read_name(bool keep, std::string* out);
  bool skip_inline_image();
  bool read_value(Token first, bool keep, Value* value, std::optional<LexError>& error);

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t word_begin_ = 0;
  std::size_t word_end_ = 0;
  std::string error_what_;
};

// The number of operations of a stream, stopping once `limit` is passed; or the lexer's error.
struct Count {
  std::uint64_t operations = 0;
  std::optional<LexError> error;
};
Count count_operations(std::string_view data, std::uint64_t limit);

}  // namespace quorvel::pagelift::content
