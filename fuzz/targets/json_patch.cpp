// JSON Patch and merge patch generation: the input's two parts between a NUL byte are the left and
// the right JSON text. The JSON Patch, applied to the left data by the small RFC 6902 applier below,
// gives the right data; so does the merge patch by RFC 7396, except where its notes say it cannot
// (nulls it cannot set). Patches and notes are valid UTF-8, and a patch reads back as JSON.

#include <cstdint>
#include <string>

#include "base/value/tree_bridge.hpp"
#include "formats/json/document.hpp"
#include "engines/json_patch/generation.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"

namespace {

using namespace quorvel;
using value::Value;

// Same data: numbers by their exact decimal value, members in any order.
bool same(const Value& a, const Value& b) {
  // Kinds are matched first, so each as_ call below runs only on a value of its own kind.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case value::Kind::Null: return true;
    case value::Kind::Boolean: return a.as_bool() == b.as_bool();
    case value::Kind::Number:
      return value::canonical_number(value::json_number_text(a.as_number())) ==
             value::canonical_number(value::json_number_text(b.as_number()));
    case value::Kind::String: return a.as_string() == b.as_string();
    case value::Kind::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      // Equal lengths must be settled before the loop, which indexes y by the positions of x.
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same(x[i], y[i])) return false;
      }
      return true;
    }
    case value::Kind::Object: {
      // With names unique in each object, equal sizes and every name of a found in b leave no room
      // for an extra member in b, so one direction of lookup is enough.
      if (a.as_object().size() != b.as_object().size()) return false;
      for (const auto& [name, member] : a.as_object()) {
        const Value* other = b.get(name);
        if (other == nullptr || !same(member, *other)) return false;
      }
      return true;
    }
  }
  return false;
}

// Splits at each slash first and decodes escapes afterwards, so an escaped slash inside a name
// never separates tokens. The empty pointer gives no tokens and means the whole document, while
// "/" gives one empty token, the member with the empty name. "/a~1b/0" gives "a/b" and "0".
std::vector<std::string> pointer_tokens(std::string_view pointer) {
  std::vector<std::string> tokens;
  if (pointer.empty()) return tokens;
  FUZZ_CHECK(pointer.front() == '/');
  std::size_t start = 1;
  while (true) {
    const std::size_t end = pointer.find('/', start);
    std::string token(pointer.substr(start, end == std::string_view::npos ? end : end - start));
    std::string decoded;
    for (std::size_t i = 0; i < token.size(); ++i) {
      // One pass from left to right, stepping over both characters of an escape, keeps decoded
      // text from being decoded again: "~01" becomes "~1" and not "/". A tilde without 0 or 1
      // after it stays as it is.
      if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
        decoded += token[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        decoded += token[i];
      }
    }
    tokens.push_back(std::move(decoded));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return tokens;
}

// The limit is inclusive, and callers choose it: the last index for reading or removing, the size
// for adding. The digit test comes before the conversion because std::stoull alone would accept
// leading white space, a sign or trailing text. "0" passes, "01" does not.
std::size_t array_index(const std::string& token, std::size_t limit) {
  FUZZ_CHECK(!token.empty() && token.find_first_not_of("0123456789") == std::string::npos);
  FUZZ_CHECK(token == "0" || token.front() != '0');
  const std::size_t index = std::stoull(token);
  FUZZ_CHECK(index <= limit);
  return index;
}

// The container holding the last token, walked to by the others.
Value& parent_of(Value& root, const std::vector<std::string>& tokens) {
  Value* at = &root;
  // Stops before the last token, which the caller resolves itself. With one token the loop does
  // not run and the root is the parent. The returned reference points into the tree, so it must be
  // used before the tree is changed elsewhere.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (auto* items = at->if_array()) {
      at = &(*items)[array_index(tokens[i], items->size() - 1)];
    } else {
      FUZZ_CHECK(at->is_object());
      at = at->get(tokens[i]);
      FUZZ_CHECK(at != nullptr);
    }
  }
  return *at;
}

// Takes the value out and returns it, which lets a move put it back at another place. The root has
// no parent to be removed from, hence the check for at least one token.
Value remove_at(Value& root, const std::vector<std::string>& tokens) {
  FUZZ_CHECK(!tokens.empty());
  Value& parent = parent_of(root, tokens);
  if (auto* items = parent.if_array()) {
    FUZZ_CHECK(!items->empty());
    const std::size_t index = array_index(tokens.back(), items->size() - 1);
    // The element is moved out before erase, which shifts the later elements down over its slot.
    Value taken = std::move((*items)[index]);
    items->erase(items->begin() + static_cast<std::ptrdiff_t>(index));
    return taken;
  }
  FUZZ_CHECK(parent.is_object());
  auto removed = parent.as_object().remove(tokens.back());
  FUZZ_CHECK(removed.has_value());
  return std::move(removed->second);
}

