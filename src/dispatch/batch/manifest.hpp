#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/value.hpp"
#include "dispatch/batch/case_paths.hpp"
#include "dispatch/batch/case_settings.hpp"
#include "formats/domain/fail_on.hpp"

namespace quorvel::comparison::batch {

// One case of a manifest as written (its values of the right types; nulls as absent).
struct BatchManifestItem {
  std::optional<std::string> name;
  std::string left;
  std::string right;
  std::optional<std::string> mode;
  std::optional<bool> warnings_as_differences;
  std::optional<domain::FailOn> fail_on;
  std::optional<std::string> report;
  ReportKeys report_keys;
  std::optional<std::uint64_t> context;
  OptionValues options;
};

// A manifest: its cases and the settings they share.
struct Manifest {
  std::vector<BatchManifestItem> comparisons;
  std::optional<bool> warnings_as_differences;
  OptionValues options;
};

// A failure of the YAML reading, with the position (line and column from 1) when the reader
// knows one.
struct YamlFailure {
  std::string message;
  std::optional<std::pair<std::size_t, std::size_t>> position;
};

// The text as exactly one YAML document, merge keys applied, tags removed, as a data tree.
std::expected<value::Value, YamlFailure> yaml_document(std::string_view text);

// The sentence naming the first key a manifest does not have, or none.
std::optional<std::string> check_manifest_keys(const value::Value& document);

// "the text options …, the image options …, the encodings …, the folder options …, and the data rules …".
std::string option_groups();

// The manifest of a text (already decoded), with at least one case; or the refusal, in words.
std::expected<Manifest, errors::AppError> read_manifest(std::string_view text);

}  // namespace quorvel::comparison::batch
