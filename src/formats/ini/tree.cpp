#include "formats/ini/tree.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "formats/ini/lines.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::ini {

namespace {

constexpr std::string_view repeated_section =
    "{} INI repeats the section [{}] on line {}; its keys are read with the section's earlier keys";
constexpr std::string_view key_and_section = "{} INI has a key and a section both named {}; the section is used";
constexpr std::string_view both_forms = "{} INI writes the key at {} both as one value and as a list with []; the last one is used";
constexpr std::string_view duplicate_key = "{} INI contains a duplicate key at {}; the last value is used";
constexpr std::string_view indented_key =
    "{} INI indents the key at {} under the line above; it is read as a key of its own, not as part of that value";
constexpr std::string_view indented_pairing = "indented";

// A member of the tree while it is built: members are replaced in place, which the arena
// builder cannot do, so the tree is written out at the end.
struct Member {
  enum class Kind { Null, String, List, Section };
  std::string_view name;
  Kind kind = Kind::Null;
  std::string_view text;
  std::vector<std::string_view> list;
  std::size_t section = 0;  // index of the section's object
};

struct Object {
  // Objects of this many members or more find names through the index; smaller ones by a scan.
  static constexpr std::size_t indexed_from = 16;

  std::vector<Member> members;
  std::unordered_map<std::string_view, std::size_t> index;

  // The member of that name, appended (as null) when missing; the flag tells it was there.
  std::pair<Member*, bool> slot(std::string_view name) {
    if (members.size() < indexed_from) {
      for (Member& m : members)
        if (m.name == name) return {&m, true};
    } else if (const auto found = index.find(name); found != index.end()) {
      return {&members[found->second], true};
    }
    members.emplace_back().name = name;
    if (members.size() == indexed_from) {
      for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].name, i);
    } else if (members.size() > indexed_from) {
      index.emplace(name, members.size() - 1);
    }
    return {&members.back(), false};
  }
};

std::string compact_json(const Member& m) {
  switch (m.kind) {
    case Member::Kind::Null: return "null";
    case Member::Kind::String: return value::json_string(m.text);
    case Member::Kind::List: {
      std::string out = "[";
      for (std::size_t i = 0; i < m.list.size(); ++i) {
        if (i) out += ',';
        value::append_json_string(out, m.list[i]);
      }
      return out + "]";
    }
    case Member::Kind::Section: return "{}";
  }
  return {};
}

std::string pairing_key(std::string_view path, const Member& replaced) {
  std::string key(path);
  key += '\0';
  key += compact_json(replaced);
  return key;
}

void write_value(const Member& m, const std::vector<Object>& sections, value::TreeBuilder& out) {
  switch (m.kind) {
    case Member::Kind::Null: out.null(); return;
    case Member::Kind::String: out.string(m.text); return;
    case Member::Kind::List:
      out.begin_array();
      for (const std::string_view item : m.list) out.string(item);
      out.end();
      return;
    case Member::Kind::Section:
      out.begin_object();
      for (const Member& member : sections[m.section].members) {
        out.name(member.name);
        write_value(member, sections, out);
      }
      out.end();
      return;
  }
}

std::size_t indentation(std::string_view content) noexcept { return content.find_first_not_of(" \t"); }

class TreeRules {
 public:
  explicit TreeRules(std::string_view label) : label_(label), objects_(1) {}

  void section(std::string_view name, std::size_t line_number) {
    const std::string path = value::object_path("$", name);
    auto [member, present] = objects_[0].slot(name);
    // A repeated section only adds keys; a key of the section's name is lost.
    if (present && member->kind != Member::Kind::Section) leaves_out_ = true;
    if (present && member->kind == Member::Kind::Section) {
      warnings_.emplace_back(path, warnings::SourceWarning::plain(fmt::format(repeated_section, label_, name, line_number)));
    } else {
      if (present)
        warnings_.emplace_back(path, warnings::SourceWarning::paired(fmt::format(key_and_section, label_, name),
                                                                     pairing_key(path, *member)));
      const std::size_t made = objects_.size();
      const std::size_t at = static_cast<std::size_t>(member - objects_[0].members.data());
      objects_.emplace_back();
      member = &objects_[0].members[at];  // the objects may have moved
      *member = Member{name, Member::Kind::Section, {}, {}, made};
    }
    current_ = member->section;
    section_path_ = path;
  }

  void entry(const Line& line) {
    const std::string_view key = line.key;
    const bool list = key.size() > 2 && key.ends_with("[]");
    const std::string_view name = list ? key.substr(0, key.size() - 2) : key;
    auto [member, present] = objects_[current_].slot(name);
    if (list && present && member->kind == Member::Kind::List) {
      member->list.push_back(line.text);
      return;
    }
    if (present) leaves_out_ = true;
    Member next;
    next.name = name;
    if (list) {
      next.kind = Member::Kind::List;
      next.list.push_back(line.text);
    } else if (line.has_value) {
      next.kind = Member::Kind::String;
      next.text = line.text;
    }
    if (present) {
      const std::string path = value::object_path(current_ == 0 ? std::string_view("$") : section_path_, name);
      const bool forms_differ = (member->kind == Member::Kind::List) != list;
      warnings_.emplace_back(path, warnings::SourceWarning::paired(fmt::format(fmt::runtime(forms_differ ? both_forms : duplicate_key), label_, path),
                                                                   pairing_key(path, *member)));
    }
    *member = std::move(next);
  }

  // An indented key without a value under another key is what other readers take for the next
  // line of that value. Whether a line is indented changes nothing in the tree, so the warning
  // is what lets a change of indentation count.
  void indented(const Line& line) {
    const std::string path = value::object_path(current_ == 0 ? std::string_view("$") : section_path_, line.key);
    std::string key = path;
    key += '\0';
    key += indented_pairing;
    warnings_.emplace_back(path, warnings::SourceWarning::paired(fmt::format(indented_key, label_, path), std::move(key)));
  }

  Parsed finish() {
    value::TreeBuilder out;
    Member root{{}, Member::Kind::Section, {}, {}, 0};
    write_value(root, objects_, out);
    return Parsed{std::move(warnings_), {}, out.finish(), leaves_out_};
  }

 private:
  std::string_view label_;
  std::vector<Object> objects_;  // the root first, then the sections
  std::size_t current_ = 0;
  bool leaves_out_ = false;
  std::string section_path_;
  std::vector<std::pair<std::string, warnings::SourceWarning>> warnings_;
};

}  // namespace

std::expected<Parsed, errors::AppError> parse(std::string_view text, std::string_view label) {
  if (text.size() >= 3 && text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(3);
  auto read = lines(text, label);
  if (!read) return std::unexpected(std::move(read.error()));
  TreeRules rules(label);
  // The indentation of the key whose value an indented line would continue; none after a header.
  std::optional<std::size_t> value_indent;
  for (std::size_t i = 0; i < read->size(); ++i) {
    const Line& line = (*read)[i];
    if (line.kind == Line::Kind::Section) {
      rules.section(line.text, i + 1);
      value_indent.reset();
    } else if (line.kind == Line::Kind::Entry) {
      rules.entry(line);
      // Blank lines and comments between do not end a value for the readers that continue one.
      const std::size_t indent = indentation(line.content);
      if (value_indent && indent > *value_indent && !line.has_value) rules.indented(line);
      else value_indent = indent;
    }
  }
  return rules.finish();
}

}  // namespace quorvel::comparison::ini
