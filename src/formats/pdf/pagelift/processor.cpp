/*
 * Interprets page content streams and extracts their text. process_stream_at_depth checks the
 * depth, byte and operation limits, then runs an Interpreter over the content; that keeps the
 * graphics state up to date and hands strings to show_text, which places each glyph and passes it
 * to the text sink. A drawn form comes back through process_stream_at_depth one level deeper, with
 * the same processor state and sink. Exceeded limits and lexing errors return as a Status, while
 * bad operands and missing resources throw a fault.
 */
#include <algorithm>

#include <fmt/format.h>

#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/internal/content.hpp"
#include "formats/pdf/pagelift/internal/processor.hpp"

namespace quorvel::pagelift {

using objects::Object;

namespace {

constexpr std::size_t max_saved_states = 65'536;

// The path is never painted: only whether it is empty and its last segment matter (for `v`).
struct PathEnd {
  enum class Kind { None, Point, Rectangle, Close };
  Kind kind = Kind::None;
  double x = 0, y = 0;
};

// number and name read through this check, so their callers need no count test of their own: a
// missing operand faults here.
const content::Value& operand(const content::Operation& op, std::size_t index) {
  if (index >= op.stored) {
    fault(index_out_of_range);
  }
  return op.operands[index];
}

double number(const content::Operation& op, std::size_t index) {
  const content::Value& v = operand(op, index);
  if (!v.is_number()) {
    fault("not a number");
  }
  return v.number;
}

const std::string& name(const content::Operation& op, std::size_t index) {
  const content::Value& v = operand(op, index);
  if (v.kind != content::Value::Kind::Name) {
    fault("operation for name attempted on object of type " + v.render());
  }
  return v.bytes;
}

// Demands equality, so a surplus operand faults as well as a missing one.
void expect_count(const content::Operation& op, std::size_t count) {
  if (op.count != count) {
    fault(fmt::format("assertion `left == right` failed (left: {}, right: {})", op.count, count));
  }
}

Transform six(const content::Operation& op) {
  expect_count(op, 6);
  return {number(op, 0), number(op, 1), number(op, 2), number(op, 3), number(op, 4), number(op, 5)};
}

std::vector<double> colour_operands(const content::Operation& op) {
  std::vector<double> out;
  out.reserve(op.stored);
  for (std::size_t i = 0; i < op.stored; ++i) out.push_back(number(op, i));
  // Operands beyond the stored ones are known only through this flag, so a non-number among them
  // still faults.
  if (!op.extra_all_numbers) {
    fault("not a number");
  }
  return out;
}

// Runs one content stream. The processor state and the sink are references shared with the
// interpreters of nested forms; the graphics state, its stack and the path belong to this object
// and end with it.
class Interpreter {
 public:
  Interpreter(Processor::State& processor, Object resources, PlainTextOutput& sink, int depth)
      : processor_(processor), resources_(resources), sink_(sink), depth_(depth) {}

  Status run(std::string_view content) {
    content::Lexer lexer(content);
    content::Operation op;
    std::optional<content::LexError> error;
    while (lexer.next(op, true, error)) {
      if (auto status = execute(op); !status) return status;
    }
    // The loop ends both at the end of the content and on a lexing error, so the two are told
    // apart only here.
    if (error) {
      return std::unexpected(OutputError::pdf(fmt::format("content stream: {} at offset {}", error->what, error->offset)));
    }
    return {};
  }

 private:
  // Sets both matrices together. Showing text then moves text_matrix alone, and the next line move
  // starts again from line_matrix_.
  void set_text_line(const Transform& line) {
    line_matrix_ = line;
    state_.text_matrix = line;
  }

  void append_path(PathEnd end) {
    path_ = end;
  }

  void select_font(const content::Operation& op) {
    Object fonts = objects::get_dictionary(resources_, "Font");
    const std::string& font_name = name(op, 0);
    auto cached = processor_.fonts_by_name.find(font_name);
    if (cached != processor_.fonts_by_name.end()) {
      state_.font = cached->second;
    } else {
      Object entry = objects::entry(fonts, font_name);
      SharedFont font;
      if (entry.isIndirect()) {
        QPDFObjGen id = entry.getObjGen();
        // Keyed by object and generation number, so a font object reached under several names is
        // built once.
        auto key = std::make_pair(id.getObj(), id.getGen());
        auto it = processor_.fonts_by_object.find(key);
        if (it != processor_.fonts_by_object.end()) {
          font = it->second;
        } else {
          font = make_font(objects::maybe_deref(entry));
          processor_.fonts_by_object.emplace(key, font);
        }
      } else {
        // A font written directly in the dictionary has no object number to be shared by, so only
        // its name is cached. get_dictionary also faults here when the name is missing.
        font = make_font(objects::get_dictionary(fonts, font_name));
      }
      processor_.fonts_by_name[font_name] = font;
      state_.font = std::move(font);
    }
    state_.font_size = number(op, 1);
  }

