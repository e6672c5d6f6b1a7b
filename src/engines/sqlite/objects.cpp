/*
 * Finds which named schema objects and which database settings differ between two SQLite schemas.
 * Each difference goes to Output::schema, and the answer is then recorded on the DatabaseTable
 * entry. Objects are compared by their SQL after normalized_sql has evened out the whitespace, so
 * the length of a gap between two words does not count.
 */
#include "engines/sqlite/objects.hpp"

#include <optional>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::sqlite {

namespace {

constexpr auto SETTING_CHANGED = "Database setting {} changed {} → {}";

// Gives the character that ends a quoted stretch opened by c, or nothing when c opens none.
std::optional<char32_t> closing_of(char32_t c) {
  if (c == '"' || c == '\'' || c == '`') return c;
  if (c == '[') return U']';
  return std::nullopt;
}

// The id is used only when the difference was listed; otherwise the entry is just marked, so that
// a difference left out of the list still shows on it.
void record(DatabaseTable& entry, const Listed& listed) {
  if (listed.listed) entry.add(listed.id);
  else entry.mark_changed();
}

}  // namespace

std::string normalized_sql(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool pending_space = false;
  std::optional<char32_t> closing;
  std::size_t pos = 0;
  while (pos < sql.size()) {
    const std::size_t start = pos;
    const char32_t c = encodings::next_code_point(sql, pos);
    // next_code_point has moved pos past the character, so this slice holds its original bytes and
    // nothing is encoded again.
    const std::string_view bytes = sql.substr(start, pos - start);
    if (closing) {
      out += bytes;
      // A doubled quote needs no case of its own: in 'it''s  x' the second quote closes and the
      // third reopens at once, so the two spaces later on are still kept.
      if (c == *closing) closing.reset();
      continue;
    }
    if (encodings::is_unicode_white_space(c)) {
      // Whitespace is only noted here and written when the next visible character arrives. Leading
      // whitespace finds out empty and trailing whitespace has no successor, so neither end keeps
      // a space.
      if (!out.empty()) pending_space = true;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += bytes;
    closing = closing_of(c);
  }
  return out;
}

std::vector<std::string> union_of(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

void compare_objects(DatabaseTable& entry, Output& output, std::string_view kind, std::string_view label,
                     const std::vector<std::string>& keys, const std::map<std::string, SchemaObject>& left,
                     const std::map<std::string, SchemaObject>& right) {
  const std::string section = kind == "index" ? std::string("indexes") : fmt::format("{}s", kind);
  for (const std::string& key : keys) {
    const auto l = left.find(key);
    const auto r = right.find(key);
    const SchemaObject* left_object = l != left.end() ? &l->second : nullptr;
    const SchemaObject* right_object = r != right.end() ? &r->second : nullptr;
    // Keys that neither side has are passed over, so the list may hold more than the two maps do.
    if (left_object == nullptr && right_object == nullptr) continue;
    // The right side's name wins when both exist: Idx against idx is reported as idx.
    const SchemaObject& named = right_object != nullptr ? *right_object : *left_object;
    ChangeKind change = ChangeKind::Changed;
    std::string_view word = "changed";
    if (left_object == nullptr) {
      change = ChangeKind::Added;
      word = "added";
    } else if (right_object == nullptr) {
      change = ChangeKind::Removed;
      word = "removed";
    } else if (normalized_sql(left_object->sql) == normalized_sql(right_object->sql)) {
      continue;
    }
    const Listed listed = output.schema(
        value::object_path("$." + section, named.name), named.name, change,
        left_object != nullptr ? std::optional<std::string>(left_object->sql) : std::nullopt,
        right_object != nullptr ? std::optional<std::string>(right_object->sql) : std::nullopt,
        fmt::format("{} {} {}", label, named.name, word));
    record(entry, listed);
  }
}

void compare_settings(DatabaseTable& entry, Output& output, const Schema& left, const Schema& right) {
  // Numbers become text so that one loop can compare and print all the settings; their order here
  // is the order of the reports.
  const std::pair<std::string_view, std::pair<std::string, std::string>> settings[] = {
      {"encoding", {left.encoding, right.encoding}},
      {"user_version", {std::to_string(left.user_version), std::to_string(right.user_version)}},
      {"application_id", {std::to_string(left.application_id), std::to_string(right.application_id)}},
  };
  for (const auto& [name, texts] : settings) {
    if (texts.first == texts.second) continue;
    const Listed listed = output.schema(value::object_path("$.settings", name), fmt::format("PRAGMA {}", name),
                                        ChangeKind::Changed, texts.first, texts.second,
                                        fmt::format(SETTING_CHANGED, name, texts.first, texts.second));
    record(entry, listed);
  }
}

}  // namespace quorvel::comparison::sqlite
