/*
 * Holds the table of comparison modes and the lookups that scan it. A row starts from text_mode,
 * which fills in each field with a default, directly or through data_mode or file_mode; `with`
 * then applies what is particular to that row. The table is built at compile time and the lookups
 * hand out pointers and references into it, so callers may keep them and compare modes by address.
 * Lookups stop at the first match, so names, aliases and kinds must be unique across rows. The
 * text row must stay first, because mode_of falls back to it, and an added row needs the array
 * size raised.
 */
#include "dispatch/registry/modes.hpp"

#include <array>

#include "dispatch/runner/api_execution.hpp"
#include "dispatch/runner/archive_execution.hpp"
#include "dispatch/runner/binary_execution.hpp"
#include "dispatch/runner/csv_execution.hpp"
#include "dispatch/runner/data_execution.hpp"
#include "dispatch/runner/document_execution.hpp"
#include "dispatch/runner/env_execution.hpp"
#include "dispatch/runner/folder_execution.hpp"
#include "dispatch/runner/http_execution.hpp"
#include "dispatch/runner/notebook_execution.hpp"
#include "dispatch/runner/sqlite_execution.hpp"
#include "dispatch/runner/text_execution.hpp"
#include "dispatch/runner/xml_execution.hpp"

namespace quorvel::comparison::registry {

namespace {

using data::DataFormat;
using domain::SecretTexts;
using F = domain::SourceFormat;
using V = TerminalView;

// The alias arrays sit at namespace scope so that their storage lasts for the whole program,
// however a row refers to them.
constexpr std::array<std::string_view, 1> TEXT_ALIASES{"plainText"};
constexpr std::array<std::string_view, 2> ENV_ALIASES{"environment", "environmentFile"};
constexpr std::array<std::string_view, 1> HTTP_ALIASES{"httpResponse"};
constexpr std::array<std::string_view, 1> API_ALIASES{"apiSchema"};

constexpr Uses DATA_USES = Uses::NumberTolerance | Uses::DataRules;

// A mode that reads two files of its kind as text. Rows set what differs.
constexpr Mode text_mode(std::string_view name, F kind, std::string_view label, ResultKind result,
                         TerminalView terminal) {
  // The report label and app name start as copies of the label and name, so a row that changes
  // neither uses one wording everywhere. The engine starts as null, and a row that forgets to set
  // it still compiles.
  return Mode{.name = name,
              .aliases = {},
              .label = label,
              .report_label = label,
              .app_name = name,
              .kind = kind,
              .formats = {kind},
              .fit = Fit::Files,
              .needs = {},
              .answered_by = std::nullopt,
              .claims_text = false,
              .data_format = std::nullopt,
              .data_rank = 0,
              .result = result,
              .reads_text = true,
              .side_bytes = nullptr,
              .uses = Uses::None,
              .notes = Notes::None,
              .shows_lines = false,
              .folder_patch = false,
              .secrets = SecretTexts::None,
              .patch_lines = nullptr,
              .engine = nullptr,
              .terminal = terminal};
}

// Every data format takes the one data entry, which answers for a format whose reader is missing.
constexpr Mode data_mode(std::string_view name, F kind, std::string_view label, DataFormat format, std::uint8_t rank) {
  Mode mode = text_mode(name, kind, label, ResultKind::Structured, V::DataDiff);
  mode.data_format = format;
  // Ranks settle which mode two different data kinds share, the higher one winning: INI (1) beside
  // TOML (4) is compared as toml. They must differ between data modes, and 0 is left to modes
  // without a data format.
  mode.data_rank = rank;
  mode.uses = DATA_USES;
  mode.engine = runner::run_data;
  return mode;
}

// A mode whose engine reads the files themselves; an explicit request needs both of its kind.
constexpr Mode file_mode(std::string_view name, F kind, std::string_view label, std::string_view needs,
                         ResultKind result, TerminalView terminal) {
  Mode mode = text_mode(name, kind, label, result, terminal);
  // `fit` and `needs` go together: OwnFormats lets an explicit request be refused, and `needs`
  // words what it lacked. The table test fails when one is set without the other.
  mode.fit = Fit::OwnFormats;
  mode.needs = needs;
  mode.reads_text = false;
  return mode;
}

// Takes the row by value, lets the change edit that copy and returns it, which keeps the whole
// table a constant expression. The change runs after the builder, so its assignments win over the
// defaults.
constexpr Mode with(Mode mode, auto&& change) {
  change(mode);
  return mode;
}

// The one table of modes: a new mode is one row here.
constexpr std::array<Mode, 17> MODES{{
    with(text_mode("text", F::Text, "Plain Text", ResultKind::Lines, V::TextDiff),
         [](Mode& m) {
           m.aliases = TEXT_ALIASES;
           // The same text is also an alias, so both find_mode and find_report_mode lead
           // "plainText" to this row.
           m.app_name = "plainText";
           m.uses = Uses::TextOptions;
           m.shows_lines = true;
           m.engine = runner::run_text;
         }),
    with(file_mode("folder", F::Folder, "Folder", "two folders", ResultKind::Entries, V::EntryList),
         [](Mode& m) {
           // Replaces the set holding just the row's own kind, so a folder can be compared with an
           // archive. Folder has to stay in it, since a mode's formats must contain its kind.
           m.formats = {F::Folder, F::Archive};
           m.uses = Uses::TextOptions | Uses::FolderSettings;
           m.notes = Notes::LineOrderUnused;
           m.folder_patch = true;
           m.engine = runner::run_folder;
         }),
    data_mode("json", F::Json, "JSON", DataFormat::Json, 2),
    data_mode("yaml", F::Yaml, "YAML", DataFormat::Yaml, 5),
    data_mode("toml", F::Toml, "TOML", DataFormat::Toml, 4),
    data_mode("ini", F::Ini, "INI", DataFormat::Ini, 1),
    with(data_mode("plist", F::Plist, "Property list", DataFormat::Plist, 3),
         [](Mode& m) {
           m.report_label = "Property List";
           // Property lists also exist in a binary form that has no text. This reader serves such
           // a side, and reads_text stays true because the mode otherwise works on text.
           m.side_bytes = runner::property_list_bytes;
         }),
    with(text_mode("xml", F::Xml, "XML", ResultKind::Structured, V::DataDiff),
         [](Mode& m) { m.engine = runner::run_xml; }),
    with(text_mode("csv", F::Csv, "CSV", ResultKind::Table, V::TableRows),
         [](Mode& m) {
           m.uses = Uses::NumberTolerance | Uses::TrimAndCase | Uses::SheetKeys;
           // Lets a CSV request be answered by the document mode, which is what a CSV against a
           // workbook resolves to.
           m.answered_by = F::Document;
           m.notes = Notes::UnkeyedCsv;
           m.engine = runner::run_csv;
         }),
    with(text_mode("env", F::Env, "Environment file", ResultKind::Structured, V::StructuredList),
         [](Mode& m) {
           m.aliases = ENV_ALIASES;
           m.report_label = "Environment File";
           m.app_name = "environmentFile";
           // A text comparison with an environment file on either side moves to this mode, so its
           // values go through the masking set up below.
           m.claims_text = true;
           m.secrets = SecretTexts::EnvironmentFile;
           // Has to accompany `secrets`: a mode whose texts may hold secrets must supply the patch
           // lines that mask them, and a mode without secrets must leave this null.
           m.patch_lines = runner::env_patch_lines;
           m.engine = runner::run_env;
         }),
    with(text_mode("http", F::Http, "HTTP message", ResultKind::Structured, V::ValueList),
         [](Mode& m) {
           m.aliases = HTTP_ALIASES;
           m.report_label = "HTTP Message";
           m.app_name = "httpResponse";
           m.secrets = SecretTexts::HttpMessage;
           // Pairs with `secrets` as in the env row, but claims_text stays false, so a plain text
           // comparison beside an HTTP message is not moved here.
           m.patch_lines = runner::http_patch_lines;
           m.engine = runner::run_http;
         }),
    with(text_mode("api", F::Api, "API schema", ResultKind::Findings, V::TitledDiff),
         [](Mode& m) {
           m.aliases = API_ALIASES;
           m.report_label = "API Schema";
           m.app_name = "apiSchema";
           m.engine = runner::run_api;
         }),
    with(text_mode("notebook", F::Notebook, "Notebook", ResultKind::ExtractedLines, V::DocumentList),
         [](Mode& m) { m.engine = runner::run_notebook; }),
    with(file_mode("sqlite", F::Sqlite, "SQLite", "two SQLite databases", ResultKind::Structured,
                   V::StructuredList),
         [](Mode& m) { m.engine = runner::run_sqlite; }),
    with(file_mode("document", F::Document, "PDF / Office",
                   "two documents, such as PDF, Office, OpenDocument, or RTF files or spreadsheets",
                   ResultKind::ExtractedLines, V::DocumentList),
         [](Mode& m) {
           m.uses = Uses::TextOptions | Uses::SheetKeys | Uses::DocumentChanges;
           m.notes = Notes::PdfPages;
           m.shows_lines = true;
           m.engine = runner::run_document;
         }),
    with(file_mode("archive", F::Archive, "Archive", "two archives", ResultKind::Entries, V::EntryList),
         [](Mode& m) { m.engine = runner::run_archive; }),
    with(text_mode("binary", F::Binary, "Binary file", ResultKind::Bytes, V::ByteReport),
         [](Mode& m) {
           m.report_label = "Binary / Image";
           // Built from text_mode and not file_mode, so `fit` stays Files and an explicit binary
           // request is not limited to two files of the binary kind. Reading as text then has to
           // be switched off by hand.
           m.reads_text = false;
           m.uses = Uses::ImageSettings;
           m.notes = Notes::UnusedFrame;
           m.engine = runner::run_binary;
         }),
}};

}  // namespace

std::span<const Mode> modes() noexcept { return MODES; }

const Mode* find_mode(std::string_view name) noexcept {
  // Name and aliases are tested row by row, so an alias in an earlier row would hide the same name
  // in a later one.
  for (const Mode& mode : MODES) {
    if (mode.name == name) return &mode;
    for (const std::string_view alias : mode.aliases)
      if (alias == name) return &mode;
  }
  return nullptr;
}

const Mode* find_report_mode(std::string_view name) noexcept {
  // Aliases are left out on purpose of the lookup's contract: "environmentFile" is found as an
  // app_name, while "environment" gives null.
  for (const Mode& mode : MODES)
    if (mode.name == name || mode.app_name == name) return &mode;
  return nullptr;
}

const Mode& mode_of(domain::SourceFormat kind) noexcept {
  for (const Mode& mode : MODES)
    if (mode.kind == kind) return mode;
  // A kind without a row gets the text mode, so the returned reference is valid for any value
  // passed in.
  return MODES.front();
}

}  // namespace quorvel::comparison::registry
