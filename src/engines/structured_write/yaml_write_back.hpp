#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"
#include "formats/yaml/node.hpp"
#include "formats/yaml/scalar_styles.hpp"

namespace quorvel::comparison::structured_write {

// "quorvel-quoted-{nonce}": a string that must be written in single quotes (empty without a nonce).
const std::string& quoted_string_tag();

// The base-60 form of YAML 1.1 ("190:20:30"): digits before the first colon, then pieces of one
// digit or of two whose first is 0 to 5.
bool yaml11_number(std::string_view text);
// Whether a text written plain would read in YAML 1.1 as something other than a string (yes, on,
// ~, 0o17, 1_000, 1:30, .5, 2024-01-05 and the like).
bool ambiguous_plain_scalar(std::string_view text);

// A YAML node as the comparison reads it, exact spellings as exact-number markers.
value::Document yaml_marked(const yaml::Node& node);

// The first thing of a target document the data tree cannot hold, as a phrase: a collection used
// as a key, or keys that read the same in one mapping.
std::optional<std::string> yaml_loss(const yaml::Node& node, const std::string& path);

// (placeholder, spelling) of each key the emitter must not spell itself, in order.
using YamlKeys = std::vector<std::pair<std::string, std::string>>;

// Readies a document for the emitter: plain-string marks taken off, ambiguous strings tagged for
// single quotes, keys that need their own spelling replaced by placeholders. An emitter error.
std::optional<std::string> prepare_yaml(yaml::Node& document, YamlKeys& keys);

// Tags the ambiguous strings (values and keys) that the text wrote plain.
void mark_plain_strings(const yaml::ScalarStyles& styles, yaml::Node& node, std::size_t document,
                        const std::string& pointer);

// The YAML value to emit for one document: the target's representation wherever it still holds
// the data (tags, spellings, key order, item identity), else the source's, else a fresh one.
yaml::Node reconcile_yaml(const value::Node& value, const yaml::Node* target, const yaml::Node* source);

// For each new item index, the existing item paired with it by fingerprint.
std::unordered_map<std::size_t, const yaml::Node*> yaml_counterparts(const yaml::Node* existing,
                                                                    std::span<const std::uint64_t> fingerprints);

// The target and source of several YAML writes, each read once into YAML nodes (ambiguous strings
// written plain marked), with the refusal that no value can avoid (the nonce in a text, a target
// the data tree cannot represent). The texts must outlive it.
class YamlSources {
 public:
  struct Side {
    bool read = false;
    std::vector<yaml::Node> documents;
  };
  YamlSources(std::optional<std::string_view> target, std::optional<std::string_view> source);
  ~YamlSources();
  YamlSources(const YamlSources&) = delete;
  YamlSources& operator=(const YamlSources&) = delete;

  std::optional<std::string_view> target_text() const noexcept { return target_text_; }
  const Side& target() const noexcept { return target_; }
  const Side& source() const noexcept { return source_; }
  const std::optional<errors::AppError>& refusal() const noexcept { return refusal_; }

 private:
  std::optional<std::string_view> target_text_;
  Side target_;
  Side source_;
  std::optional<errors::AppError> refusal_;
};

// The value written as YAML, reusing the target's representation and the source's where the target
// lacks a value; comments and indentation are the emitter's. Refusals are sentences.
std::expected<std::string, errors::AppError> write_yaml(const value::Node& value, std::optional<std::string_view> target,
                                                        std::optional<std::string_view> source);
std::expected<std::string, errors::AppError> write_yaml(const value::Node& value, const YamlSources& sources);

}  // namespace quorvel::comparison::structured_write
