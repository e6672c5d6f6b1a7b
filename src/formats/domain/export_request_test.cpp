/*
 * Checks the options object and the steps that prepare a request for rendering. Most tests start
 * from one env-file request with paths, texts and masking set, change a single aspect, and look at
 * the copy that comes back. The look choices are tested on an empty request, since they depend on
 * nothing else.
 */
#include "formats/domain/export_request.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// Starts in the strictest state, with masking on and paths hidden, so a test has to switch
// something off to see the original values.
ExportRequest env_request() {
  ExportRequest r;
  r.context = 3;
  r.format = "html";
  r.path = "/tmp/report.html";
  r.left_name = "a.env";
  r.right_name = "b.env";
  r.comparison_mode = "environmentFile";
  r.secrets = SecretTexts::EnvironmentFile;
  r.left_content = "TOKEN=abc\n";
  r.right_content = "TOKEN=xyz\n";
  r.left_path = "/home/u/a.env";
  r.right_path = "/home/u/b.env";
  r.options = export_options(TextCompareOptions{}, StructuredCompareOptions{}, false);
  r.differences = Value::array();
  r.redact_environment_values = true;
  r.show_paths = false;
  return r;
}

// Both masks ignore their input and return different fixed texts, so the result alone tells which
// of them was called.
ContentRedaction masks() {
  return ContentRedaction{[](std::string_view) { return std::string("TOKEN=••••\n"); },
                          [](std::string_view) { return std::string("Authorization: ••••\n"); }};
}

TEST(ExportRequest, OptionsHoldTextStructuredAndFixedFolderOptions) {
  Value options = export_options(TextCompareOptions{}, StructuredCompareOptions{}, true);
  EXPECT_EQ(keys_of(options), (std::vector<std::string>{"text", "structured", "folder"}));
  const Value& folder = *options.get("folder");
  EXPECT_EQ(keys_of(folder),
            (std::vector<std::string>{"includeHidden", "followSymbolicLinks", "ignorePatterns", "respectGitignore"}));
  EXPECT_EQ(*folder.get("includeHidden"), Value(true));
  EXPECT_EQ(*folder.get("ignorePatterns"), Value::array());
  EXPECT_EQ(*folder.get("respectGitignore"), Value(true));
  // The structured part must be exactly what its own to_value writes, with nothing added or
  // renamed on the way.
  EXPECT_EQ(*options.get("structured"), to_value(StructuredCompareOptions{}));
}

TEST(ExportRequest, PathsAreDroppedUnlessShown) {
  ExportRequest r = env_request();
  ExportRequest rendered = prepared_for_rendering(r, masks());
  EXPECT_FALSE(rendered.left_path.has_value());
  EXPECT_FALSE(rendered.right_path.has_value());
  EXPECT_EQ(r.left_path, "/home/u/a.env");  // the caller's request is left alone

  r.show_paths = true;
  rendered = prepared_for_rendering(r, masks());
  EXPECT_EQ(rendered.left_path, "/home/u/a.env");
  EXPECT_EQ(rendered.right_path, "/home/u/b.env");
}

TEST(ExportRequest, SecretsAreMaskedByWhatTheModeFinds) {
  ExportRequest env = prepared_for_rendering(env_request(), masks());
  EXPECT_EQ(env.left_content, "TOKEN=••••\n");
  EXPECT_EQ(env.right_content, "TOKEN=••••\n");

  // The content is still the env-file text; only the kind of secret and the mode name change.
  // Seeing the Authorization line proves that the HTTP mask was chosen.
  ExportRequest http = env_request();
  http.comparison_mode = "httpResponse";
  http.secrets = SecretTexts::HttpMessage;
  EXPECT_EQ(prepared_for_rendering(http, masks()).left_content, "Authorization: ••••\n");

  ExportRequest text = env_request();
  text.comparison_mode = "plainText";
  // Masking is still requested here, but with no kind of secret named the text passes through
  // unchanged.
  text.secrets = SecretTexts::None;
  EXPECT_EQ(prepared_for_rendering(text, masks()).left_content, "TOKEN=abc\n");

  ExportRequest unmasked = env_request();
  // The opposite case: the kind of secret is named, but the request does not ask for masking.
  unmasked.redact_environment_values = false;
  EXPECT_EQ(prepared_for_rendering(unmasked, masks()).right_content, "TOKEN=xyz\n");
}

TEST(ExportRequest, WithoutAMaskSecretTextsAreLeftOut) {
  // Both functions are empty here, so the texts must go missing instead of appearing unmasked.
  // Calling an empty std::function would throw.
  ExportRequest rendered = prepared_for_rendering(env_request(), ContentRedaction{});
  EXPECT_FALSE(rendered.left_content.has_value());
  EXPECT_FALSE(rendered.right_content.has_value());
}

TEST(ExportRequest, LookChoices) {
  ExportRequest r;
  // A choice that is not set compares unequal to any word, so the default is not unified.
  EXPECT_FALSE(r.unified_layout());
  for (const char* layout : {"unified", "interleaved"}) {
    r.layout = layout;
    EXPECT_TRUE(r.unified_layout()) << layout;
  }
  r.layout = "side-by-side";
  EXPECT_FALSE(r.unified_layout());
  // The words are matched with their case, so a capital letter makes this an unknown layout.
  r.layout = "Unified";
  EXPECT_FALSE(r.unified_layout());
  r.theme = "light";
  EXPECT_FALSE(r.dark_theme());
  r.theme = "dark";
  EXPECT_TRUE(r.dark_theme());
  r.colors = "redGreen";
  EXPECT_FALSE(r.blue_yellow_colors());
  r.colors = "blueYellow";
  EXPECT_TRUE(r.blue_yellow_colors());
}

}  // namespace
}  // namespace quorvel::domain
