#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Here-documents, which the comment scanner and the tokenizer both step over.
namespace quorvel::comparison::syntax::internal {

struct HeredocOpener {
  std::string marker;
  // "<<-": the closing line may start with tabs.
  bool strip_tabs = false;
  // The offset just after the opener (its marker and closing quote).
  std::size_t end = 0;
};

// The opener that starts at `offset` ("<<" not preceded by "<" nor followed by a third "<", then
// "-" or "~", spaces and tabs, and a marker, bare or in quotes), or none.
std::optional<HeredocOpener> read_heredoc_opener(std::string_view text, std::size_t offset);

// How many CRs before a line's LF are dropped when it is compared with the marker: the scanner
// drops them all, the tokenizer one.
enum class CarriageReturns { All, One };

// Where the body that starts at `start` ends: at the end of the text of the first line (read up to
// its LF, without its CRs, and without leading tabs under `strip_tabs`) that is the marker, before
// its line end; the text's end when no line is.
std::size_t heredoc_body_end(std::string_view text, std::size_t start, std::string_view marker, bool strip_tabs,
                             CarriageReturns dropped);

}  // namespace quorvel::comparison::syntax::internal
