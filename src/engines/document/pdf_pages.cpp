/*
 * Ties the differences of two extracted PDF texts to pages and decides whether a PDF can be
 * previewed. page_line_starts turns page offsets into 1-based line numbers, and the page functions
 * work from these starts together with the text they belong to. remove_blank_pdf_differences has
 * to run before name_pdf_pages, since the latter inserts entries with empty previews for pages
 * without text, which the former would erase again. Both keep the summary counts and the ids in
 * step with the list.
 */
#include "engines/document/pdf_pages.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/encodings/base64.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document {

using domain::LineChangeType;
using domain::LineDifference;

namespace {

bool blank(std::string_view line) { return encodings::trim_unicode_white_space(line).empty(); }

// The page a line is on: how many pages start at or before it; 0 before the first page.
std::size_t page_of(const std::vector<std::size_t>& starts, std::size_t line) {
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), line) - starts.begin());
}

std::string pages(std::size_t n) { return n == 1 ? std::string("1 page") : fmt::format("{} pages", n); }

// Stops at 0, as the unsigned count would otherwise wrap round.
void lower(std::uint64_t& count, std::uint64_t by) { count = count > by ? count - by : 0; }

// Ids equal list positions, so this has to follow each insertion or removal.
void renumber(std::vector<LineDifference>& differences) {
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;
}

}  // namespace

// Opens and encodes the file anew on each call; failing to open or read it is returned as an
// error.
std::expected<std::string, errors::AppError> PdfPreview::data_url() const {
  auto file = file_io::File::open_read(path_);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto bytes = file->read_rest(pdf_preview_limit + 1);
  if (!bytes) return std::unexpected(errors::AppError::io(bytes.error()));
  return "data:application/pdf;base64," + encodings::base64_encode(*bytes);
}

std::expected<std::optional<PdfPreview>, errors::AppError> pdf_preview(const std::filesystem::path& path,
                                                                       std::string_view format_label,
                                                                       std::vector<std::string>& notes) {
  if (format_label != "PDF") return std::optional<PdfPreview>();
  struct stat info {};
  // A file that cannot be examined is an error, unlike one over the limit, which only loses its
  // preview. A file of exactly the limit still gets one.
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(errors::AppError::io(errors::IoError::from_errno(errno)));
  if (static_cast<std::uint64_t>(info.st_size) > pdf_preview_limit) {
    notes.emplace_back(pdf_preview_note);
    return std::optional<PdfPreview>();
  }
  return std::optional<PdfPreview>(PdfPreview(path));
}

std::vector<std::size_t> page_line_starts(std::string_view text, const std::vector<std::size_t>& page_offsets) {
  if (page_offsets.empty()) return {};
  // Offsets in order (as extraction writes them): the breaks before each are counted in one
  // walk, never listed.
  if (std::is_sorted(page_offsets.begin(), page_offsets.end())) {
    std::vector<std::size_t> starts;
    starts.reserve(page_offsets.size());
    std::size_t breaks = 0;
    std::size_t i = 0;
    for (const std::size_t offset : page_offsets) {
      // i carries on from the previous offset, so the text is walked at most once for all pages.
      // An offset past the end is cut back to the text's length.
      for (const std::size_t end = std::min(offset, text.size()); i < end; ++i) {
        if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++breaks;
      }
      starts.push_back(1 + breaks);
    }
    return starts;
  }
  // Offsets out of order cannot share one walk, so the breaks are listed and searched. lower_bound
  // counts those strictly before the offset, as the walk does, and the starts keep the order of
  // the offsets.
  std::vector<std::size_t> breaks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) breaks.push_back(i);
  }
  std::vector<std::size_t> starts;
  starts.reserve(page_offsets.size());
  for (std::size_t offset : page_offsets) {
    starts.push_back(1 + static_cast<std::size_t>(std::lower_bound(breaks.begin(), breaks.end(), offset) - breaks.begin()));
  }
  return starts;
}

void remove_blank_pdf_differences(domain::TextComparisonResult& result) {
  std::uint64_t added = 0, removed = 0, changed = 0;
  auto shown = [](const std::optional<std::string>& preview) { return preview && !blank(*preview); };
  // Erases differences where neither side has visible text, a missing preview counting as blank,
  // and tallies them by type on the way so the summary can be lowered to match.
  std::erase_if(result.differences, [&](const LineDifference& d) {
    if (shown(d.left_preview) || shown(d.right_preview)) return false;
    (d.change_type == LineChangeType::Added ? added : d.change_type == LineChangeType::Removed ? removed : changed)++;
    return true;
  });
  lower(result.summary.added, added);
  lower(result.summary.removed, removed);
  lower(result.summary.changed, changed);
  lower(result.summary.total, added + removed + changed);
  renumber(result.differences);
}

// Finds the pages whose non-blank lines all have a difference of the given kind. Text and starts
// must be those of the right side for Added and of the left side otherwise, because the line
// numbers are taken from that side. Pages without text never appear in the result.
std::set<std::size_t> whole_changed_pages(const std::vector<LineDifference>& differences, std::string_view text,
                                          const std::vector<std::size_t>& starts, LineChangeType kind) {
  std::unordered_set<std::uint64_t> changed;
  for (const LineDifference& d : differences) {
    if (d.change_type != kind) continue;
    const auto& line = kind == LineChangeType::Added ? d.right_line : d.left_line;
    if (line) changed.insert(*line);
  }
  std::map<std::size_t, bool> whole;
  if (starts.empty()) return {};
  std::vector<std::string_view> lines = encodings::lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    std::size_t page = page_of(starts, i + 1);
    if (page == 0) continue;
    // A page counts as whole until its first unchanged line; the "and" keeps it false from then
    // on.
    auto [it, fresh] = whole.try_emplace(page, true);
    it->second = it->second && changed.contains(i + 1);
  }
  std::set<std::size_t> out;
  for (auto [page, all] : whole)
    if (all) out.insert(page);
  return out;
}

