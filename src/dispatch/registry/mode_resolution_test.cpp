/*
 * Pins down which mode a pair of sources is compared in, and the consistency of the mode table
 * that choice rests on. Payloads are built in memory from a kind, a path and a size, and the
 * resolved mode is reduced to its name so that expectations read as plain strings. automatic_mode
 * is tried on bare kinds, while resolve_source_mode gets whole payloads, where paths, sizes and
 * missing text can change the answer. The later tests walk modes() and compare row addresses,
 * because a mode is identified by its row in that one table.
 */
#include "dispatch/registry/mode_resolution.hpp"

#include "dispatch/registry/modes.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::registry {
namespace {

using domain::SourceFormat;
using domain::SourcePayload;

// Text is set from the format alone, not from the size, so a payload of size 0 still carries "x".
// A test that passes 0 therefore varies the size and nothing else.
SourcePayload source(SourceFormat format, std::string path = "file", std::uint64_t size = 10) {
  SourcePayload payload;
  payload.format = format;
  payload.path = std::move(path);
  payload.size = size;
  // Every kind but those never read as text carries its text.
  if (format != SourceFormat::Folder && format != SourceFormat::Sqlite && format != SourceFormat::Document &&
      format != SourceFormat::Archive && format != SourceFormat::Binary)
    payload.text = "x";
  return payload;
}

// A side detected as a property list but left without text, which is the state bytes_reader looks
// for in the plist mode.
SourcePayload binary_plist() {
  SourcePayload payload = source(SourceFormat::Plist, "a.plist");
  payload.text.reset();
  return payload;
}

// The name of the resolved mode; empty for none.
std::string_view resolved(std::string_view requested, const SourcePayload& left, const SourcePayload& right) {
  const Mode* mode = resolve_source_mode(requested, left, right);
  // None becomes an empty view before the name is read. That stays unambiguous because no row of
  // the table has an empty name.
  return mode != nullptr ? mode->name : std::string_view();
}

std::string_view automatic(const SourcePayload& left, const SourcePayload& right) { return resolved("auto", left, right); }

TEST(CanonicalMode, NamesAndAliasesMatchExactly) {
  EXPECT_EQ(canonical_mode("plainText"), "text");
  EXPECT_EQ(canonical_mode("environmentFile"), "env");
  EXPECT_EQ(canonical_mode("environment"), "env");
  EXPECT_EQ(canonical_mode("httpResponse"), "http");
  EXPECT_EQ(canonical_mode("apiSchema"), "api");
  EXPECT_EQ(canonical_mode("binary"), "binary");
  // Matching has no case folding or trimming: "plaintext" fails although "plainText" is an alias,
  // and "auto " fails for its trailing space as well as for naming no mode.
  for (std::string_view other : {"auto", "Text", "auto ", "", "Csv", "plaintext"}) {
    EXPECT_FALSE(canonical_mode(other)) << other;
  }
}

// Two detected kinds, in left and right order, with the canonical name of the mode expected for
// them. Some pairs are listed both ways round to show that swapping the sides keeps the mode.
struct Pair {
  SourceFormat left;
  SourceFormat right;
  std::string_view mode;
};

class AutomaticMode : public ::testing::TestWithParam<Pair> {};

TEST_P(AutomaticMode, KindsChooseTheMode) {
  const auto& [left, right, mode] = GetParam();
  EXPECT_EQ(automatic_mode(left, right).name, mode);
}

// Between two differing data kinds the expected mode is the one with the higher data_rank in the
// table: JSON (2) with YAML (5) gives yaml, INI (1) with JSON (2) gives json, and TOML (4) with a
// property list (3) gives toml in either order. A folder beside a text, SQLite or binary side
// gives text, whereas SQLite or binary beside a readable kind gives binary.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AutomaticMode,
    ::testing::Values(Pair{SourceFormat::Json, SourceFormat::Yaml, "yaml"}, Pair{SourceFormat::Yaml, SourceFormat::Json, "yaml"},
                      Pair{SourceFormat::Ini, SourceFormat::Json, "json"}, Pair{SourceFormat::Toml, SourceFormat::Plist, "toml"},
                      Pair{SourceFormat::Plist, SourceFormat::Toml, "toml"}, Pair{SourceFormat::Ini, SourceFormat::Ini, "ini"},
                      Pair{SourceFormat::Json, SourceFormat::Api, "yaml"}, Pair{SourceFormat::Api, SourceFormat::Yaml, "yaml"},
                      Pair{SourceFormat::Toml, SourceFormat::Api, "text"}, Pair{SourceFormat::Api, SourceFormat::Api, "api"},
                      Pair{SourceFormat::Csv, SourceFormat::Csv, "csv"}, Pair{SourceFormat::Csv, SourceFormat::Xml, "text"},
                      Pair{SourceFormat::Xml, SourceFormat::Binary, "binary"}, Pair{SourceFormat::Text, SourceFormat::Sqlite, "binary"},
                      Pair{SourceFormat::Folder, SourceFormat::Archive, "folder"},
                      Pair{SourceFormat::Archive, SourceFormat::Folder, "folder"},
                      Pair{SourceFormat::Archive, SourceFormat::Archive, "archive"},
                      Pair{SourceFormat::Folder, SourceFormat::Text, "text"}, Pair{SourceFormat::Sqlite, SourceFormat::Folder, "text"},
                      Pair{SourceFormat::Sqlite, SourceFormat::Sqlite, "sqlite"},
                      Pair{SourceFormat::Document, SourceFormat::Text, "binary"},
                      Pair{SourceFormat::Binary, SourceFormat::Folder, "text"}, Pair{SourceFormat::Binary, SourceFormat::Json, "binary"},
                      Pair{SourceFormat::Env, SourceFormat::Text, "text"}, Pair{SourceFormat::Notebook, SourceFormat::Notebook, "notebook"}));