  Status draw_xobject(const content::Operation& op) {
    Object xobjects = objects::get_dictionary(resources_, "XObject");
    const std::string& xobject_name = name(op, 0);
    Object stream = objects::get_stream(xobjects, xobject_name);
    Object dictionary = stream.getDict();
    // An XObject that is not a form, such as an image, is passed over without an error.
    if (objects::maybe_get_name(dictionary, "Subtype") != std::optional<std::string>("Form")) {
      return {};
    }
    Object own = objects::maybe_deref(objects::entry(dictionary, "Resources"));
    // A form with no resource dictionary of its own uses that of the stream drawing it.
    Object resources = own.isDictionary() && !own.isStream() ? own : resources_;
    // The min keeps the unsigned subtraction from wrapping. get_contents can return one byte more
    // than this budget, and that byte makes process_stream_at_depth refuse the form instead of
    // reading a shortened one.
    std::uint64_t budget = max_stream_bytes_per_page - std::min(processor_.stream_bytes, max_stream_bytes_per_page);
    std::string content = objects::get_contents(stream, static_cast<std::size_t>(budget));
    return process_stream_at_depth(processor_, std::move(content), resources, sink_, depth_ + 1);
  }

  Status show_array(const content::Value& array) {
    for (const content::Value& item : array.items) {
      if (item.is_number()) {
        // Adjustments are thousandths of the font size and are subtracted: -250 at size 12 with a
        // scaling of 1 moves the text right by 3.
        double tx = -item.number / 1000.0 * state_.font_size * state_.horizontal_scaling;
        state_.text_matrix = Transform::translation(tx, 0) * state_.text_matrix;
      } else if (item.kind == content::Value::Kind::String) {
        if (auto status = show_text(state_, item.bytes, sink_); !status) return status;
      }
    }
    return {};
  }

  // Starts from the line matrix, so the width of text already shown has no effect. A leading of 14
  // moves by -14 in y.
  void next_line() { set_text_line(Transform::translation(0, -state_.leading) * line_matrix_); }

