#pragma once

#include <cstdint>

namespace quorvel::comparison::registry {

// How the terminal report shows a mode's records. A row names its view; the terminal reports
// (face/cli/reports, above the registry) hold the renderer of each.
enum class TerminalView : std::uint8_t {
  StructuredList,  // structured lines without values (env files, databases)
  ValueList,       // structured lines with both values (HTTP messages)
  TableRows,       // changed table rows with their cells (CSV)
  EntryList,       // folder and archive entries
  ByteReport,      // byte ranges and image facts
  DocumentList,    // lines of texts drawn from documents and notebooks
  TextDiff,        // the text diff of a text comparison
  DataDiff,        // the titled text diff of a data comparison
  TitledDiff,      // the titled text diff, then the API findings
};

}  // namespace quorvel::comparison::registry
