#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/office/package.hpp"

// Comments and links of Word and OpenDocument text documents as prefixed lines, and the text of
// each part of such a document. None of these fails: a part whose XML breaks off gives what was
// read before the break.
namespace quorvel::comparison::document {

// At most 60 characters of an anchor: longer texts keep their first 60, trailing white space
// dropped, and "…".
std::string shortened_anchor(std::string_view text);

// Comment identifier to the shortened text its range in the main document covers.
using AnchorMap = std::unordered_map<std::string, std::string>;
AnchorMap word_comment_anchors(std::string_view document);

// The "[comment] " lines of a Word comments part, the first line of each comment prefixed by its
// author and anchor; joined by line feeds.
std::string word_comment_lines(std::string_view comments, const AnchorMap& anchors);

// The "[comment] " lines of an OpenDocument content part's annotations; joined by line feeds.
std::string opendocument_comment_lines(std::string_view content);

// One "[link] " line per distinct target of the main document's hyperlinks and HYPERLINK fields,
// in the order they first appear. `targets`: relationship identifier to hyperlink target.
std::vector<std::string> word_document_links(std::string_view document,
                                             const std::unordered_map<std::string, std::string>& targets);

// The "[link] " lines of an OpenDocument content part, sorted and distinct; joined by line feeds.
std::string opendocument_link_lines(std::string_view content);

// The text of one part of a Word or OpenDocument text package: comment lines for the comments
// part, the header and footer text of the OpenDocument styles part, else the part's text. Its
// "[alt text] " lines move to the end of `alt_texts`.
std::string part_text(std::string_view name, std::string_view text, const PartList& parts,
                      std::vector<std::string>& alt_texts);
// The same with the anchors of the main document read already.
std::string part_text(std::string_view name, std::string_view text, const AnchorMap& anchors,
                      std::vector<std::string>& alt_texts);

}  // namespace quorvel::comparison::document