TEST(ResolveSourceMode, CsvAgainstDocumentDependsOnTheCsvHoldingAnything) {
  EXPECT_EQ(automatic(source(SourceFormat::Csv, "a.csv"), source(SourceFormat::Document, "b.pdf")), "document");
  EXPECT_EQ(automatic(source(SourceFormat::Document, "b.pdf"), source(SourceFormat::Text, "a.txt")), "document");
  // Differs from the first expectation in its size of 0 alone: an empty CSV has nothing to set
  // against the document's text, so the pair drops to binary.
  EXPECT_EQ(automatic(source(SourceFormat::Csv, "a.csv", 0), source(SourceFormat::Document, "b.pdf")), "binary");
  EXPECT_EQ(resolved("document", source(SourceFormat::Text, "a.txt"), source(SourceFormat::Document, "b.pdf")),
            "document");
  // An explicit text request is kept, although the automatic choice for the same kinds is
  // document. Judging whether the request fits the sources is left to the caller.
  EXPECT_EQ(resolved("text", source(SourceFormat::Text, "a.txt"), source(SourceFormat::Document, "b.pdf")), "text");
}

TEST(ResolveSourceMode, DelimitedTextAgainstAWorkbookIsADocumentComparison) {
  const auto csv = source(SourceFormat::Csv, "data.csv");
  const auto workbook = source(SourceFormat::Document, "data.xlsx");
  EXPECT_EQ(automatic(csv, workbook), "document");
  EXPECT_EQ(automatic(workbook, csv), "document");
  // These requests all give way to document for such a pair, even json, which has nothing to do
  // with either side. A binary request below is kept, and an unknown name still gives none instead
  // of falling through to document.
  for (std::string_view requested : {"csv", "text", "json"}) {
    EXPECT_EQ(resolved(requested, csv, workbook), "document") << requested;
  }
  EXPECT_EQ(resolved("binary", csv, workbook), "binary");
  EXPECT_EQ("", resolved("Csv", csv, workbook));
  EXPECT_TRUE(is_delimited_workbook_pair(workbook, csv));
  // The kinds alone are not enough: a PDF is also a Document, and a CSV payload with an empty path
  // has no name to recognise it by.
  EXPECT_FALSE(is_delimited_workbook_pair(csv, source(SourceFormat::Document, "data.pdf")));
  EXPECT_FALSE(is_delimited_workbook_pair(source(SourceFormat::Csv, ""), workbook));
}