void add_at(Value& root, const std::vector<std::string>& tokens, Value v) {
  if (tokens.empty()) {
    root = std::move(v);
    return;
  }
  Value& parent = parent_of(root, tokens);
  if (auto* items = parent.if_array()) {
    // Adding may name the position just past the end, so the limit is the size: in an array of
    // two, "2" and "-" both append, while "1" inserts between the elements.
    const std::size_t index = tokens.back() == "-" ? items->size() : array_index(tokens.back(), items->size());
    items->insert(items->begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
    return;
  }
  FUZZ_CHECK(parent.is_object());
  parent.as_object().insert(tokens.back(), std::move(v));
}

// Operations run in order on the same document, so each path is resolved against what the earlier
// operations left behind.
void apply_json_patch(Value& document, const Value& patch) {
  FUZZ_CHECK(patch.is_array());
  for (const Value& op : patch.as_array()) {
    const std::string& name = op.get("op")->as_string();
    const auto path = pointer_tokens(op.get("path")->as_string());
    if (name == "add") {
      add_at(document, path, *op.get("value"));
    } else if (name == "remove") {
      remove_at(document, path);
    } else if (name == "replace") {
      // The whole document is assigned directly, since remove_at demands a token.
      if (path.empty()) {
        document = *op.get("value");
      } else {
        // Removing first proves that the target exists. For the last element of an array the index
        // then equals the shortened size, which add_at still accepts.
        remove_at(document, path);
        add_at(document, path, *op.get("value"));
      }
    } else {
      FUZZ_CHECK(name == "move");
      // The value leaves the tree before the target path is walked, so that path counts without
      // it: moving /0 to /2 in [a, b, c] goes through [b, c] and ends as [b, c, a].
      Value moved = remove_at(document, pointer_tokens(op.get("from")->as_string()));
      add_at(document, path, std::move(moved));
    }
  }
}

void apply_merge_patch(Value& target, const Value& patch) {
  // Anything but an object replaces the target whole, so arrays are never merged element by
  // element.
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  // A target that is no object gives way to an empty one before members are merged: 5 patched with
  // {"a":1} becomes {"a":1}.
  if (!target.is_object()) target = Value::object();
  for (const auto& [name, member] : patch.as_object()) {
    // Null stands for removal, which is why a merge patch cannot set a member to null and the
    // entry point has to allow for that.
    if (member.is_null()) {
      target.as_object().remove(name);
    } else {
      apply_merge_patch(target[name], member);
    }
  }
}

// The patch text as data; numbers must keep what the documents said, so both sides have plain ones.
Value patch_value(const std::string& text) {
  FUZZ_CHECK(encodings::is_valid_utf8(text));
  auto read = comparison::json::read_strict(text);
  FUZZ_CHECK(read.has_value());
  return std::move(read->value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  if (parts.size() != 2) return 0;
  const comparison::data::FormatPair formats{comparison::data::DataFormat::Json, comparison::data::DataFormat::Json};
  using comparison::data::DataInput;
  using comparison::json_patch::PatchFormat;
  // Both texts are also parsed on their own here, to judge below whether the generator was right
  // to succeed or fail.
  auto left = comparison::json::parse_noting_leniency(parts[0], "Left");
  auto right = comparison::json::parse_noting_leniency(parts[1], "Right");
  for (const PatchFormat kind : {PatchFormat::JsonPatch, PatchFormat::MergePatch}) {
    auto patch = comparison::json_patch::generate_inputs(formats, DataInput::bytes(parts[0]), DataInput::bytes(parts[1]),
                                                         {}, std::nullopt, kind);
    if (!patch) {
      FUZZ_CHECK(encodings::is_valid_utf8(patch.error().describe()));
      // When both texts parse, the only failure accepted is ExportFailed; with an unreadable side
      // any kind will do.
      FUZZ_CHECK(!left || !right || patch.error().kind() == errors::AppError::Kind::ExportFailed);
      continue;
    }
    FUZZ_CHECK(left && right);
    for (const auto& note : patch->notes) FUZZ_CHECK(encodings::is_valid_utf8(note));
    const Value applied_patch = patch_value(patch->text);
    // Spellings beyond a double's digits are kept in the patch text but not in the applier's data.
    if (left->document.has_spelled_numbers() || right->document.has_spelled_numbers()) continue;
    // Built anew for each patch kind, because applying a patch changes the document.
    Value document = value::to_value(left->document.root());
    const Value wanted = value::to_value(right->document.root());
    if (kind == PatchFormat::JsonPatch) {
      apply_json_patch(document, applied_patch);
      FUZZ_CHECK(same(document, wanted));
    } else {
      bool nulls_lost = false;
      // One such note is enough to waive the equality check, but the merge patch is still applied.
      for (const auto& note : patch->notes) nulls_lost = nulls_lost || note.starts_with("A merge patch cannot set ");
      apply_merge_patch(document, applied_patch);
      FUZZ_CHECK(nulls_lost || same(document, wanted));
    }
  }
  return 0;
}
