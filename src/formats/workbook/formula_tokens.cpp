#include "formats/workbook/formula_tokens.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "base/encodings/utf16_units.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::workbook {

namespace formula_detail {

// Token 0x21 names only the function and takes the count from here, so it fails on -1. Token 0x22
// carries its own count, which is not compared with this one.
struct Function {
  std::uint16_t index;
  std::string_view name;
  std::int8_t arguments;  // -1: the token says
};

// The built-in functions by their index in the binary formats.
constexpr Function FUNCTIONS[] = {
    {0, "COUNT", -1},      {1, "IF", -1},          {2, "ISNA", 1},        {3, "ISERROR", 1},     {4, "SUM", -1},
    {5, "AVERAGE", -1},    {6, "MIN", -1},         {7, "MAX", -1},        {8, "ROW", -1},        {9, "COLUMN", -1},
    {10, "NA", 0},         {11, "NPV", -1},        {12, "STDEV", -1},     {13, "DOLLAR", -1},    {14, "FIXED", -1},
    {15, "SIN", 1},        {16, "COS", 1},         {17, "TAN", 1},        {18, "ATAN", 1},       {19, "PI", 0},
    {20, "SQRT", 1},       {21, "EXP", 1},         {22, "LN", 1},         {23, "LOG10", 1},      {24, "ABS", 1},
    {25, "INT", 1},        {26, "SIGN", 1},        {27, "ROUND", 2},      {28, "LOOKUP", -1},    {29, "INDEX", -1},
    {30, "REPT", 2},       {31, "MID", 3},         {32, "LEN", 1},        {33, "VALUE", 1},      {34, "TRUE", 0},
    {35, "FALSE", 0},      {36, "AND", -1},        {37, "OR", -1},        {38, "NOT", 1},        {39, "MOD", 2},
    {40, "DCOUNT", 3},     {41, "DSUM", 3},        {42, "DAVERAGE", 3},   {43, "DMIN", 3},       {44, "DMAX", 3},
    {45, "DSTDEV", 3},     {46, "VAR", -1},        {47, "DVAR", 3},       {48, "TEXT", 2},       {49, "LINEST", -1},
    {50, "TREND", -1},     {51, "LOGEST", -1},     {52, "GROWTH", -1},    {56, "PV", -1},        {57, "FV", -1},
    {58, "NPER", -1},      {59, "PMT", -1},        {60, "RATE", -1},      {61, "MIRR", 3},       {62, "IRR", -1},
    {63, "RAND", 0},       {64, "MATCH", -1},      {65, "DATE", 3},       {66, "TIME", 3},       {67, "DAY", 1},
    {68, "MONTH", 1},      {69, "YEAR", 1},        {70, "WEEKDAY", -1},   {71, "HOUR", 1},       {72, "MINUTE", 1},
    {73, "SECOND", 1},     {74, "NOW", 0},         {75, "AREAS", 1},      {76, "ROWS", 1},       {77, "COLUMNS", 1},
    {78, "OFFSET", -1},    {82, "SEARCH", -1},     {83, "TRANSPOSE", 1},  {86, "TYPE", 1},       {97, "ATAN2", 2},
    {98, "ASIN", 1},       {99, "ACOS", 1},        {100, "CHOOSE", -1},   {101, "HLOOKUP", -1},  {102, "VLOOKUP", -1},
    {105, "ISREF", 1},     {109, "LOG", -1},       {111, "CHAR", 1},      {112, "LOWER", 1},     {113, "UPPER", 1},
    {114, "PROPER", 1},    {115, "LEFT", -1},      {116, "RIGHT", -1},    {117, "EXACT", 2},     {118, "TRIM", 1},
    {119, "REPLACE", 4},   {120, "SUBSTITUTE", -1}, {121, "CODE", 1},     {124, "FIND", -1},     {125, "CELL", -1},
    {126, "ISERR", 1},     {127, "ISTEXT", 1},     {128, "ISNUMBER", 1},  {129, "ISBLANK", 1},   {130, "T", 1},
    {131, "N", 1},         {140, "DATEVALUE", 1},  {141, "TIMEVALUE", 1}, {142, "SLN", 3},       {143, "SYD", 4},
    {144, "DDB", -1},      {148, "INDIRECT", -1},  {162, "CLEAN", 1},     {163, "MDETERM", 1},   {164, "MINVERSE", 1},
    {165, "MMULT", 2},     {167, "IPMT", -1},      {168, "PPMT", -1},     {169, "COUNTA", -1},   {183, "PRODUCT", -1},
    {184, "FACT", 1},      {189, "DPRODUCT", 3},   {190, "ISNONTEXT", 1}, {193, "STDEVP", -1},   {194, "VARP", -1},
    {195, "DSTDEVP", 3},   {196, "DVARP", 3},      {197, "TRUNC", -1},    {198, "ISLOGICAL", 1}, {199, "DCOUNTA", 3},
    {212, "ROUNDUP", 2},   {213, "ROUNDDOWN", 2},  {216, "RANK", -1},     {219, "ADDRESS", -1},  {220, "DAYS360", -1},
    {221, "TODAY", 0},     {222, "VDB", -1},       {227, "MEDIAN", -1},   {228, "SUMPRODUCT", -1}, {229, "SINH", 1},
    {230, "COSH", 1},      {231, "TANH", 1},       {232, "ASINH", 1},     {233, "ACOSH", 1},     {234, "ATANH", 1},
    {235, "DGET", 3},      {244, "INFO", 1},       {247, "DB", -1},       {252, "FREQUENCY", 2}, {261, "ERROR.TYPE", 1},
    {269, "AVEDEV", -1},   {270, "BETADIST", -1},  {271, "GAMMALN", 1},   {272, "BETAINV", -1},  {273, "BINOMDIST", 4},
    {274, "CHIDIST", 2},   {275, "CHIINV", 2},     {276, "COMBIN", 2},    {277, "CONFIDENCE", 3}, {278, "CRITBINOM", 3},
    {279, "EVEN", 1},      {280, "EXPONDIST", 3},  {281, "FDIST", 3},     {282, "FINV", 3},      {283, "FISHER", 1},
    {284, "FISHERINV", 1}, {285, "FLOOR", 2},      {286, "GAMMADIST", 4}, {287, "GAMMAINV", 3}, {288, "CEILING", 2},
    {289, "HYPGEOMDIST", 4}, {290, "LOGNORMDIST", 3}, {291, "LOGINV", 3}, {292, "NEGBINOMDIST", 3}, {293, "NORMDIST", 4},
    {294, "NORMSDIST", 1}, {295, "NORMINV", 3},    {296, "NORMSINV", 1},  {297, "STANDARDIZE", 3}, {298, "ODD", 1},
    {299, "PERMUT", 2},    {300, "POISSON", 3},    {301, "TDIST", 3},     {302, "WEIBULL", 4},   {303, "SUMXMY2", 2},
    {304, "SUMX2MY2", 2},  {305, "SUMX2PY2", 2},   {306, "CHITEST", 2},   {307, "CORREL", 2},    {308, "COVAR", 2},
    {309, "FORECAST", 3},  {310, "FTEST", 2},      {311, "INTERCEPT", 2}, {312, "PEARSON", 2},   {313, "RSQ", 2},
    {314, "STEYX", 2},     {315, "SLOPE", 2},      {316, "TTEST", 4},     {317, "PROB", -1},     {318, "DEVSQ", -1},
    {319, "GEOMEAN", -1},  {320, "HARMEAN", -1},   {321, "SUMSQ", -1},    {322, "KURT", -1},     {323, "SKEW", -1},
    {324, "ZTEST", -1},    {325, "LARGE", 2},      {326, "SMALL", 2},     {327, "QUARTILE", 2},  {328, "PERCENTILE", 2},
    {329, "PERCENTRANK", -1}, {330, "MODE", -1},   {331, "TRIMMEAN", 2},  {332, "TINV", 2},      {336, "CONCATENATE", -1},
    {337, "POWER", 2},     {342, "RADIANS", 1},    {343, "DEGREES", 1},   {344, "SUBTOTAL", -1}, {345, "SUMIF", -1},
    {346, "COUNTIF", 2},   {347, "COUNTBLANK", 1}, {350, "ISPMT", 4},     {351, "DATEDIF", 3},   {354, "ROMAN", -1},
    {358, "GETPIVOTDATA", -1}, {359, "HYPERLINK", -1}, {360, "PHONETIC", 1}, {361, "AVERAGEA", -1}, {362, "MAXA", -1},
    {363, "MINA", -1},     {364, "STDEVPA", -1},   {365, "VARPA", -1},    {366, "STDEVA", -1},   {367, "VARA", -1},
};

// The indexes have gaps, such as 53 to 55, so the table is searched, not indexed. Null makes the
// callers give up on the whole formula.
const Function* function(std::uint16_t index) {
  for (const Function& f : FUNCTIONS) {
    if (f.index == index) return &f;
  }
  return nullptr;
}

std::string_view error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#N/A";
  }
}

