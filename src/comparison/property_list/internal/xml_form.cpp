/*
 * Refuses XML property lists with an I/O-type reader error, leaving the input it is handed unread.
 */
#include "comparison/property_list/internal/forms.hpp"

namespace quorvel::comparison::property_list::internal {

std::expected<PlistValue, ReaderError> read_xml(Budgeted&) {
  return std::unexpected(ReaderError::io(IoKind::Other, "it is an XML property list, which this build cannot read yet"));
}

}  // namespace quorvel::comparison::property_list::internal
