#include <uchardet/uchardet.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/encodings/legacy_guess.hpp"

namespace quorvel::encodings {
namespace {

// What the Standard reads unlabelled legacy text as when nothing better is known.
constexpr WhatwgEncoding default_legacy = WhatwgEncoding::Windows1252;

struct DetectorDeleter {
  void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

// The detector's names that are no WHATWG label, for encodings the Standard has.
std::optional<WhatwgEncoding> own_alias(std::string_view name) {
  if (name == "UHC" || name == "CP949") return WhatwgEncoding::EucKr;
  if (name == "MAC-CYRILLIC") return WhatwgEncoding::XMacCyrillic;
  if (name == "GB2312") return WhatwgEncoding::Gbk;
  return std::nullopt;
}

}  // namespace

WhatwgEncoding legacy_guess(std::string_view bytes) {
  std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
  if (!detector) return default_legacy;
  // The detector takes the input in pieces its int-sized counters can hold.
  constexpr std::size_t piece = 1 << 26;
  for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
    const std::string_view part = bytes.substr(pos, piece);
    if (uchardet_handle_data(detector.get(), part.data(), part.size()) != 0) break;
  }
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  const std::string_view name = charset ? charset : "";
  if (auto alias = own_alias(name)) return *alias;
  // A name the Standard does not know, or one it maps to UTF-16 or "replacement", tells us nothing.
  if (auto encoding = from_whatwg_label(name); encoding && encoding->whatwg()) return *encoding->whatwg();
  return default_legacy;
}

}  // namespace quorvel::encodings