std::vector<std::size_t> pages_without_text(std::string_view text, const std::vector<std::size_t>& starts) {
  std::vector<std::string_view> lines = encodings::lines(text);
  std::size_t n = lines.size();
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < starts.size(); ++p) {
    std::size_t first = starts[p];
    // The last page runs to the end of the text. A page starting on the same line as the next has
    // no lines and counts as empty: with starts 1, 3, 3, that is page 2.
    std::size_t end = p + 1 < starts.size() ? starts[p + 1] : n + 1;
    bool empty = true;
    for (std::size_t line = first; line < end && line <= n && empty; ++line) {
      if (line >= 1 && !blank(lines[line - 1])) empty = false;
    }
    if (empty) out.push_back(p + 1);
  }
  return out;
}

std::optional<std::string> name_pdf_pages(domain::TextComparisonResult& result, const std::vector<std::size_t>& left_starts,
                                          const std::vector<std::size_t>& right_starts, std::string_view left_text,
                                          std::string_view right_text) {
  auto& differences = result.differences;
  // Both sets are taken before the entries for pages without text join the list.
  std::set<std::size_t> new_pages = whole_changed_pages(differences, right_text, right_starts, LineChangeType::Added);
  std::set<std::size_t> removed_pages = whole_changed_pages(differences, left_text, left_starts, LineChangeType::Removed);
  for (LineDifference& d : differences) {
    bool added = d.change_type == LineChangeType::Added;
    bool removed = d.change_type == LineChangeType::Removed;
    std::string_view word = added ? "added" : removed ? "removed" : "changed";
    // A changed line is placed by its left number and the left pages.
    const auto& line = added ? d.right_line : d.left_line;
    const auto& starts = added ? right_starts : left_starts;
    if (!line || d.summary != fmt::format("Line {} {}", *line, word) || starts.empty() || *line < starts.front()) continue;
    std::size_t page = page_of(starts, *line);
    std::size_t in_page = *line - starts[page - 1] + 1;
    std::string location = removed && removed_pages.contains(page) ? fmt::format("Page {} of the original, a removed page, line {}", page, in_page)
                           : added && new_pages.contains(page)     ? fmt::format("Page {}, a new page, line {}", page, in_page)
                                                                   : fmt::format("Page {}, line {}", page, in_page);
    d.summary = fmt::format("{} {}", location, word);
    d.location = std::move(location);
  }

  std::size_t left_count = left_starts.size();
  std::size_t right_count = right_starts.size();
  auto add_blank_pages = [&](bool right_side) {
    const auto& starts = right_side ? right_starts : left_starts;
    std::vector<std::size_t> mine = pages_without_text(right_side ? right_text : left_text, starts);
    std::vector<std::size_t> theirs = pages_without_text(right_side ? left_text : right_text, right_side ? left_starts : right_starts);
    // Unsigned, so the lambda may be called only for the side with more pages.
    std::size_t extra = right_side ? right_count - left_count : left_count - right_count;
    // Textless pages are matched by number, not by place: the first ones are taken to pair with
    // those of the other side, and at most the surplus of pages is reported. With 3 pages against
    // 5, textless pages 2, 4 and 5 here and one there, pages 4 and 5 are added.
    for (std::size_t k = theirs.size(); k < mine.size() && k - theirs.size() < extra; ++k) {
      std::size_t page = mine[k];
      LineDifference d;
      std::uint64_t at = starts[page - 1];
      if (right_side) {
        d.change_type = LineChangeType::Added;
        d.right_line = at;
        d.location = fmt::format("Page {}, a page with no text", page);
        d.summary = *d.location + " added";
        d.right_preview = std::string();
      } else {
        d.change_type = LineChangeType::Removed;
        d.left_line = at;
        d.location = fmt::format("Page {} of the original, a page with no text", page);
        d.summary = *d.location + " removed";
        d.left_preview = std::string();
      }
      // Keeps the list in line order on this side. Entries lacking a line here are placed by their
      // insertion point, and if nothing lies at or after the page, it goes to the end.
      auto place = std::find_if(differences.begin(), differences.end(), [&](const LineDifference& other) {
        const auto& position = right_side ? (other.right_line ? other.right_line : other.right_insert_at)
                                          : (other.left_line ? other.left_line : other.left_insert_at);
        return position && *position >= at;
      });
      differences.insert(place, std::move(d));
      (right_side ? result.summary.added : result.summary.removed)++;
      result.summary.total++;
    }
  };
  if (right_count > left_count) add_blank_pages(true);
  if (left_count > right_count) add_blank_pages(false);
  renumber(differences);
  if (left_count == right_count) return std::nullopt;
  return fmt::format("The original has {} and the updated document has {}", pages(left_count), pages(right_count));
}

}  // namespace quorvel::comparison::document
