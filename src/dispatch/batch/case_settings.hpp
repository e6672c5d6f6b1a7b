#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encodings/text_encoding.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/value.hpp"
#include "dispatch/request/folder_settings.hpp"
#include "dispatch/request/image_settings.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::batch {

// The option-group keys one level (the manifest's top level or one case) gives, in written order,
// each value already of its key's form; a null given for a switch, text or any-value key counts
// as not given and is not kept.
class OptionValues {
 public:
  void set(std::string key, value::Value value) { entries_.emplace_back(std::move(key), std::move(value)); }
  const value::Value* find(std::string_view key) const noexcept;
  const std::vector<std::pair<std::string, value::Value>>& entries() const noexcept { return entries_; }

 private:
  std::vector<std::pair<std::string, value::Value>> entries_;
};

// The checked settings of one case's comparison.
struct CaseSettings {
  domain::TextCompareOptions text;
  domain::StructuredCompareOptions data_rules;
  request::ImageSettings image;
  std::optional<encodings::TextEncoding> left_encoding;
  std::optional<encodings::TextEncoding> right_encoding;
  request::FolderSettings folder;
};

// The settings of a case from the top level's values and the case's own, checked in a fixed
// order: the first problem is the error, with its kind (an ignore-rule, sync-point or encoding
// error, or a plain sentence).
std::expected<CaseSettings, errors::AppError> case_settings(const OptionValues& top, const OptionValues& own);

// The merged sheet keys of both levels, or the sentence that refuses one.
std::expected<std::map<std::string, std::vector<std::string>>, std::string> sheet_keys(const value::Value* top,
                                                                                      const value::Value* own);
// The tolerance text of the chosen value, none when absent.
std::expected<std::optional<std::string>, errors::AppError> number_tolerance(const value::Value* value);
// A number's JSON text or a text as written; none for other values.
std::optional<std::string> manifest_number(const value::Value& value);

}  // namespace quorvel::comparison::batch
