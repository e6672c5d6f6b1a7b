/*
 * Renders a place as a path from `$` or as a pointer, recursing through `parent_` to the root and
 * adding one step per level. A root's pointer is its own text, which prefixes everything below.
 */
#include "formats/json/internal/place.hpp"

#include "base/value/paths.hpp"

namespace quorvel::comparison::json {

std::string Place::path() const {
  switch (kind_) {
    case Kind::Root: return "$";
    case Kind::Item: return value::item_path(parent_->path(), index_);
    case Kind::Member: return value::object_path(parent_->path(), text_);
  }
  return "$";
}

std::string Place::pointer() const {
  switch (kind_) {
    case Kind::Root: return std::string(text_);
    case Kind::Item: return value::pointer_step(parent_->pointer(), std::to_string(index_));
    case Kind::Member: return value::pointer_step(parent_->pointer(), text_);
  }
  return {};
}

}  // namespace quorvel::comparison::json
