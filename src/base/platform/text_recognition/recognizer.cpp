#include "base/platform/text_recognition/recognizer.hpp"

namespace quorvel::platform {

// No text recognizer ships with the system here; one that is not certain to read the same text
// everywhere would make comparisons depend on the machine.
Recognizer* find_recognizer() { return nullptr; }

std::unique_ptr<PdfDocument> open_pdf(const std::filesystem::path&) { return nullptr; }

}  // namespace quorvel::platform