  Status execute(const content::Operation& op) {
    std::string_view o = op.op;
    // The longest operator handled below has three characters; longer ones are ignored.
    if (o.size() > 3) return {};
    // An operator of two or three characters switches on 0, which matches no case, and goes on to
    // the comparisons below.
    switch (o.size() == 1 ? o[0] : 0) {
      case 'q':
        // Saved states beyond a depth no real page reaches are counted, not copied, so that a
        // stream of nothing but q stays within memory.
        if (stack_.size() >= max_saved_states) {
          ++uncopied_saves_;
        } else {
          stack_.push_back(state_);
        }
        return {};
      case 'Q':
        // Uncopied saves are the innermost ones, so they must be used up before the stack is
        // popped. A Q with nothing saved is ignored.
        if (uncopied_saves_ > 0) {
          --uncopied_saves_;
        } else if (!stack_.empty()) {
          state_ = std::move(stack_.back());
          stack_.pop_back();
        }
        return {};
      case 'w': state_.line_width = number(op, 0); return {};
      case 'm':
      case 'l': {
        double x = number(op, 0), y = number(op, 1);
        append_path({PathEnd::Kind::Point, x, y});
        return {};
      }
      case 'c': {
        // Read only for the checks: a control point that is missing or not a number faults
        // although its value is unused.
        for (std::size_t i = 0; i < 4; ++i) number(op, i);
        double x = number(op, 4), y = number(op, 5);
        append_path({PathEnd::Kind::Point, x, y});
        return {};
      }
      case 'v': {
        double x2 = number(op, 0), y2 = number(op, 1), x3 = number(op, 2), y3 = number(op, 3);
        (void)x2;
        (void)y2;
        // The curve of v takes the current point as its first control point, so an empty path
        // cannot start with it. A rectangle or a closed path is refused as well.
        if (path_.kind == PathEnd::Kind::None) fault(absent_value);
        if (path_.kind != PathEnd::Kind::Point) fault("no current point");
        append_path({PathEnd::Kind::Point, x3, y3});
        return {};
      }
      case 'y': {
        number(op, 0);
        number(op, 1);
        double x = number(op, 2), y = number(op, 3);
        append_path({PathEnd::Kind::Point, x, y});
        return {};
      }
      case 'h': append_path({PathEnd::Kind::Close, 0, 0}); return {};
      case 'F':
      case 'S':
      case 'f':
      case 'n': path_ = {}; return {};
      case '\'': {
        next_line();
        return show_string(op, 0);
      }
      case '"': {
        // Both spacings must be set before the string is shown, because show_text reads them, and
        // they stay in force afterwards.
        state_.word_spacing = number(op, 0);
        state_.character_spacing = number(op, 1);
        next_line();
        return show_string(op, 2);
      }
      default: break;
    }
    if (o == "cm") {
      // The new matrix goes on the left, so it acts on coordinates before the transform already in
      // force.
      state_.ctm = six(op) * state_.ctm;
    } else if (o == "re") {
      for (std::size_t i = 0; i < 4; ++i) number(op, i);
      append_path({PathEnd::Kind::Rectangle, 0, 0});
    } else if (o == "CS" || o == "cs") {
      const std::string& space_name = name(op, 0);
      (o == "CS" ? state_.stroke_color_space : state_.fill_color_space) = colour::make_colorspace(space_name, resources_);
    } else if (o == "SC" || o == "SCN") {
      // Operands for a pattern may include its name, on which colour_operands would fault, so they
      // are not read.
      state_.stroke_color = std::holds_alternative<colour::Pattern>(state_.stroke_color_space)
                                ? std::vector<double>{}
                                : colour_operands(op);
    } else if (o == "sc" || o == "scn") {
      state_.fill_color = std::holds_alternative<colour::Pattern>(state_.fill_color_space)
                              ? std::vector<double>{}
                              : colour_operands(op);
    } else if (o == "BT" || o == "ET") {
      set_text_line(Transform{});
    } else if (o == "Tc") {
      state_.character_spacing = number(op, 0);
    } else if (o == "Tw") {
      state_.word_spacing = number(op, 0);
    } else if (o == "TL") {
      state_.leading = number(op, 0);
    } else if (o == "Ts") {
      state_.rise = number(op, 0);
    } else if (o == "Tz") {
      // The operand is a percentage: 80 becomes a factor of 0.8.
      state_.horizontal_scaling = number(op, 0) / 100.0;
    } else if (o == "Tf") {
      select_font(op);
    } else if (o == "Td" || o == "TD") {
      expect_count(op, 2);
      double tx = number(op, 0), ty = number(op, 1);
      // A TD of 0 and -14 sets the leading to 14, so a following T* moves down by the same amount.
      if (o == "TD") state_.leading = -ty;
      set_text_line(Transform::translation(tx, ty) * line_matrix_);
    } else if (o == "Tm") {
      set_text_line(six(op));
    } else if (o == "T*") {
      next_line();
    } else if (o == "Tj") {
      const content::Value& v = operand(op, 0);
      if (v.kind != content::Value::Kind::String) {
        fault("unexpected Tj operand " + op.render());
      }
      return show_text(state_, v.bytes, sink_);
    } else if (o == "TJ") {
      const content::Value& v = operand(op, 0);
      // Any other kind of operand is ignored here, whereas Tj faults on one that is not a string.
      if (v.kind == content::Value::Kind::Array) return show_array(v);
    } else if (o == "gs") {
      Object states = objects::get_dictionary(resources_, "ExtGState");
      Object parameters = objects::get_dictionary(states, name(op, 0));
      colour::apply_state(parameters, state_.soft_mask);
    } else if (o == "Do") {
      return draw_xobject(op);
    }
    return {};
  }

  Status show_string(const content::Operation& op, std::size_t index) {
    const content::Value& v = operand(op, index);
    if (v.kind != content::Value::Kind::String) {
      fault("unexpected operand " + op.render());
    }
    return show_text(state_, v.bytes, sink_);
  }