TEST(ResolveSourceMode, BinaryPropertyListsNeedADataMode) {
  // Beside a kind that is not a data format, no mode here can read the missing text, so the bytes
  // are compared.
  EXPECT_EQ(automatic(binary_plist(), source(SourceFormat::Text)), "binary");
  EXPECT_EQ(automatic(source(SourceFormat::Xml), binary_plist()), "binary");
  EXPECT_EQ(automatic(binary_plist(), binary_plist()), "plist");
  // With two data kinds the rank decides as usual, text or no text: plist (3) beats json (2),
  // while yaml (5) beats plist in the next line.
  EXPECT_EQ(automatic(binary_plist(), source(SourceFormat::Json)), "plist");
  EXPECT_EQ(automatic(source(SourceFormat::Yaml), binary_plist()), "yaml");
}

TEST(ResolveSourceMode, ExplicitModesThatNeedOneKindFallBackToTheAutomaticChoice) {
  const auto text = source(SourceFormat::Text);
  const auto folder = source(SourceFormat::Folder);
  const auto archive = source(SourceFormat::Archive);
  // The sqlite mode needs two files of its own kind, so two texts get the mode they would have had
  // under "auto".
  EXPECT_EQ(resolved("sqlite", text, text), "text");
  EXPECT_EQ(resolved("json", folder, folder), "folder");
  // A single folder is enough to set the json request aside, and a text beside a folder resolves
  // to text.
  EXPECT_EQ(resolved("json", text, folder), "text");
  EXPECT_EQ(resolved("folder", archive, folder), "folder");
  // The folder row accepts archives too, yet two archives with no folder among them are still
  // compared as archives.
  EXPECT_EQ(resolved("folder", archive, archive), "archive");
  EXPECT_EQ(resolved("plainText", text, text), "text");
  EXPECT_EQ(resolved("environmentFile", text, text), "env");
  // Unlike a folder, a binary side does not displace an explicit request for a mode that reads
  // texts.
  EXPECT_EQ(resolved("xml", source(SourceFormat::Binary), text), "xml");
  EXPECT_EQ("", resolved("Text", text, text));
  EXPECT_EQ("", resolved("auto ", text, text));
}

TEST(ResolveSourceMode, AnExplicitModeIsAnsweredByItselfOrTheModeItsRowNames) {
  const Mode& csv = *find_mode("csv");
  const Mode& document = *find_mode("document");
  EXPECT_TRUE(answers(csv, csv));
  // The csv row names the document kind in answered_by, which lets a CSV request run as a CSV
  // against workbook comparison. The permission goes one way, so document is not answered by csv
  // below.
  EXPECT_TRUE(answers(csv, document));
  EXPECT_FALSE(answers(*find_mode("text"), document));
  EXPECT_FALSE(answers(document, csv));
  EXPECT_FALSE(answers(*find_mode("json"), *find_mode("yaml")));
}

