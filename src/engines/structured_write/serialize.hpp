#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"
#include "formats/data/data_format.hpp"

namespace quorvel::comparison::structured_write {

class JsonSources;
class YamlSources;

// The format, target and source of several writes, with what a writer reads of the texts once
// for all of them (the JSON writer's outlines, the YAML writer's nodes). The texts must outlive it;
// read only once made.
class PreparedSources {
 public:
  PreparedSources(data::DataFormat format, std::optional<std::string_view> target,
                  std::optional<std::string_view> source);
  ~PreparedSources();
  PreparedSources(const PreparedSources&) = delete;
  PreparedSources& operator=(const PreparedSources&) = delete;

  data::DataFormat format() const noexcept { return format_; }
  std::optional<std::string_view> target() const noexcept { return target_; }
  std::optional<std::string_view> source() const noexcept { return source_; }
  const JsonSources* json() const noexcept { return json_.get(); }
  const YamlSources* yaml() const noexcept { return yaml_.get(); }

 private:
  data::DataFormat format_;
  std::optional<std::string_view> target_;
  std::optional<std::string_view> source_;
  std::unique_ptr<JsonSources> json_;
  std::unique_ptr<YamlSources> yaml_;
};

// The value written back into the target in its data format (JSON, YAML, TOML or INI; property
// lists are refused), with the target's line endings and byte order mark.
// The source lends spellings and member order to what the target lacks.
std::expected<std::string, errors::AppError> serialize_document(data::DataFormat format, const value::Node& value,
                                                                std::optional<std::string_view> target,
                                                                std::optional<std::string_view> source);
std::expected<std::string, errors::AppError> serialize_document(const PreparedSources& sources,
                                                                const value::Node& value);

// The same on a worker thread ("quorvel-structured", 256 MiB of stack), waited for.
std::expected<std::string, errors::AppError> serialize_with_sources(data::DataFormat format, const value::Node& value,
                                                                    std::optional<std::string_view> target,
                                                                    std::optional<std::string_view> source);
std::expected<std::string, errors::AppError> serialize_with_sources(const PreparedSources& sources,
                                                                    const value::Node& value);

}  // namespace quorvel::comparison::structured_write
