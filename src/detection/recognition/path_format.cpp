/*
 * Decides the format of a source from its path and, when a hint is given, from its decoded text.
 * The name answers first, through whole-name rules and then a shared extension table that is built
 * once. The content may then overrule that answer, in a fixed order of checks where the first
 * match returns, so moving a check changes the precedence. JSON, YAML and undecided names are the
 * ones most open to content, while other named formats mostly stand.
 */
#include "detection/recognition/path_format.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/document/format_table.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "detection/recognition/content_format.hpp"
#include "detection/recognition/file_name.hpp"
#include "detection/recognition/strict_json.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::detection {

using encodings::words;
using encodings::ascii_lower;
using encodings::strip_byte_order_marks;
namespace {

using F = SourceFormat;

struct ExtensionRow {
  SourceFormat format;
  std::string_view extensions;  // separated by blanks
};

// Documents take their extensions from the table of document formats.
constexpr std::array<ExtensionRow, 13> extension_rows = {{
    {F::Text, "c h md rs ts js sh py rb go kt txt tsx jsx css log sql zsh php cpp hpp html conf java jsonl "
              "swift ndjson ldjson"},
    {F::Json, "json jsonc"},
    {F::Yaml, "yml yaml"},
    {F::Toml, "toml"},
    {F::Ini, "ini"},
    {F::Plist, "plist"},
    {F::Xml, "xml svg xhtml"},
    {F::Env, "env"},
    {F::Http, "http"},
    {F::Notebook, "ipynb"},
    {F::Sqlite, "db3 sqlite sqlite3"},
    {F::Archive, "gz xz 7z zip zipx bz2 zst tar tgz tbz tbz2 txz tzst rar r00 s00 jar war ear apk aab ipa xpi "
                 "whl cbz cbr cb7 odg otg epub vsix nupkg"},
    {F::Binary, "so dylib exe dll dmg png jpg jpeg gif bmp ico tif tiff webp heic heics heif hif avif tga qoi "
                "pnm ppm pgm pbm pam exr psd psb 3fr arw cr2 cr3 crw dcr dng erf fff iiq kdc mef mos mrw nef nrw "
                "orf pef raf raw rw2 rwl sr2 srf srw x3f"},
}};

// The table is built on the first call and then shared, since a local static is initialised once
// even with several threads. Its keys are views, so the text of the rows must live as long as the
// table.
const std::unordered_map<std::string_view, SourceFormat>& extension_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, SourceFormat> map;
    // emplace leaves an existing key alone, so when an extension occurs twice the earlier source
    // wins: the rows above, then the document formats, then the delimited ones.
    for (const ExtensionRow& row : extension_rows)
      for (std::string_view extension : words(row.extensions)) map.emplace(extension, row.format);
    for (const comparison::document::DocumentFormatRow& row : comparison::document::document_format_rows())
      for (std::string_view extension : words(row.extensions)) map.emplace(extension, F::Document);
    for (const auto& delimited : comparison::document::sheet_text::DELIMITED_EXTENSIONS)
      map.emplace(delimited.first, F::Csv);
    return map;
  }();
  return table;
}

// These are matched against the end of the whole lower-cased name, because the part after the last
// dot can say too little: for "disk.7z.001" it is just "001".
constexpr std::array<std::string_view, 6> archive_name_endings = {".tar.gz", ".tar.xz", ".tar.bz2",
                                                                  ".tar.zst", ".tar.zstd", ".7z.001"};
constexpr std::array<std::string_view, 5> schema_languages = {"sql", "pgsql", "mysql", "graphql", "redshift"};

// The lower-cased extension of the path's name, none when it has no extension.
bool is_folder(const std::filesystem::path& path) {
  // The overload with an error code returns false on failure instead of throwing, so a missing
  // path goes on to be judged by its name.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Takes only numbers held as unsigned integers, so 200.0, -200 and "200" all fail. Both ends, 100
// and 599, count as codes.
bool is_status_code(const value::Value* v) {
  if (v == nullptr || !v->is_number() || !v->as_number().is_u64()) return false;
  const std::uint64_t code = v->as_number().raw_u64();
  return code >= 100 && code <= 599;
}

// An item needs a string name and a value of any kind, and may add a comment. Any further key
// makes it something other than a header.
bool is_header_item(const value::Value& item) {
  const value::Object* object = item.if_object();
  if (object == nullptr) return false;
  const value::Value* name = object->get("name");
  if (name == nullptr || !name->is_string() || object->get("value") == nullptr) return false;
  return std::all_of(object->begin(), object->end(), [](const value::Member& member) {
    return member.first == "name" || member.first == "value" || member.first == "comment";
  });
}

// An object passes whatever it holds, even when empty. A list must have items, because all_of
// would answer true for an empty one.
bool are_record_headers(const value::Value* v) {
  if (v == nullptr) return false;
  if (v->is_object()) return true;
  const value::Array* items = v->if_array();
  return items != nullptr && !items->empty() && std::all_of(items->begin(), items->end(), is_header_item);
}

// For these two extensions the name allows INI but the text decides. The table gives "conf" as
// Text, and that answer remains when the text is not INI.
bool ini_by_name_possible(const std::optional<std::string>& extension) {
  return extension && (*extension == "conf" || *extension == "cfg");
}

bool looks_like_ini_by_name(const std::optional<std::string>& extension, std::string_view text) {
  return ini_by_name_possible(extension) && looks_like_ini(text);
}

// A missing language counts as a match, so a caller that knows no file language is not shut out.
bool absent_or_one_of(std::optional<std::string_view> language, std::initializer_list<std::string_view> names) {
  return !language || std::find(names.begin(), names.end(), *language) != names.end();
}

}  // namespace