TEST(ResolveSourceMode, ATextComparisonBesideAnEnvironmentFileIsOneOfEnvironmentFiles) {
  const Mode& text = *find_mode("text");
  const Mode& env = *find_mode("env");
  // Addresses are compared because claimed returns a reference to a table row, not a copy.
  EXPECT_EQ(&claimed(text, SourceFormat::Env, SourceFormat::Text, std::nullopt), &env);
  EXPECT_EQ(&claimed(text, SourceFormat::Text, SourceFormat::Env, std::nullopt), &env);
  // Neither side was detected as an environment file here; the kind of the path git names is
  // enough to claim the comparison.
  EXPECT_EQ(&claimed(text, SourceFormat::Text, SourceFormat::Text, SourceFormat::Env), &env);
  EXPECT_EQ(&claimed(text, SourceFormat::Text, SourceFormat::Text, SourceFormat::Text), &text);
  EXPECT_EQ(&claimed(text, SourceFormat::Text, SourceFormat::Json, std::nullopt), &text);
  // Only text comparisons are claimed.
  const Mode& binary = *find_mode("binary");
  // Two of the three kinds are Env, so the binary mode is what keeps this comparison from being
  // claimed.
  EXPECT_EQ(&claimed(binary, SourceFormat::Env, SourceFormat::Binary, SourceFormat::Env), &binary);
}

TEST(ResolveSourceMode, ASideWithoutTextIsReadFromItsBytesOnlyByTheModeOfItsKind) {
  const auto plist = binary_plist();
  EXPECT_NE(bytes_reader(*find_mode("plist"), plist), nullptr);
  // JSON is a data mode as well, but its row has no bytes reader, so it cannot take over a
  // property list without text.
  EXPECT_EQ(bytes_reader(*find_mode("json"), plist), nullptr);
  EXPECT_EQ(bytes_reader(*find_mode("plist"), source(SourceFormat::Plist)), nullptr);  // it has text
  EXPECT_EQ(bytes_reader(*find_mode("text"), source(SourceFormat::Binary)), nullptr);
}

}  // namespace
}  // namespace quorvel::comparison::registry

