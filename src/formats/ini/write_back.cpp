/*
 * Turns a data tree into INI text by editing an existing text line by line. The tree is first
 * checked and flattened into wanted root keys and sections, then the target is read into lines
 * with an owner for each and the last line of each section and key. The writer walks those lines
 * once, keeping, rewriting or leaving out each one and adding new keys where their section ends,
 * and puts new sections at the end. Both reading steps can refuse, and nothing is written until
 * both have passed.
 */
#include "formats/ini/write_back.hpp"

#include <set>

#include <fmt/format.h>

#include "base/value/exact_number_marker.hpp"
#include "base/value/paths.hpp"
#include "formats/ini/lines.hpp"

namespace quorvel::comparison::ini {

namespace {

// Takes two arguments, the kind of value and then the path; the two sentences below take the path
// alone.
constexpr std::string_view ONLY_TEXT =
    "An INI file holds only text, in sections, so the {} at {} cannot be written to it. Edit the file directly "
    "instead.";
constexpr std::string_view CANNOT_HOLD =
    "An INI file cannot hold the key or value at {} as it is: INI trims the spaces around them, ends them at a line "
    "break, and reads = : [ ; and # itself. Edit the file directly instead.";
constexpr std::string_view REPEATS =
    "This INI file repeats the key or section at {}, so a change cannot be written back without changing which value "
    "is read. Edit the file directly instead.";
// Used when no entry in the target has a separator to copy, as in an empty text.
constexpr std::string_view DEFAULT_SEPARATOR = " = ";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view LIST_SUFFIX = "[]";

bool iw_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// Lets an empty value be written without blanks after its separator: " = " becomes " =".
std::string_view iw_right_trimmed(std::string_view s) noexcept {
  while (!s.empty() && iw_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The reader trims outer blanks and ends a value at a line break, so text with either would not
// read back as itself.
bool iw_text_fits(std::string_view text) noexcept {
  if (!text.empty() && (iw_blank(text.front()) || iw_blank(text.back()))) return false;
  return text.find_first_of("\r\n") == std::string_view::npos;
}


// The sentence is chosen at run time, so its placeholders are not checked at compile time: it must
// have exactly one, for the path.
errors::AppError iw_refusal(std::string_view sentence, std::string_view path) {
  return errors::AppError::native(fmt::format(fmt::runtime(sentence), path));
}

errors::AppError iw_only_text(const value::Node& v, std::string_view path) {
  return errors::AppError::native(fmt::format(ONLY_TEXT, value::written_kind(v), path));
}

// An object that marker_spelling recognises is not a section. It is handled as a single value
// instead, and entry refuses it because it is neither null nor text.
bool iw_section_value(const value::Node& v) { return v.is_object() && !value::marker_spelling(v); }

// Stops at the first member that cannot be written. Root members that are sections go to the
// sections map and the others become root entries, so the order of the two kinds in the tree does
// not matter.
std::expected<Wanted, errors::AppError> iw_wanted(const value::Node& root) {
  if (!iw_section_value(root)) return std::unexpected(iw_only_text(root, "$"));
  Wanted wanted;
  for (const auto& [name, v] : root.fields()) {
    const std::string path = value::object_path("$", name);
    if (!iw_section_value(v)) {
      auto made = wanted_entry(name, v, path);
      if (!made) return std::unexpected(std::move(made.error()));
      wanted.root.insert_or_assign(std::move(made->first), std::move(made->second));
      continue;
    }
    if (!writable_name(name, true)) return std::unexpected(iw_refusal(CANNOT_HOLD, path));
    // Made even when the object has no keys, so that an empty section still gets its header.
    WantedEntries& section = wanted.sections[std::string(name)];
    section.clear();
    for (const auto& [key, w] : v.fields()) {
      auto made = wanted_entry(key, w, value::object_path(path, key));
      if (!made) return std::unexpected(std::move(made.error()));
      section.insert_or_assign(std::move(made->first), std::move(made->second));
    }
  }
  return wanted;
}

using iw_Section = std::optional<std::string_view>;  // none for the root
using iw_Pair = std::pair<iw_Section, std::string_view>;

// The target read for writing: who owns each line, and where each section and key ends.
struct iw_Target {
  // The names in the sets and maps below are views taken from these lines, not copies, so the text
  // that was read must outlive this struct.
  std::vector<Line> lines;
  std::string separator{DEFAULT_SEPARATOR};
  bool separator_found = false;
  // Decides whether a line stays: it is left out when its owner is a section that is no longer
  // wanted.
  std::vector<iw_Section> owner;
  std::set<std::string_view> headers;
  // The last header or entry line of a section. Comments and blank lines do not count, so new keys
  // land before a trailing comment.
  std::map<iw_Section, std::size_t> section_last;
  // Keyed by the key as written, so k and k[] are different entries here.
  std::map<iw_Pair, std::size_t> key_last;
  bool has_root_entry = false;
};

std::string iw_name_path(iw_Section section, std::string_view name) {
  return section ? value::object_path(value::object_path("$", *section), name) : value::object_path("$", name);
}

// Refuses a target in which a key is replaced by a later line, because editing one of the two
// lines could change which value is read. A repeated header alone is accepted; its section then
// ends at the last of its parts.
std::expected<iw_Target, errors::AppError> iw_read_target(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  auto read = lines(text, "Target");
  if (!read) return std::unexpected(std::move(read.error()));
  iw_Target target;
  target.lines = std::move(*read);
  std::set<iw_Pair> seen;
  iw_Section current;
  for (std::size_t i = 0; i < target.lines.size(); ++i) {
    const Line& line = target.lines[i];
    if (line.kind == Line::Kind::Section) {
      // A section with the name of an earlier root key would replace that key when read.
      if (seen.contains({std::nullopt, line.text}))
        return std::unexpected(iw_refusal(REPEATS, value::object_path("$", line.text)));
      target.headers.insert(line.text);
      current = line.text;
      target.section_last[current] = i;
    } else if (line.kind == Line::Kind::Entry) {
      const std::string_view key = line.key;
      const bool list = key.ends_with(LIST_SUFFIX);
      const std::string_view bare = list ? key.substr(0, key.size() - LIST_SUFFIX.size()) : key;
      // A list key may repeat itself but not follow its plain form; a plain key may follow
      // neither. After k[]=1, the line k=2 finds k[] among the seen keys and is refused at $.k.
      const bool repeated = list ? seen.contains({current, bare})
                                 : seen.contains({current, key}) || seen.contains({current, std::string(key) + "[]"});
      if (repeated) return std::unexpected(iw_refusal(REPEATS, iw_name_path(current, list && !bare.empty() ? bare : key)));
      seen.insert({current, key});
      target.section_last[current] = i;
      target.key_last[{current, key}] = i;
      if (!current) target.has_root_entry = true;
      // The first entry with a separator sets the style for added lines: "a: 1" gives ": ".
      if (line.has_value && !target.separator_found) {
        target.separator = std::string(line.content.substr(line.key_end, line.value_start - line.key_end));
        target.separator_found = true;
      }
    }
  }
  // Lines belong to the section above them, except comments directly above a header.
  target.owner.resize(target.lines.size());
  // Every line first takes the section of the nearest header above it, and lines before the first
  // header stay with the root. The second pass relies on this being complete.
  for (std::size_t i = 0; i < target.lines.size(); ++i) {
    const Line& line = target.lines[i];
    if (line.kind == Line::Kind::Section) target.owner[i] = line.text;
    else if (i > 0) target.owner[i] = target.owner[i - 1];
  }
  for (std::size_t i = 1; i < target.lines.size(); ++i) {
    if (target.lines[i].kind != Line::Kind::Section) continue;
    // Walks up from the header and hands comment lines to its section, so they leave with it. A
    // blank line, an entry or another header ends the walk.
    for (std::size_t j = i; j-- > 0;) {
      const Line& above = target.lines[j];
      if (above.kind != Line::Kind::Other) break;
      if (above.content.find_first_not_of(" \t\f\v\r") == std::string_view::npos) break;
      target.owner[j] = target.lines[i].text;
    }
  }
  return target;
}

// Builds the output in one pass. It keeps references to the wanted entries and the target, so both
// must live until run returns, and run is meant for a single call because it moves the output
// away.
class iw_Writer {
 public:
  iw_Writer(const Wanted& wanted, const iw_Target& target, std::string_view newline)
      : wanted_(wanted), target_(target), newline_(newline) {}

  std::string run() {
    // Without a root entry there is no last root line to add after, so root keys go before
    // everything else, even a leading comment.
    if (!target_.has_root_entry) new_entries(std::nullopt);
    iw_Section current;
    for (std::size_t i = 0; i < target_.lines.size(); ++i) {
      const Line& line = target_.lines[i];
      if (line.kind == Line::Kind::Section) current = line.text;
      // The owner can differ from current: a comment above a header already belongs to the next
      // section while current is still the one before.
      const iw_Section owner = target_.owner[i];
      const bool blank = line.kind == Line::Kind::Other &&
                         line.content.find_first_not_of(" \t\f\v\r") == std::string_view::npos;
      if (owner && !wanted_.sections.contains(*owner)) {
        dropping_ = true;
        // Keeps one blank line of a dropped section if none is waiting, so that the sections on
        // either side of it stay apart.
        if (blank && pending_.empty() && !out_.empty()) append(pending_, line);
        continue;
      }
      if (blank) {
        // Blank lines wait until a line that stays follows them, because the lines in between may
        // still be dropped.
        append(pending_, line);
        continue;
      }
      out_ += pending_;
      pending_.clear();
      if (line.kind == Line::Kind::Entry) entry_line(i, current);
      else append(out_, line);
      // Runs even if the entry line itself was just left out, so new keys take the place of a
      // removed last key.
      if (line.kind != Line::Kind::Other) {
        const auto last = target_.section_last.find(current);
        if (last != target_.section_last.end() && last->second == i) new_entries(current, line.ending.empty());
      }
      dropping_ = false;
    }
    // Blank lines left over after a dropped section at the end of the file go with it.
    if (!dropping_) out_ += pending_;
    new_sections();
    return std::move(out_);
  }

 private:
  static void append(std::string& to, const Line& line) {
    to += line.content;
    to += line.ending;
  }

  const WantedEntries* entries_of(iw_Section section) const {
    if (!section) return &wanted_.root;
    const auto found = wanted_.sections.find(*section);
    return found == wanted_.sections.end() ? nullptr : &found->second;
  }

  // Null writes the key alone, and an empty text writes the key and the separator without its
  // trailing blanks.
  void new_line(std::string_view key, const std::optional<std::string>& v) {
    out_ += key;
    if (v) {
      if (v->empty()) {
        out_ += iw_right_trimmed(target_.separator);
      } else {
        out_ += target_.separator;
        out_ += *v;
      }
    }
    out_ += newline_;
  }

  // A line without an ending before them gets the file's newline first.
  void new_entries(iw_Section section, bool after_open_line = false) {
    const WantedEntries* entries = entries_of(section);
    if (!entries) return;
    for (const auto& [key, values] : *entries) {
      // Keys the target already has are handled at their own lines by entry_line, including any
      // extra list values.
      if (target_.key_last.contains({section, std::string_view(key)})) continue;
      for (const auto& v : values) {
        if (after_open_line && !out_.empty() && !out_.ends_with('\n')) out_ += newline_;
        after_open_line = false;
        new_line(key, v);
      }
    }
  }

  // Matches lines and values by position: the second line of a key takes its second value. With
  // three k[] lines and the values a and x, the first two lines are used and the third is left
  // out. A key that is not wanted loses its line.
  void entry_line(std::size_t i, iw_Section current) {
    const Line& line = target_.lines[i];
    const WantedEntries* entries = entries_of(current);
    if (!entries) return;
    const auto found = entries->find(line.key);
    if (found == entries->end()) return;
    const auto& values = found->second;
    const std::size_t n = met_[{current, line.key}]++;
    if (n >= values.size()) return;
    rewrite(line, values[n]);
    out_ += line.ending;
    // Values beyond the existing lines are added once, after the key's last line: three lines and
    // four values add the value at index 3.
    if (target_.key_last.at({current, line.key}) != i) return;
    for (std::size_t more = n + 1; more < values.size(); ++more) {
      if (more == n + 1 && line.ending.empty() && !out_.ends_with(newline_)) out_ += newline_;
      new_line(line.key, values[more]);
    }
  }

  // Writes the line without its ending, which entry_line adds, so an existing line keeps its own
  // kind of line break.
  void rewrite(const Line& line, const std::optional<std::string>& v) {
    const std::string_view content = line.content;
    if (!v) {
      out_ += line.has_value ? content.substr(0, line.key_end) : content;
      return;
    }
    if (!line.has_value) {
      // A bare list line already reads as the empty text.
      if (v->empty() && line.key.ends_with(LIST_SUFFIX) && line.key.size() > LIST_SUFFIX.size()) {
        out_ += content;
        return;
      }
      out_ += content.substr(0, line.key_end);
      out_ += target_.separator;
      out_ += *v;
      return;
    }
    // Copies the whole line when the value is the same, which also keeps blanks after it.
    if (line.text == *v) {
      out_ += content;
    } else if (v->empty()) {
      // There is no old value to show the spacing, so the file's separator is used: where that is
      // " = ", the line "name =" becomes "name = x".
      out_ += iw_right_trimmed(content.substr(0, line.value_start));
    } else if (line.text.empty()) {
      out_ += content.substr(0, line.key_end);
      out_ += target_.separator;
      out_ += *v;
    } else {
      // Keeps the line's own indentation and separator; blanks after the old value go.
      out_ += content.substr(0, line.value_start);
      out_ += *v;
    }
  }

  void new_sections() {
    for (const auto& [name, entries] : wanted_.sections) {
      if (target_.headers.contains(name)) continue;
      // Closes an unfinished last line first, then adds one blank line: "a=1" is followed by two
      // newlines before [m].
      if (!out_.empty()) {
        if (!out_.ends_with('\n')) out_ += newline_;
        out_ += newline_;
      }
      out_ += '[';
      out_ += name;
      out_ += ']';
      out_ += newline_;
      for (const auto& [key, values] : entries)
        for (const auto& v : values) new_line(key, v);
    }
  }

  const Wanted& wanted_;
  const iw_Target& target_;
  std::string_view newline_;
  std::string out_;
  std::string pending_;
  bool dropping_ = false;
  // How many lines of each key have been passed so far, which is the index of the next value to
  // use.
  std::map<iw_Pair, std::size_t> met_;
};

}  // namespace

// A section name ends at ], so that character is refused there, while = and a leading [ are fine.
// An empty name is allowed for a section but not for a key, and that check must come before
// name.front().
bool writable_name(std::string_view name, bool section) {
  if (!iw_text_fits(name)) return false;
  if (section) return name.find(']') == std::string_view::npos;
  if (name.empty() || name.find_first_of("=:") != std::string_view::npos) return false;
  // A key that begins with U+FEFF would read as a byte order mark on the file's first line.
  if (name.starts_with("\xEF\xBB\xBF")) return false;
  return name.front() != '[' && name.front() != ';' && name.front() != '#';
}

// The outer result tells success from refusal, the inner optional tells text from null.
std::expected<std::optional<std::string>, errors::AppError> entry(const value::Node& v, std::string_view path) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) {
    if (!iw_text_fits(v.as_string())) return std::unexpected(iw_refusal(CANNOT_HOLD, path));
    return std::optional<std::string>(std::string(v.as_string()));
  }
  return std::unexpected(iw_only_text(v, path));
}

std::expected<std::pair<std::string, std::vector<std::optional<std::string>>>, errors::AppError> wanted_entry(
    std::string_view key, const value::Node& v, std::string_view path) {
  // A key that already ends in [] would read back as a list under the shorter name.
  if (!writable_name(key, false) || key.ends_with(LIST_SUFFIX)) return std::unexpected(iw_refusal(CANNOT_HOLD, path));
  std::pair<std::string, std::vector<std::optional<std::string>>> made;
  if (!v.is_array()) {
    auto one = entry(v, path);
    if (!one) return std::unexpected(std::move(one.error()));
    made.first = std::string(key);
    made.second.push_back(std::move(*one));
    return made;
  }
  // An empty array gives the key with no values, so its existing lines are left out and none are
  // added.
  made.first = std::string(key) + std::string(LIST_SUFFIX);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A list inside a list is refused here, since entry takes only null and text; the path names
    // the item, as in $.s.n[0].
    auto one = entry(v.items()[i], value::item_path(path, i));
    if (!one) return std::unexpected(std::move(one.error()));
    made.second.push_back(std::move(*one));
  }
  return made;
}

std::expected<std::string, errors::AppError> write(const value::Node& value, std::optional<std::string_view> target) {
  // The value is checked before the target is read, so its refusal wins when both have a problem.
  auto wanted = iw_wanted(value);
  if (!wanted) return std::unexpected(std::move(wanted.error()));
  const std::string_view text = target.value_or(std::string_view());
  auto read = iw_read_target(text);
  if (!read) return std::unexpected(std::move(read.error()));
  // One CR LF anywhere in the target is enough for all added lines to use it.
  const std::string_view newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  return iw_Writer(*wanted, *read, newline).run();
}

}  // namespace quorvel::comparison::ini