// The whole name is tried before the extension, so ".env.json" is Env and not Json. The extension
// is looked up as given and must already be lower case. A path without a usable file name gives
// none, whatever extension is passed.
std::optional<SourceFormat> detect_extension(std::string_view extension, const std::filesystem::path& path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::string lower = ascii_lower(*name);
  if (lower == ".env" || lower.starts_with(".env.")) return F::Env;
  for (std::string_view ending : archive_name_endings)
    if (lower.ends_with(ending)) return F::Archive;
  const auto& table = extension_table();
  if (auto it = table.find(extension); it != table.end()) return it->second;
  return std::nullopt;
}

bool is_http_exchange_record(std::string_view text) {
  const auto root = read_strict_json(text);
  if (!root || !root->is_object()) return false;
  const value::Value* status = root->get("status");
  // The second key is read only when "status" is absent; a "status" of the wrong kind is not
  // rescued by a good "statusCode".
  if (status == nullptr) status = root->get("statusCode");
  return is_status_code(status) && are_record_headers(root->get("headers"));
}

std::optional<SourceFormat> detect_path_format(const std::filesystem::path& path,
                                               const std::optional<ContentHint>& hint) {
  // This comes before any look at the name or the text, so a folder called "x.json" is still a
  // folder.
  if (is_folder(path)) return F::Folder;
  const auto extension = lower_extension(path);
  const auto k = detect_extension(extension.value_or(""), path);
  if (!hint) return k;
  const std::string_view text = hint->text;
  // Radiance images open with a readable header and can therefore arrive as text. The check
  // precedes the name's answer, so "sky.txt" with this header is Binary.
  if (text.starts_with("#?RADIANCE") || text.starts_with("#?RGBE")) return F::Binary;
  const bool schema_language =
      hint->file_language && std::find(schema_languages.begin(), schema_languages.end(), *hint->file_language) !=
                                 schema_languages.end();
  // A name that stands for something other than JSON or YAML ends the search here, without the
  // cost of content detection: "a.csv" holding an object stays Csv. Only a .conf name can still
  // turn into INI at this point.
  if (!schema_language && k && *k != F::Json && *k != F::Yaml)
    return looks_like_ini_by_name(extension, text) ? F::Ini : *k;
  const SourceFormat c = detect_content_with_language(text, hint->content_language);
  // The content's answer is confirmed by a full strict read before it overrules a JSON name. Marks
  // are stripped first so that the reader sees only the JSON value.
  if (c == F::Http && k == F::Json && is_http_exchange_record(strip_byte_order_marks(text))) return F::Http;
  // A schema language is enough under any name. Otherwise both the name and the file language must
  // be undecided, JSON or YAML, so "spec.json" detected as TypeScript falls through and stays
  // Json.
  if (c == F::Api) {
    if (schema_language) return F::Api;
    if ((!k || k == F::Json || k == F::Yaml) && absent_or_one_of(hint->file_language, {"json", "yaml"})) return F::Api;
  }
  if (looks_like_ini_by_name(extension, text)) return F::Ini;
  // What content did not overrule stands. This is also where a .sql file without a schema gets
  // back the Text of its extension.
  if (k) return k;
  // From here the name gave nothing. A file language that disagrees with the JSON content makes
  // the source plain text: "[1, 2]" with "javascript" is Text, with "jsonc" or no language it is
  // Json.
  if (c == F::Json) return absent_or_one_of(hint->file_language, {"json", "jsonc"}) ? F::Json : F::Text;
  return hint->file_language ? F::Text : c;
}

// The cheap name checks run before the text is scanned. This must be kept in step with
// detect_path_format: a new rule there that lets content overrule a JSON name has to be excluded
// here too.
bool json_by_name_whatever_content(const std::filesystem::path& path, std::string_view text) {
  // As detect_path_format with a hint decides: the name's JSON stands unless the content reads as
  // an HTTP message or an API schema, or the name allows INI.
  return !ini_by_name_possible(lower_extension(path)) && detect_path_format(path) == F::Json &&
         (opens_json_array_without_schema_head(text) || opens_json_object_without_markers(text));
}

}  // namespace quorvel::detection