namespace quorvel::comparison::registry {
namespace {

using domain::SourceFormat;

TEST(ModeTable, EveryKindHasItsModeAndEveryNameOneRow) {
  for (const Mode& mode : modes()) {
    // mode_of returns the first row of a kind, so getting this same row back proves that no
    // earlier row has its kind. The name and alias lookups below prove uniqueness in the same way.
    EXPECT_EQ(&mode_of(mode.kind), &mode) << mode.name;
    EXPECT_EQ(find_mode(mode.name), &mode) << mode.name;
    for (const std::string_view alias : mode.aliases) EXPECT_EQ(find_mode(alias), &mode) << alias;
    EXPECT_TRUE(mode.formats.contains(mode.kind)) << mode.name;
    // A mode whose engine reads files rather than texts says what an explicit request needs.
    EXPECT_EQ(mode.fit == Fit::OwnFormats, !mode.needs.empty()) << mode.name;
    // A mode whose texts may hold secrets masks them in the patches it draws.
    EXPECT_EQ(mode.secrets != domain::SecretTexts::None, mode.patch_lines != nullptr)
        << mode.name;
    // Only a mode of texts is read from the bytes of a side without text.
    EXPECT_TRUE(mode.side_bytes == nullptr || mode.reads_text) << mode.name;
  }
  EXPECT_EQ(modes().size(), 17u);
  EXPECT_EQ(find_mode(AUTO_MODE), nullptr);
}

TEST(ModeTable, ReportsNameAModeByItsNameOrTheNameReportsGiveIt) {
  for (const Mode& mode : modes()) {
    EXPECT_EQ(find_report_mode(mode.name), &mode) << mode.name;
    EXPECT_EQ(find_report_mode(mode.app_name), &mode) << mode.app_name;
  }
  EXPECT_EQ(find_report_mode("plainText"), find_mode("text"));
  EXPECT_EQ(find_report_mode("environmentFile"), find_mode("env"));
  // "environment" is an alias that requests may use, but it is neither the canonical name nor the
  // app_name of the env row, so reports do not accept it.
  for (std::string_view other : {"environment", "Text", "", "auto"}) EXPECT_EQ(find_report_mode(other), nullptr) << other;
}

TEST(ModeTable, OnlyDocumentsAndArchivesWaitForTheirEngine) {
  const auto waits = [](SourceFormat kind) { return kind == SourceFormat::Document || kind == SourceFormat::Archive; };
  for (const Mode& mode : modes()) {
    // A null engine is tolerated for these two kinds, not demanded, so the test also passes once
    // their engines are set.
    if (mode.engine == nullptr) {
      EXPECT_TRUE(waits(mode.kind)) << mode.name;
    }
  }
  // So no pair of ordinary files (API schemas among them) is sent to a mode that cannot run.
  for (const Mode& left : modes()) {
    // Goes through all 17 × 17 = 289 ordered pairs of kinds, so a change to the ranks or to the
    // automatic choice cannot quietly lead ordinary files to a mode without an engine.
    for (const Mode& right : modes()) {
      const Mode& chosen = automatic_mode(left.kind, right.kind);
      if (chosen.engine == nullptr) {
        EXPECT_TRUE(waits(left.kind) || waits(right.kind)) << left.name << " " << right.name << " " << chosen.name;
      }
    }
  }
}

TEST(ModeTable, LabelsForHeadingsAndReports) {
  EXPECT_EQ(find_mode("json")->label, "JSON");
  // Two labels are kept because wording differs by place: `label` here is "Environment file",
  // while `report_label` capitalises both words.
  EXPECT_EQ(find_mode("env")->label, "Environment file");
  EXPECT_EQ(find_mode("environment")->report_label, "Environment File");
  EXPECT_EQ(find_mode("document")->label, "PDF / Office");
  EXPECT_EQ(find_mode("binary")->label, "Binary file");
  EXPECT_EQ(find_mode("binary")->report_label, "Binary / Image");
  EXPECT_EQ(find_mode("text")->label, "Plain Text");
  EXPECT_EQ(find_mode("httpResponse")->app_name, "httpResponse");
  EXPECT_EQ(find_mode("text")->app_name, "plainText");
}

TEST(ModeTable, EachDataFormatIsReadByTheModeOfItsName) {
  using data::DataFormat;
  const std::pair<std::string_view, DataFormat> data_modes[]{{"json", DataFormat::Json},
                                                             {"yaml", DataFormat::Yaml},
                                                             {"toml", DataFormat::Toml},
                                                             {"ini", DataFormat::Ini},
                                                             {"plist", DataFormat::Plist}};
  for (const auto& [name, format] : data_modes) {
    // Stops the test before the next line would dereference a null row.
    ASSERT_NE(find_mode(name), nullptr) << name;
    EXPECT_EQ(find_mode(name)->data_format, format) << name;
  }
  // Counting the rows that have a data format catches a sixth data mode added to the table but not
  // to the list above.
  std::size_t data_rows = 0;
  for (const Mode& mode : modes()) data_rows += mode.data_format ? 1 : 0;
  EXPECT_EQ(data_rows, std::size(data_modes));
}

TEST(DataSides, OwnFormatsOnlyWhenBothAreDataKindsThatDiffer) {
  const Mode& json = *find_mode("json");
  // Both sides are data kinds and they differ, so each is read by its own mode and the json mode
  // passed in reads neither.
  const auto own = data_sides(json, SourceFormat::Yaml, SourceFormat::Plist);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->first->name, "yaml");
  EXPECT_EQ(own->second->name, "plist");
  // Equal kinds do not trigger the split: two YAML files compared as json are both read by the
  // json mode.
  const auto same = data_sides(json, SourceFormat::Yaml, SourceFormat::Yaml);
  EXPECT_EQ(same->first, &json);
  EXPECT_EQ(same->second, &json);
  // Text is not a data kind, so the property list is read as json as well and does not keep its
  // own mode.
  EXPECT_EQ(data_sides(json, SourceFormat::Text, SourceFormat::Plist)->first, &json);
  EXPECT_FALSE(data_sides(*find_mode("xml"), SourceFormat::Yaml, SourceFormat::Json));
}

}  // namespace
}  // namespace quorvel::comparison::registry
