/*
 * Throws faults as exceptions and turns an OutputError into display text, a prefix chosen by its
 * kind followed by its detail.
 */
#include "formats/pdf/pagelift/output_error.hpp"

#include "formats/pdf/pagelift/fault.hpp"

namespace quorvel::pagelift {

void fault(const std::string& message) { throw Fault(message); }

std::string OutputError::display() const {
  switch (kind) {
    case Kind::Format:
      return "Formating error: " + text;  // the one-t spelling is what readers of the text match
    case Kind::Io:
      return "IO error: " + text;
    case Kind::Pdf:
      return "PDF error: " + text;
    case Kind::SafetyLimit:
      return "PDF safety limit exceeded: " + text;
    case Kind::InvalidStructure:
      return "Invalid PDF structure: " + text;
    case Kind::UnsupportedEncryption:
      return "PDF encryption not supported: " + text;
  }
  // Reached only when kind holds a value outside the enumeration.
  return text;
}

}  // namespace quorvel::pagelift