  Processor::State& processor_;
  Object resources_;
  PlainTextOutput& sink_;
  int depth_;
  GraphicsState state_;
  std::vector<GraphicsState> stack_;
  std::size_t uncopied_saves_ = 0;
  Transform line_matrix_;
  PathEnd path_;
};

}  // namespace

Status PlainTextOutput::output_character(const Transform& trm, double w0, double, double font_size,
                                         std::string_view glyph) {
  double x = 0, y = 0;
  page_flip_.map(trm.e, trm.f, x, y);
  double s = font_size;
  // For upright text b and c are zero and this is the font size times the root of a times d: size
  // 1 under a matrix scaling by 12 gives 12.
  double size = std::sqrt((s * trm.a + s * trm.c) * (s * trm.b + s * trm.d));
  // Only the first glyph of a string is compared with the previous end, so gaps inside a string
  // add nothing.
  if (at_string_start_) {
    double dy = std::fabs(y - line_y_);
    // The two tests can both hold. At size 12 a drop of 24 to an x left of the previous end gives
    // two breaks, a blank line, while a drop of 14 gives one.
    if (dy > 1.5 * size) text_.push_back('\n');
    if (dy > 0.5 * size && x < line_end_x_) text_.push_back('\n');
    // At size 12 a gap of more than 1.2 becomes a space.
    if (x > line_end_x_ + 0.1 * size) text_.push_back(' ');
  }
  text_.append(glyph);
  at_string_start_ = false;
  line_y_ = y;
  // The end is taken without character or word spacing, so such spacing counts as part of the gap
  // before the next string.
  line_end_x_ = x + w0 * size;
  if (text_.size() > max_page_text_bytes) {
    return std::unexpected(OutputError::safety_limit("text bytes per page"));
  }
  return {};
}

Status show_text(GraphicsState& state, std::string_view bytes, PlainTextOutput& sink) {
  if (!state.font) {
    fault(absent_value);
  }
  // Marks the next glyph as the first of a string; after an empty string the mark stays set for
  // the one that follows.
  sink.start_string();
  const PdfFont& font = *state.font;
  std::size_t pos = 0;
  while (auto next = font.next_char(bytes, pos)) {
    auto [code, length] = *next;
    // The font size is left out of this matrix because output_character multiplies it in itself.
    Transform scale{state.horizontal_scaling, 0, 0, 1, 0, state.rise};
    Transform trm = scale * state.text_matrix * state.ctm;
    double w0 = font.get_width(code) / 1000.0;
    // Word spacing is added only for code 32 written as a single byte; a longer code with the
    // value 32 does not get it.
    double spacing = state.character_spacing + (code == 32 && length == 1 ? state.word_spacing : 0);
    std::string glyph = font.decode_char(code);
    if (auto status = sink.output_character(trm, w0, spacing, state.font_size, glyph); !status) {
      return status;
    }
    // A width of 600 at size 10 with a spacing of 1 and a scaling of 1 advances by 0.6 * 10 + 1 =
    // 7. The move comes after the output, so the glyph is placed at its own start.
    double tx = (w0 * state.font_size + spacing) * state.horizontal_scaling;
    state.text_matrix = Transform::translation(tx, 0) * state.text_matrix;
  }
  return {};
}

Status process_stream_at_depth(Processor::State& processor, std::string content, Object resources,
                               PlainTextOutput& sink, int depth) {
  if (depth > max_form_depth) {
    return std::unexpected(OutputError::safety_limit("form recursion depth"));
  }
  // Keeps the addition below from wrapping, which would let a huge total pass the page limit.
  if (content.size() > std::numeric_limits<std::uint64_t>::max() - processor.stream_bytes) {
    return std::unexpected(OutputError::safety_limit("processed stream bytes"));
  }
  processor.stream_bytes += content.size();
  if (processor.stream_bytes > max_stream_bytes_per_page) {
    return std::unexpected(OutputError::safety_limit("processed stream bytes per page"));
  }
  std::uint64_t allowance = max_operations_per_page - std::min(processor.operation_count, max_operations_per_page);
  // The whole stream is counted before any of it runs, so one that is too long or cannot be read
  // adds no text.
  content::Count count = content::count_operations(content, allowance);
  if (count.operations > allowance) {
    return std::unexpected(OutputError::safety_limit("content operations per page"));
  }
  if (count.error) {
    return std::unexpected(
        OutputError::pdf(fmt::format("content stream: {} at offset {}", count.error->what, count.error->offset)));
  }
  // Added before the run because forms drawn by this stream work out their own allowance from the
  // total.
  processor.operation_count += count.operations;
  Interpreter interpreter(processor, resources, sink, depth);
  return interpreter.run(content);
}

}  // namespace quorvel::pagelift
