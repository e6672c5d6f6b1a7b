/*
 * Pins which of folder, name, language and content wins in path detection. by_name asks with the
 * path alone and with_text adds a hint, so the same name can be tried both ways. Relative names
 * are looked up in the working directory, where a folder of the same name would change the result.
 */
#include "detection/recognition/path_format.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quorvel::detection {
namespace {

using F = SourceFormat;
using Expected = std::optional<SourceFormat>;

// The hint is left out, so none of the content rules can run.
Expected by_name(std::string_view path) { return detect_path_format(std::filesystem::path(path)); }

TEST(FormatByPath, FolderWinsWhateverItsName) {
  // The process id keeps test runs at the same time from sharing, and removing, one another's
  // folder.
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-detect-" + std::to_string(getpid()) + ".json");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(detect_path_format(folder), F::Folder);
  EXPECT_EQ(detect_path_format(folder, ContentHint{"{}", std::nullopt, std::nullopt}), F::Folder);
  // With the folder gone, the same path falls back to its .json extension, which shows that the
  // earlier answers came from the disk.
  std::filesystem::remove(folder);
  EXPECT_EQ(detect_path_format(folder), F::Json);
}

TEST(FormatByPath, NamesAndExtensions) {
  // Edges worth keeping: a trailing dot gives no extension, a trailing slash or "/." after a file
  // name is ignored, letter case does not matter, and a name that is not valid UTF-8 gives none.
  // "app.cfg" is undecided by name alone, as only its text can make it INI.
  const std::vector<std::pair<std::string_view, Expected>> cases = {
      {"Makefile", std::nullopt},
      {".bashrc", std::nullopt},
      {"notes.", std::nullopt},
      {"dir/..", std::nullopt},
      {".env", F::Env},
      {"config/.env.production", F::Env},
      {"prod.env", F::Env},
      {"backup.TAR.GZ", F::Archive},
      {"dump.tar.zstd", F::Archive},
      {"disk.7z.001", F::Archive},
      {"deck.ppt", std::nullopt},
      {"deck.pptx", F::Document},
      {"drawing.odg", F::Archive},
      {"page.xhtml", F::Xml},
      {"page.html", F::Text},
      {"Photo.JPG", F::Binary},
      {"data.jsonc", F::Json},
      {"events.ndjson", F::Text},
      {"notebook.ipynb", F::Notebook},
      {"store.sqlite3", F::Sqlite},
      {"request.http", F::Http},
      {"table.TSV", F::Csv},
      {"app.plist", F::Plist},
      {"Cargo.toml", F::Toml},
      {"settings.ini", F::Ini},
      {"ci.yml", F::Yaml},
      {"lib.dylib", F::Binary},
      {"book.epub", F::Archive},
      {"sheet.numbers", F::Document},
      {"schema.graphql", std::nullopt},
      {"app.cfg", std::nullopt},
      {"dir/sub/", std::nullopt},
      {"dir/file.json/", F::Json},
      {"file.json/.", F::Json},
      {"bad\xFF.json", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(by_name(path), expected) << path;
}

// The two arguments count separately. "json" decides although the name has no extension, and
// ".tar.bz2" decides although the extension is empty. "JSON" finds nothing because the table's
// keys are lower case, and ".." or "/" holds no file name to judge.
TEST(FormatByPath, DetectExtensionUsesTheGivenExtensionAndTheWholeName) {
  EXPECT_EQ(detect_extension("json", "anything"), F::Json);
  EXPECT_EQ(detect_extension("", "x.tar.bz2"), F::Archive);
  EXPECT_EQ(detect_extension("", ".env.local"), F::Env);
  EXPECT_EQ(detect_extension("JSON", "a.JSON"), std::nullopt);
  EXPECT_EQ(detect_extension("json", ".."), std::nullopt);
  EXPECT_EQ(detect_extension("", "/"), std::nullopt);
}

TEST(FormatByPath, NameWithoutContentIsTrustedEvenForBadBytes) {
  EXPECT_EQ(by_name("broken.json"), F::Json);
}

// An empty language means that it is unknown. The hint holds only views, so a text built in the
// argument list lasts long enough, as the result keeps no part of it.
Expected with_text(std::string_view path, std::string_view text, std::optional<std::string_view> content_language = {},
                   std::optional<std::string_view> file_language = {}) {
  return detect_path_format(std::filesystem::path(path), ContentHint{text, content_language, file_language});
}

// The header uses all three permitted keys, and "body" shows that other keys at the top level do
// no harm.
constexpr std::string_view exchange =
    R"({"status": 200, "headers": [{"name": "Accept", "value": "x", "comment": "c"}], "body": "hi"})";

TEST(FormatByPath, HttpExchangeRecordsInJsonFiles) {
  EXPECT_EQ(with_text("r.json", exchange, {}, "json"), F::Http);
  EXPECT_EQ(with_text("r.json", std::string("\xEF\xBB\xBF") + std::string(exchange), {}, "json"), F::Http);
  // Tries the second spelling of the key, the highest accepted code and an empty header object in
  // one text.
  EXPECT_EQ(with_text("r.json", R"({"statusCode": 599, "headers": {}})", {}, "json"), F::Http);
  // Each text misses the record by one rule: a number with a fraction part, an empty list, an
  // extra or missing header key, a code just outside 100 to 599, or headers that are neither
  // object nor list. In the pair of "status" and "statusCode", the string "status" hides the valid
  // number.
  const std::vector<std::string_view> plain_json = {
      R"({"status": 200.0, "headers": [{"name": "A", "value": "x"}]})",
      R"({"status": 200, "headers": []})",
      R"({"status": 200, "headers": [{"name": "A", "value": "x", "extra": 1}]})",
      R"({"status": 200, "headers": [{"name": 1, "value": "x"}]})",
      R"({"status": 200, "headers": [{"name": "A"}]})",
      R"({"status": 99, "headers": {}})",
      R"({"status": 600, "headers": {}})",
      R"({"status": -200, "headers": {}})",
      R"({"status": "200", "headers": {}})",
      R"({"status": "200", "statusCode": 200, "headers": {}})",
      R"({"status": 200, "body": "x", "headers": "x"})",
  };
  for (std::string_view text : plain_json) EXPECT_EQ(with_text("r.json", text, {}, "json"), F::Json) << text;
  // Outside a JSON file an exchange record by its keys stays with the name's format.
  EXPECT_EQ(with_text("r.txt", exchange, {}, "plaintext"), F::Text);
}

TEST(FormatByPath, ApiSchemasByContent) {
  const std::string_view openapi = R"({"openapi": "3.1.0", "info": {}})";
  EXPECT_EQ(with_text("spec.json", openapi), F::Api);
  EXPECT_EQ(with_text("spec.json", openapi, {}, "json"), F::Api);
  EXPECT_EQ(with_text("spec", openapi), F::Api);
  // The file language speaks against a schema, so the content's answer is dropped and the name's
  // Json stands.
  EXPECT_EQ(with_text("spec.json", openapi, {}, "typescript"), F::Json);
  EXPECT_EQ(with_text("spec.yaml", "openapi: '3.0.3'\ninfo:\n  title: x\n", {}, "yaml"), F::Api);

  const std::string_view tables = "CREATE TABLE a (id int);\nCREATE TABLE b (id int);\n";
  // The file language "sql" carries the search past the Text of the extension to the content
  // check. A lone SELECT is no schema and returns to Text.
  EXPECT_EQ(with_text("schema.sql", tables, "sql", "sql"), F::Api);
  EXPECT_EQ(with_text("schema.sql", "SELECT id FROM t;\n", "sql", "sql"), F::Text);
  // Here the file language alone lets a .txt name be overruled. Without it, in the next line, the
  // name settles the format before the content is examined, even though the content language is
  // "sql".
  EXPECT_EQ(with_text("schema.txt", tables, "sql", "sql"), F::Api);
  EXPECT_EQ(with_text("schema.txt", tables, "sql", std::nullopt), F::Text);
  EXPECT_EQ(with_text("schema.graphql", "type Query {\n  a: Int\n}\n", {}, "graphql"), F::Api);
}

// The same INI text wins under both extensions, but the fallbacks differ: .conf returns to its
// Text, while .cfg has no format of its own and takes what the content gives, here YAML. A known
// language such as "python" turns that into Text.
TEST(FormatByPath, IniByNameForConfFiles) {
  const std::string_view ini = "[server]\nport=80\n";
  EXPECT_EQ(with_text("app.cfg", ini), F::Ini);
  EXPECT_EQ(with_text("app.conf", ini), F::Ini);
  EXPECT_EQ(with_text("app.conf", "listen 80;\n"), F::Text);
  EXPECT_EQ(with_text("app.cfg", "a: 1\nb: 2\n"), F::Yaml);
  EXPECT_EQ(with_text("app.cfg", "a: 1\nb: 2\n", "yaml", "python"), F::Text);
}

// These names have no format, so the content's answer is used unless a file language contradicts
// it. JSON survives "jsonc" but not "javascript", and YAML content with "python" becomes Text.
TEST(FormatByPath, ContentDecidesForUnknownNames) {
  const std::string_view yaml = "name: x\nitems:\n  - a\n";
  EXPECT_EQ(with_text("Taskfile", yaml), F::Yaml);
  EXPECT_EQ(with_text("Taskfile", yaml, {}, "python"), F::Text);
  EXPECT_EQ(with_text("data", "[1, 2]"), F::Json);
  EXPECT_EQ(with_text("data", "[1, 2]", "json", "jsonc"), F::Json);
  EXPECT_EQ(with_text("data", "[1, 2]", "json", "javascript"), F::Text);
  EXPECT_EQ(with_text("data", "plain words\n"), F::Text);
  EXPECT_EQ(with_text("data", "a,b,c\n1,2,3\n4,5,6\n"), F::Csv);
}

TEST(FormatByPath, NamedFormatsStandAgainstTheirContent) {
  EXPECT_EQ(with_text("a.csv", "{\"a\": 1}"), F::Csv);
  EXPECT_EQ(with_text("a.json", "not json at all"), F::Json);
  // INI text does not overrule a .yaml name, as only .conf and .cfg names admit INI.
  EXPECT_EQ(with_text("a.yaml", "[section]\nkey=value\n"), F::Yaml);
  EXPECT_EQ(with_text("a.json", "a: 1\n"), F::Json);
}

TEST(FormatByPath, RadianceImagesAreBinaryWhateverTheName) {
  EXPECT_EQ(with_text("sky.txt", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), F::Binary);
  EXPECT_EQ(with_text("sky", "#?RGBE\n"), F::Binary);
  EXPECT_EQ(with_text("sky.json", "#?RGBE"), F::Binary);
  // One letter short of the "#?RGBE" header, so the prefix does not match and the .txt name
  // decides.
  EXPECT_EQ(with_text("sky.txt", "#?RGB"), F::Text);
}

}  // namespace
}  // namespace quorvel::detection