// A forward-only reader over borrowed bytes, which must outlive it. le(), f64(), skip() and take()
// move on without a check; callers test for the full operand first.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  // Holds only while at_ is not past the end: the subtraction is unsigned and would otherwise wrap
  // to a huge count.
  bool has(std::size_t n) const { return data_.size() - at_ >= n; }
  bool done() const { return at_ >= data_.size(); }
  std::uint64_t le(std::size_t n) {
    std::uint64_t v = 0;
    // The lowest byte comes first: 02 01 reads as 0x0102, or 258. The cast to unsigned char keeps
    // bytes from 0x80 up from spreading their sign into the higher bits. At most 8 bytes fit the
    // result.
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(data_[at_ + i])} << (8 * i);
    at_ += n;
    return v;
  }
  double f64() { return std::bit_cast<double>(le(8)); }
  void skip(std::size_t n) { at_ += n; }
  std::string_view take(std::size_t n) {
    const auto out = data_.substr(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

struct Cursor {
  std::uint32_t row;
  std::uint32_t column;
  bool row_relative;
  bool column_relative;
};

std::string latin1_text(std::string_view bytes) {
  std::string out;
  for (char c : bytes) encodings::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// One object writes one formula: run() uses up the input and moves the result out of the stack.
// The token bytes and the context are only referred to, so both must live until run() returns. A
// helper that returns false or no value makes run() stop without a result.
class Decompiler {
 public:
  Decompiler(std::string_view tokens, const FormulaContext& context) : in_(tokens), context_(context) {}
  std::optional<std::string> run();

 private:
  bool biff12() const { return context_.format == TokenFormat::Biff12; }
  bool reference(std::string& out, bool relative_to_cell);
  bool area(std::string& out, bool relative_to_cell);
  std::optional<std::string> sheet_prefix();
  bool binary(std::string_view op);
  bool function_call(std::uint16_t index, std::size_t arguments);
  std::optional<std::string> string_literal();

  Bytes in_;
  const FormulaContext& context_;
  std::vector<std::string> stack_;
};

// Row and column count from 0 here, so row 2 and column 0 give A3 with both parts relative and
// $A$3 with both fixed. They are signed so that a position above or left of the sheet shows as a
// negative value and becomes #REF!.
void push_position(std::string& out, std::int64_t row, std::int64_t column, bool row_relative, bool column_relative) {
  if (column < 0 || row < 0) {
    out += "#REF!";
    return;
  }
  if (!column_relative) out += '$';
  document::sheet_text::push_column_name(out, static_cast<std::uint64_t>(column));
  if (!row_relative) out += '$';
  out += std::to_string(row + 1);
}

// One cell reference's operand: rows of 16 bits (BIFF8) or 32 (BIFF12), a column word whose top
// bits say which parts are relative.
bool Decompiler::reference(std::string& out, bool relative_to_cell) {
  const std::size_t row_size = biff12() ? 4 : 2;
  if (!in_.has(row_size + 2)) return false;
  std::int64_t row = static_cast<std::int64_t>(in_.le(row_size));
  const auto column_word = static_cast<std::uint16_t>(in_.le(2));
  // Bit 15 marks the row relative and bit 14 the column. The column itself has the lower 14 bits
  // in BIFF12, but only the lower 8 in BIFF8, whose sheets end at column 255.
  const bool row_relative = (column_word & 0x8000) != 0;
  const bool column_relative = (column_word & 0x4000) != 0;
  std::int64_t column = biff12() ? (column_word & 0x3FFF) : (column_word & 0xFF);
  if (relative_to_cell) {
    // Offsets from the cell, signed within the grid's width and height.
    if (row_relative) {
      // In BIFF8 one row up is stored as 0xFFFF; the narrowing cast turns it into -1 before the
      // cell's row is added. A fixed part skips this and stays a position.
      row = biff12() ? static_cast<std::int32_t>(row) : static_cast<std::int16_t>(row);
      row += context_.row;
    }
    if (column_relative) {
      // BIFF12 offsets have 14 bits with 0x2000 as the sign: 0x3FFF - 0x4000 is -1. BIFF8 offsets
      // have 8, so 0xFF is -1 too, and from column B (1) it leads to A (0).
      column = biff12() ? ((column & 0x2000) ? column - 0x4000 : column) : static_cast<std::int8_t>(column);
      column += context_.column;
    }
  }
  push_position(out, row, column, row_relative, column_relative);
  return true;
}

// Both corners share one operand in which the two rows stand first and the two column words after
// them, so reference() can't simply be called twice.
bool Decompiler::area(std::string& out, bool relative_to_cell) {
  const std::size_t row_size = biff12() ? 4 : 2;
  if (!in_.has(2 * row_size + 4)) return false;
  // The order of the reads counts; a braced list evaluates its items from left to right.
  std::int64_t rows[2] = {static_cast<std::int64_t>(in_.le(row_size)), static_cast<std::int64_t>(in_.le(row_size))};
  std::uint16_t words[2] = {static_cast<std::uint16_t>(in_.le(2)), static_cast<std::uint16_t>(in_.le(2))};
  for (int i = 0; i < 2; ++i) {
    const bool row_relative = (words[i] & 0x8000) != 0;
    const bool column_relative = (words[i] & 0x4000) != 0;
    std::int64_t column = biff12() ? (words[i] & 0x3FFF) : (words[i] & 0xFF);
    std::int64_t row = rows[i];
    if (relative_to_cell) {
      if (row_relative) row = (biff12() ? static_cast<std::int32_t>(row) : static_cast<std::int16_t>(row)) + context_.row;
      if (column_relative) {
        column = (biff12() ? ((column & 0x2000) ? column - 0x4000 : column) : static_cast<std::int8_t>(column)) +
                 context_.column;
      }
    }
    if (i == 1) out += ':';
    push_position(out, row, column, row_relative, column_relative);
  }
  return true;
}

// No value means the operand is cut short. A sheet the context can't name gives "#REF!", which
// already ends in "!" and so serves as the prefix: #REF!A1.
std::optional<std::string> Decompiler::sheet_prefix() {
  if (!in_.has(2)) return std::nullopt;
  const auto ixti = static_cast<std::uint32_t>(in_.le(2));
  const auto name = context_.sheet ? context_.sheet(ixti) : std::nullopt;
  if (!name) return std::string("#REF!");
  // A name with anything but letters, digits, "_" and "." is quoted, an empty one too. A quote
  // inside is doubled: it's becomes 'it''s'!.
  bool plain = !name->empty();
  for (char c : *name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.');
  if (plain) return *name + "!";
  std::string quoted = "'";
  for (char c : *name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'!";
}

// The top of the stack is the right operand, as it was pushed last; the left one below it grows in
// place. No brackets are added for precedence: the tokens carry them as 0x15.
bool Decompiler::binary(std::string_view op) {
  if (stack_.size() < 2) return false;
  std::string right = std::move(stack_.back());
  stack_.pop_back();
  stack_.back() += op;
  stack_.back() += right;
  return true;
}

bool Decompiler::function_call(std::uint16_t index, std::size_t arguments) {
  // Without this check the subtraction for `first` below would wrap.
  if (stack_.size() < arguments) return false;
  std::string call;
  std::size_t first = stack_.size() - arguments;
  if (index == 255) {
    // A function of an add-in or a newer version: its name is the first argument.
    if (arguments == 0) return false;
    call = stack_[first];
    ++first;
  } else {
    const Function* f = function(index);
    if (!f) return false;
    call = f->name;
  }
  call += '(';
  // The stack keeps the arguments in written order, so with A1 and B2 on top, index 4 and two
  // arguments give SUM(A1,B2). An omitted argument is an empty entry and keeps its comma, as in
  // IF(A1,,2).
  for (std::size_t i = first; i < stack_.size(); ++i) {
    if (i > first) call += ',';
    call += stack_[i];
  }
  call += ')';
  stack_.resize(stack_.size() - arguments);
  stack_.push_back(std::move(call));
  return true;
}

// The length counts characters, not bytes. BIFF12 has 2 bytes of length and 16-bit text; BIFF8 has
// 1 byte of length, then an option byte whose low bit chooses 16-bit or 8-bit characters.
std::optional<std::string> Decompiler::string_literal() {
  std::string text;
  if (biff12()) {
    if (!in_.has(2)) return std::nullopt;
    const auto count = static_cast<std::size_t>(in_.le(2));
    if (!in_.has(count * 2)) return std::nullopt;
    text = encodings::utf16le_to_utf8(in_.take(count * 2));
  } else {
    if (!in_.has(2)) return std::nullopt;
    const auto count = static_cast<std::size_t>(in_.le(1));
    const bool wide = (in_.le(1) & 1) != 0;
    if (!in_.has(count * (wide ? 2 : 1))) return std::nullopt;
    text = wide ? encodings::utf16le_to_utf8(in_.take(count * 2)) : latin1_text(in_.take(count));
  }
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// Reads until the bytes run out. For =A1+1 the stack holds A1, then A1 and 1, and after token 0x03
// the single piece A1+1.
std::optional<std::string> Decompiler::run() {
  // Indexed by the token itself, so the three empty entries keep "+" at 0x03. The last three are
  // the reference operators: intersection, union and range.
  static constexpr std::array<std::string_view, 0x12> OPERATORS = {
      "", "", "", "+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
  while (!in_.done()) {
    const auto token = static_cast<std::uint8_t>(in_.le(1));
    if (token >= 0x03 && token <= 0x11) {
      if (!binary(OPERATORS[token])) return std::nullopt;
      continue;
    }
    // Operand classes (reference, value, array) share one meaning here.
    const std::uint8_t base = token >= 0x20 ? static_cast<std::uint8_t>((token & 0x1F) | 0x20) : token;
    // Tokens from 0x20 up come in classes 0x20 apart: 0x24, 0x44 and 0x64 all become 0x24 here.
    // Lower tokens stay as they are.
    switch (base) {
      case 0x12:
      case 0x13:
        if (stack_.empty()) return std::nullopt;
        stack_.back().insert(0, token == 0x12 ? "+" : "-");
        break;
      case 0x14:
        if (stack_.empty()) return std::nullopt;
        stack_.back() += '%';
        break;
      case 0x15:
        if (stack_.empty()) return std::nullopt;
        stack_.back() = "(" + stack_.back() + ")";
        break;
      case 0x16: stack_.emplace_back(); break;
      case 0x17: {
        auto literal = string_literal();
        if (!literal) return std::nullopt;
        stack_.push_back(std::move(*literal));
        break;
      }
      case 0x19: {
        if (!in_.has(3)) return std::nullopt;
        const auto flags = static_cast<std::uint8_t>(in_.le(1));
        const auto data = static_cast<std::uint16_t>(in_.le(2));
        // The table holds one 2-byte offset per choice and one more, so a count of 3 skips 8
        // bytes. Attributes that match neither branch leave the text alone and end after their 3
        // bytes.
        if (flags & 0x04) {  // choose: a jump table follows
          if (!in_.has((std::size_t{data} + 1) * 2)) return std::nullopt;
          in_.skip((std::size_t{data} + 1) * 2);
        } else if (flags & 0x10) {  // SUM of one argument
          // This attribute stands in for a function token, so the sum has to be written here;
          // index 4 is SUM.
          if (!function_call(4, 1)) return std::nullopt;
        }
        break;
      }
      case 0x1C:
        if (!in_.has(1)) return std::nullopt;
        stack_.emplace_back(error_text(static_cast<std::uint8_t>(in_.le(1))));
        break;
      case 0x1D:
        if (!in_.has(1)) return std::nullopt;
        stack_.emplace_back(in_.le(1) ? "TRUE" : "FALSE");
        break;
      case 0x1E:
        if (!in_.has(2)) return std::nullopt;
        stack_.push_back(std::to_string(in_.le(2)));
        break;
      case 0x1F:
        if (!in_.has(8)) return std::nullopt;
        stack_.push_back(document::sheet_text::number_text(in_.f64()));
        break;
      case 0x20:
        // The elements are not in this operand, so an array constant of any content reads as {}.
        if (!in_.has(biff12() ? 14 : 7)) return std::nullopt;
        in_.skip(biff12() ? 14 : 7);
        stack_.emplace_back("{}");
        break;
      case 0x21: {
        if (!in_.has(2)) return std::nullopt;
        const auto index = static_cast<std::uint16_t>(in_.le(2));
        const Function* f = function(index);
        if (!f || f->arguments < 0 || !function_call(index, static_cast<std::size_t>(f->arguments))) return std::nullopt;
        break;
      }
      case 0x22: {
        if (!in_.has(3)) return std::nullopt;
        const auto arguments = static_cast<std::size_t>(in_.le(1) & 0x7F);
        const auto index = static_cast<std::uint16_t>(in_.le(2) & 0x7FFF);
        if (!function_call(index, arguments)) return std::nullopt;
        break;
      }
      case 0x23: {
        if (!in_.has(4)) return std::nullopt;
        const auto index = static_cast<std::uint32_t>(biff12() ? in_.le(4) : in_.le(2));
        if (!biff12()) in_.skip(2);
        auto name = context_.name ? context_.name(index) : std::nullopt;
        stack_.push_back(name ? std::move(*name) : std::string("#NAME?"));
        break;
      }
      case 0x24:
      case 0x2C: {
        std::string out;
        // 0x2C holds offsets from the cell, as shared formulas do; 0x24 holds positions, and its
        // relative bits only decide about "$".
        if (!reference(out, base == 0x2C)) return std::nullopt;
        stack_.push_back(std::move(out));
        break;
      }
      case 0x25:
      case 0x2D: {
        std::string out;
        if (!area(out, base == 0x2D)) return std::nullopt;
        stack_.push_back(std::move(out));
        break;
      }
      case 0x26:
      case 0x27:
      case 0x28:
      case 0x29: {
        // Memory tokens only say how long the subexpression after them is.
        const std::size_t size = base == 0x29 ? 2 : 6;
        if (!in_.has(size)) return std::nullopt;
        in_.skip(size);
        break;
      }
      case 0x2A:
        // A deleted reference keeps the size of a live one, so the reader must step over it: 6 or
        // 4 bytes for a cell, 12 or 8 for an area.
        if (!in_.has(biff12() ? 6 : 4)) return std::nullopt;
        in_.skip(biff12() ? 6 : 4);
        stack_.emplace_back("#REF!");
        break;
      case 0x2B:
        if (!in_.has(biff12() ? 12 : 8)) return std::nullopt;
        in_.skip(biff12() ? 12 : 8);
        stack_.emplace_back("#REF!");
        break;
      case 0x39: {
        // Both formats take 6 bytes: 2 that are skipped, then 4 for the name's index, laid out as
        // in 0x23.
        if (!in_.has(biff12() ? 6 : 6)) return std::nullopt;
        in_.skip(2);
        const auto index = static_cast<std::uint32_t>(biff12() ? in_.le(4) : in_.le(2));
        if (!biff12()) in_.skip(2);
        auto name = context_.name ? context_.name(index) : std::nullopt;
        stack_.push_back(name ? std::move(*name) : std::string("#NAME?"));
        break;
      }
      case 0x3A:
      case 0x3B: {
        auto prefix = sheet_prefix();
        if (!prefix) return std::nullopt;
        // The sheet index precedes the position, so the prefix is read first and the position is
        // added to the same string.
        if (!(base == 0x3A ? reference(*prefix, false) : area(*prefix, false))) return std::nullopt;
        stack_.push_back(std::move(*prefix));
        break;
      }
      case 0x3C:
      case 0x3D: {
        const std::size_t size = 2 + (base == 0x3C ? (biff12() ? 6 : 4) : (biff12() ? 12 : 8));
        if (!in_.has(size)) return std::nullopt;
        in_.skip(size);
        stack_.emplace_back("#REF!");
        break;
      }
      // The operand length of an unknown token is not known either, so nothing after it could be
      // read. Token 0x01 ends here too; anchor_reference() is what reads that one.
      default: return std::nullopt;
    }
  }
  // A complete formula leaves one piece. None means there were no operands, more mean operands
  // that nothing joined.
  if (stack_.size() != 1) return std::nullopt;
  return std::move(stack_.front());
}

}  // namespace formula_detail

std::optional<std::string> decompile_formula(std::string_view tokens, const FormulaContext& context) {
  return formula_detail::Decompiler(tokens, context).run();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> anchor_reference(std::string_view tokens, TokenFormat format) {
  // ptgExp: the anchor's row and column.
  const std::size_t row_size = format == TokenFormat::Biff12 ? 4 : 2;
  // The token takes 5 bytes in BIFF8 and 7 in BIFF12. Any other first byte means the formula does
  // not point to an anchor.
  if (tokens.size() < 1 + row_size + 2 || tokens[0] != 0x01) return std::nullopt;
  formula_detail::Bytes in(tokens.substr(1));
  const auto row = static_cast<std::uint32_t>(in.le(row_size));
  const auto column = static_cast<std::uint32_t>(in.le(2));
  // Both count from 0: 01 02 00 01 00 in BIFF8 gives row 2 and column 1, which is cell B3.
  return std::pair(row, column);
}

}  // namespace quorvel::comparison::workbook
