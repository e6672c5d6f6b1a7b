/*
 * Compares two documents from file to finished result on a worker thread while the caller blocks.
 * run_cancellable takes a process-wide slot, starts a detached thread and waits on a Channel for
 * the one answer that the thread's Sender delivers. On the worker, compare_in_worker gets both
 * texts, settles and tidies them, judges how complete they are, and then chooses an empty, a cell
 * or a line comparison. Its steps depend on their order, because notes, texts and format labels
 * are moved onward once the checks that read them are done. Expected failures travel as
 * std::expected errors, and an exception thrown by the work becomes the damaged-document error.
 */
#include "engines/document/worker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <variant>

#include "engines/document/delimited_pair.hpp"
#include "engines/document/formatting/change_selection.hpp"
#include "engines/document/formatting/differences.hpp"
#include "formats/office/formatting/reader.hpp"
#include "engines/document/document_paths.hpp"
#include "engines/document/named_differences.hpp"
#include "engines/document/slide_differences.hpp"
#include "base/document/document_name.hpp"
#include "base/document/formats.hpp"
#include "formats/prose/glyph_guesses.hpp"
#include "formats/prose/prose.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "engines/spreadsheet/sheet_comparison.hpp"
#include "engines/text/line_comparison.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"
#include "base/threads/detached_thread.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::document {

namespace {

using namespace std::chrono_literals;

// Giving a slot back signals nobody, so a waiting caller notices a free slot only after its
// current pause of this length.
constexpr auto slot_retry = 50ms;
// Upper bound on one wait for the answer; a notification ends the wait sooner, and the loop tests
// its condition again either way.
constexpr auto answer_slice = 50ms;
// Holds one placeholder for the one argument not_started passes. The string goes through
// fmt::runtime, so a second placeholder would throw when used instead of failing to compile.
constexpr std::string_view not_started_message = "Document comparison could not start: {}";
constexpr std::string_view damaged_message = "The document could not be read; it may be damaged";
// password_protected recognizes a side by a note ending in exactly these words, so the wording
// here and in the extracted note must stay identical.
constexpr std::string_view password_sentence =
    "is password-protected, so its text was not compared. Enter its password in the page view to compare its pages";
// text_incomplete cuts this ending off a note before it looks for the partial endings, which would
// otherwise not be at the end.
constexpr std::string_view previews_suffix = "; page previews remain available";
constexpr std::string_view partial_endings[] = {", so only the text found in it was compared",
                                                ", so none of its text could be read"};
// The reason a PDF's text was given up at a safety limit, as its salvage note words it.
constexpr std::string_view limit_reason = " is too large or complex to read safely, so ";
// Size of each of the two buffers in same_bytes, and so the most it compares in one round.
constexpr std::size_t byte_check_piece = 64 * 1024;
// Matched against whole notes, not parts of them: the replacement in compare_in_worker happens
// only where a note equals this text exactly.
constexpr std::string_view stored_values_note =
    "Spreadsheet comparison uses stored cell values; formulas, formatting, charts, macros, and layout are not compared";
constexpr std::string_view with_formulas_note =
    "Spreadsheet comparison uses stored cell values and formulas; formatting, charts, macros, and layout are not compared";

// The crash of a work item: what it threw is dropped unread.
struct Crash {};
using Message = std::variant<DocumentOutcome, Crash>;

// The one-answer channel from the worker to its caller.
struct Channel {
  // Guards both message and sender_gone; each is written and tested with it held.
  std::mutex mutex;
  std::condition_variable answered;
  // Empty until the worker answers; the first message stored is the one that stays.
  std::optional<Message> message;
  // Becomes true after a normal answer too, so it means "no answer" only together with an empty
  // message.
  bool sender_gone = false;
};

// The worker's end: dropping it tells the caller no answer is coming, if none came.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  // A copy's destructor would announce that no answer is coming while another Sender could still
  // send. Shared ownership goes through shared_ptr instead, so the destructor runs once, when the
  // last owner lets go.
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    {
      const std::lock_guard lock(channel_->mutex);
      // Set under the mutex so that a caller between testing the flag and going to sleep cannot
      // miss the change.
      channel_->sender_gone = true;
    }
    // The lock has ended with the inner block, so the woken caller can take the mutex without
    // waiting for this thread.
    channel_->answered.notify_all();
  }
  void send(Message message) {
    {
      const std::lock_guard lock(channel_->mutex);
      // A later send leaves an earlier answer as it is.
      if (!channel_->message) channel_->message = std::move(message);
    }
    channel_->answered.notify_all();
  }

 private:
  std::shared_ptr<Channel> channel_;
};

errors::AppError not_started(std::string_view reason) {
  return errors::AppError::native(fmt::format(fmt::runtime(not_started_message), reason));
}

// The formatting of both sides, added to the line comparison when both have it. A side that
// cannot be read has none, unless the comparison is being canceled.
std::expected<void, errors::AppError> compare_formatting(const std::filesystem::path& left, const ExtractedDocument& a,
                                                         const std::filesystem::path& right, const ExtractedDocument& b,
                                                         const domain::TextCompareOptions& options,
                                                         const CancelCheck& cancelled, DocumentComparisonResult& result) {
  // A format without a formatting reader is no failure: the call succeeds, and formatting_compared
  // stays false.
  if (!formatting::format_of(a.format_label) || !formatting::format_of(b.format_label)) return {};
  // Has three endings: the formatting, an empty optional when the side could not be read, and an
  // error when the comparison is being canceled.
  const auto read_side = [&](const std::filesystem::path& path,
                             const ExtractedDocument& side) -> std::expected<std::optional<formatting::Formatting>, errors::AppError> {
    auto read = formatting::read(path, side.format_label, side.text, cancelled);
    // The cancel check is asked after the failure, since the error alone does not decide whether
    // it is dropped or passed on.
    if (!read && !cancelled()) return std::nullopt;
    return read;
  };
  auto left_formatting = read_side(left, a);
  if (!left_formatting) return std::unexpected(std::move(left_formatting.error()));
  // Without formatting on the left there is nothing to pair, so the right file is not read at all.
  if (!*left_formatting) return {};
  auto right_formatting = read_side(right, b);
  if (!right_formatting) return std::unexpected(std::move(right_formatting.error()));
  if (!*right_formatting) return {};
  // Works on the line comparison already stored in result, so this function must run after that
  // comparison is in place.
  auto added = formatting::add_differences(result.comparison, **left_formatting, **right_formatting, options, cancelled);
  if (!added) return std::unexpected(std::move(added.error()));
  result.formatting_differences = std::move(added->differences);
  // Reached only when both sides were read and compared. After any earlier return the notes still
  // say that only extracted text was compared.
  std::replace(result.notes.begin(), result.notes.end(), std::string(formatting::EXTRACTED_TEXT_NOTE),
               std::string(formatting::FORMATTING_NOTE));
  if (added->note) result.notes.push_back(std::move(*added->note));
  result.formatting_compared = true;
  return {};
}

// Word-family, OpenDocument text and RTF labels, whose comment and link lines are named.
bool word_processing(std::string_view label) { return is_word_kind(label) || label == "ODT" || label == "RTF"; }

bool password_protected(const ExtractedDocument& side) {
  // Only the ending is tested, so whatever the note puts before the sentence does not matter.
  return std::any_of(side.notes.begin(), side.notes.end(), [](const std::string& note) { return note.ends_with(password_sentence); });
}

// Plain text and password-protected sides never count as incomplete. Of the rest, a side without
// document text counts at once, and a side with text counts when a note has a partial ending. A
// note ending ", so only the text found in it was compared; page previews remain available" first
// loses the part from the semicolon on and then matches the first ending.
bool text_incomplete(const ExtractedDocument& side) {
  if (side.format_label == "Text" || password_protected(side)) return false;
  if (!has_document_text(side.format_label, side.text)) return true;
  return std::any_of(side.notes.begin(), side.notes.end(), [](std::string_view note) {
    // The lambda's parameter is a view of its own, so shortening it leaves the stored note
    // unchanged.
    if (note.ends_with(previews_suffix)) note.remove_suffix(previews_suffix.size());
    return std::any_of(std::begin(partial_endings), std::end(partial_endings),
                       [&](std::string_view ending) { return note.ends_with(ending); });
  });
}

bool text_limited(const ExtractedDocument& side) {
  // Searched for anywhere in the note, since the phrase breaks off at "so " and more words follow
  // it.
  return std::any_of(side.notes.begin(), side.notes.end(),
                     [](std::string_view note) { return note.find(limit_reason) != std::string_view::npos; });
}

// Whether two files hold the same bytes, read side by side in pieces of 64 KiB.
std::expected<bool, errors::AppError> same_bytes(const std::filesystem::path& left, const std::filesystem::path& right) {
  auto io = [](errors::IoError e) { return std::unexpected(errors::AppError::io(std::move(e))); };
  auto left_file = file_io::File::open_read(left);
  if (!left_file) return io(std::move(left_file.error()));
  auto right_file = file_io::File::open_read(right);
  if (!right_file) return io(std::move(right_file.error()));
  auto left_size = left_file->size();
  if (!left_size) return io(std::move(left_size.error()));
  auto right_size = right_file->size();
  if (!right_size) return io(std::move(right_size.error()));
  // Different sizes settle the question before any content is read.
  if (*left_size != *right_size) return false;
  std::vector<char> a(byte_check_piece);
  std::vector<char> b(byte_check_piece);
  // Two equal files of 100,000 bytes take a round of 65,536 and one of 34,464 if the reads fill
  // their pieces; the next read gives 0, the right file has no further byte either, and the answer
  // is true.
  for (;;) {
    auto n = left_file->read_up_to(a);
    if (!n) return io(std::move(n.error()));
    if (*n == 0) {
      // The left file has ended. One more byte from the right means that it is longer than its
      // size said earlier, and the files differ.
      char extra = 0;
      auto more = right_file->read_up_to(std::span<char>(&extra, 1));
      if (!more) return io(std::move(more.error()));
      return *more == 0;
    }
    // Asks for just as many bytes as the left file gave, so both files stay at the same position
    // even after a short read.
    auto m = right_file->read_up_to(std::span<char>(b.data(), *n));
    if (!m) return io(std::move(m.error()));
    // The counts are compared first, because past the bytes just read the right buffer may still
    // hold an earlier piece.
    if (*m != *n || !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(*n), b.begin())) return false;
  }
}

// A CSV or TSV file against a workbook is read as one pair by the workbook reader.
bool delimited_against_workbook(const std::filesystem::path& left, const std::filesystem::path& right) {
  // Two delimited files, or two workbooks, give false and take the ordinary extraction of each
  // side.
  return (is_delimited_text_path(left) && is_workbook_path(right)) || (is_workbook_path(left) && is_delimited_text_path(right));
}

// A reader's failure concerns the side it read, so that the command line puts that side's path in
// front of it as it does for the data readers; a failure that begins with the file's name names
// it already, and a cancellation concerns no side.
errors::AppError of_side(errors::AppError error, const std::filesystem::path& path, std::string_view side) {
  // Errors of another kind, and errors that already carry a side, go back unchanged.
  if (error.kind() != errors::AppError::Kind::NativeTaskFailed || error.side() || error == errors::cancelled_error())
    return error;
  const std::string name = document_name(path);
  const std::string_view text = error.text();
  // The character after the name must end it. For a file "plan.doc", the text "plan.docx is
  // damaged" does not count as naming it and gets a side, while "plan.doc: damaged" is left alone.
  // The size test comes first so that the index stays inside the text.
  if (text.starts_with(name) && (text.size() == name.size() || text[name.size()] == ' ' || text[name.size()] == ':'))
    return error;
  return errors::AppError::on_side(std::move(error), side);
}

// One side as the prose passes take it; its text and page starts move out of the document.
prose::Side prose_side(ExtractedDocument& document, const std::filesystem::path& path) {
  prose::Side side;
  // Must come before the text is moved out on the next line, since the markup is judged from the
  // text as well as the file name.
  side.markup = prose::markup_for(path.filename().string(), document.text);
  side.text = std::move(document.text);
  // Copied, not moved: compare_in_worker goes on reading the document's label after the prose
  // passes.
  side.format = document.format_label;
  side.page_offsets = std::move(document.page_starts);
  side.name = document_name(path);
  return side;
}

// The delimited side and the workbook side, in the order of the comparison; the workbook's sheet
// names and the compared sheet go into the result.
std::expected<std::pair<ExtractionOutcome, ExtractionOutcome>, errors::AppError> read_delimited_pair(
    const std::filesystem::path& left, const std::filesystem::path& right, const std::optional<std::string>& sheet,
    const CancelCheck& cancelled, DocumentComparisonResult& result) {
  // The caller has checked that one side is delimited and the other a workbook, so looking at the
  // left side settles both.
  const bool left_delimited = is_delimited_text_path(left);
  // The reader takes the delimited file first. With a workbook on the left the paths are swapped
  // here, and the outcomes are swapped back in the return below. Page limit and passwords play no
  // part on this route.
  auto read = extract_delimited_workbook_pair(left_delimited ? left : right, left_delimited ? right : left, sheet, cancelled);
  if (!read) return std::unexpected(std::move(read.error()));
  result.sheet_names = std::move(read->sheet_names);
  result.compared_sheet = std::move(read->compared_sheet);
  if (left_delimited) return std::pair<ExtractionOutcome, ExtractionOutcome>{std::move(read->delimited), std::move(read->workbook)};
  return std::pair<ExtractionOutcome, ExtractionOutcome>{std::move(read->workbook), std::move(read->delimited)};
}

}  // namespace

errors::AppError damaged_document_error() { return errors::AppError::native(std::string(damaged_message)); }

DocumentWorkers& document_workers() {
  // A local static is initialized once even when two threads arrive together, so both get the same
  // counter.
  static DocumentWorkers* const workers = new DocumentWorkers();  // never destroyed: see the header
  return *workers;
}

// Blocks without a time limit. With a limit of 2 and two comparisons running, a third caller sees
// running at 2 and sleeps until a destructor has brought it down to 1.
WorkerSlot WorkerSlot::take() {
  DocumentWorkers& workers = document_workers();
  for (;;) {
    {
      // Held only for the test and the increment. Sleeping with it would keep a finishing worker
      // from giving its slot back.
      const std::lock_guard lock(workers.mutex);
      if (workers.running < workers.limit) {
        ++workers.running;
        WorkerSlot slot;
        // Marks this object as the one that owes the decrement; a default-constructed slot owes
        // none.
        slot.held_ = true;
        return slot;
      }
    }
    std::this_thread::sleep_for(slot_retry);
  }
}

WorkerSlot::~WorkerSlot() {
  // A moved-from slot holds nothing, so each slot taken lowers the count once however often it was
  // moved.
  if (!held_) return;
  DocumentWorkers& workers = document_workers();
  const std::lock_guard lock(workers.mutex);
  // The count is unsigned, and going below zero would wrap to a huge value that blocks every later
  // take.
  if (workers.running > 0) --workers.running;
}

DocumentOutcome run_cancellable(DocumentWork work) {
  // May block here, before the thread exists, so waiting comparisons cost no thread of their own.
  // Sharing the slot lets the worker keep it after this function drops its reference.
  auto slot = std::make_shared<WorkerSlot>(WorkerSlot::take());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto channel = std::make_shared<Channel>();
  auto sender = std::make_shared<Sender>(channel);
  // The lambda is mutable so that it can reset its captured pointers itself, in a fixed order,
  // without relying on when the closure is destroyed.
  auto started = threads::start_detached({.name = "document-comparison"}, [work = std::move(work), slot, cancel, sender]() mutable {
    try {
      const CancelCheck cancelled = [cancel] { return cancel->load(std::memory_order_relaxed); };
      sender->send(work(cancelled));
    } catch (...) {
      // Turns anything the work throws into a message, so the caller gets an answer and the
      // exception goes no further.
      sender->send(Crash{});
    }
    // Comes after the answer is sent, so the caller may already be awake when the slot is
    // returned.
    slot.reset();
    cancel.reset();
    sender.reset();
  });
  // The caller must let go of both before it waits. Holding the sender would keep sender_gone from
  // being set, and a worker that ended without answering would leave the loop below running
  // forever; holding the slot would tie it to this call instead of the worker.
  slot.reset();
  sender.reset();
  // Without a thread no answer can come, so this returns before the wait.
  if (!started) return std::unexpected(not_started(started.error().text));

  std::unique_lock lock(channel->mutex);
  // Tested under the lock, which wait_until releases while it sleeps. The loop absorbs spurious
  // wakeups and expired slices.
  while (!channel->message && !channel->sender_gone)
    channel->answered.wait_until(lock, std::chrono::steady_clock::now() + answer_slice);
  // The message is looked at rather than sender_gone, since the sender may be gone after a
  // perfectly good answer.
  if (!channel->message || std::holds_alternative<Crash>(*channel->message)) return std::unexpected(damaged_document_error());
  return std::move(std::get<DocumentOutcome>(*channel->message));
}

DocumentOutcome compare_cancellable_with_passwords(const std::filesystem::path& left, const std::filesystem::path& right,
                                                   const domain::TextCompareOptions& options,
                                                   std::optional<std::string> sheet,
                                                   std::optional<std::size_t> page_limit, DocumentPasswords passwords) {
  // Paths, options and passwords are captured by value, so the detached worker owns its inputs and
  // does not depend on the caller's variables.
  return run_cancellable([left, right, options, sheet = std::move(sheet), page_limit,
                          passwords = std::move(passwords)](const CancelCheck& cancelled) {
    return compare_in_worker(left, right, options, sheet, page_limit, passwords, cancelled);
  });
}

std::expected<std::pair<ExtractionOutcome, ExtractionOutcome>, errors::AppError> extract_pair_cancellable(
    const std::filesystem::path& left, const std::filesystem::path& right, std::optional<std::size_t> page_limit,
    const DocumentPasswords& passwords, const CancelCheck& cancelled) {
  // Stays empty unless the right reader returns, which is how a reader that ended early is told
  // from one that reported an error.
  std::optional<ExtractionOutcome> right_outcome;
  // Captures by reference, so the locals and parameters it uses must outlive the thread; the join
  // below comes before the return for that reason.
  auto thread = threads::ScopedThread::start({.name = "document-extraction"}, [&] {
    right_outcome = extract_limited(right, page_limit, passwords.right, cancelled);
  });
  if (!thread) {
    // The thread's error words the system's reason after its own lead.
    std::string_view reason = thread.error().text();
    // Drops everything up to the first colon and space: "lead: reason" becomes "reason". A text
    // without them is used whole, and not_started then adds its own lead.
    if (const auto colon = reason.find(": "); colon != std::string_view::npos) reason.remove_prefix(colon + 2);
    return std::unexpected(not_started(reason));
  }
  ExtractionOutcome left_outcome = extract_limited(left, page_limit, passwords.left, cancelled);
  // The join comes first in the condition because right_outcome may be read only once the other
  // thread has finished writing it.
  if (auto joined = thread->join(); !joined || !right_outcome) right_outcome = std::unexpected(damaged_document_error());
  return std::pair{std::move(left_outcome), std::move(*right_outcome)};
}

DocumentOutcome compare_in_worker(const std::filesystem::path& left, const std::filesystem::path& right,
                                  const domain::TextCompareOptions& options, const std::optional<std::string>& sheet,
                                  std::optional<std::size_t> page_limit, const DocumentPasswords& passwords,
                                  const CancelCheck& cancelled) {
  // Filled step by step; a failure at any point returns the error alone and drops what was
  // gathered.
  DocumentComparisonResult result;
  auto pair = delimited_against_workbook(left, right)
                  ? read_delimited_pair(left, right, sheet, cancelled, result)
                  : extract_pair_cancellable(left, right, page_limit, passwords, cancelled);
  // A failure of the pair as a whole belongs to neither file, so it gets no side, unlike the two
  // below.
  if (!pair) return std::unexpected(std::move(pair.error()));
  // The left side is checked first, so when both files fail the left one's error is reported.
  if (!pair->first) return std::unexpected(of_side(std::move(pair->first.error()), left, "left"));
  if (!pair->second) return std::unexpected(of_side(std::move(pair->second.error()), right, "right"));
  ExtractedDocument& a = *pair->first;
  ExtractedDocument& b = *pair->second;

  // Stays empty when no limit was given, and also when one was given but neither side was cut by
  // it.
  if (page_limit && (a.pages_truncated || b.pages_truncated)) result.page_limit_reached = page_limit;
  // A text without markers settles to itself: most texts (workbooks, plain documents) are never copied.
  if (prose::holds_glyph_guesses(a.text) || prose::holds_glyph_guesses(b.text)) {
    // Each side is settled against the other as it was extracted; a PDF's words are no evidence.
    auto settled_b = prose::resolve_glyph_guesses(b.text, b.page_starts,
                                                  a.format_label == "PDF" ? std::nullopt : std::optional<std::string_view>(a.text));
    auto settled_a = prose::resolve_glyph_guesses(a.text, a.page_starts,
                                                  b.format_label == "PDF" ? std::nullopt : std::optional<std::string_view>(b.text));
    // Stored only after both sides are settled; replacing one text earlier would make it evidence
    // for the other in its changed form.
    a.text = std::move(settled_a.text);
    a.page_starts = std::move(settled_a.page_offsets);
    b.text = std::move(settled_b.text);
    b.page_starts = std::move(settled_b.page_offsets);
  }
  // Kept apart for now, because the notes of the two sides are merged further down.
  std::vector<std::string> tidying_notes;
  if (prose::differ_in_layout(a.format_label, b.format_label)) {
    // prose_side moves the texts and page starts out of both documents, so they must be put back
    // from the outcome before anything below reads them.
    auto made = prose::make_comparable(prose_side(a, left), prose_side(b, right));
    a.text = std::move(made.a.text);
    a.page_starts = std::move(made.a.page_offsets);
    b.text = std::move(made.b.text);
    b.page_starts = std::move(made.b.page_offsets);
    tidying_notes = std::move(made.notes);
  }

  // The notes are still with their documents here; these checks would find nothing after the merge
  // below.
  result.left_password_protected = password_protected(a);
  result.right_password_protected = password_protected(b);
  result.left_text_incomplete = text_incomplete(a);
  result.right_text_incomplete = text_incomplete(b);
  // The files are read again only when some text is missing, since only then can the answer change
  // anything.
  if (result.left_text_incomplete || result.right_text_incomplete) {
    auto same = same_bytes(left, right);
    if (!same) return std::unexpected(std::move(same.error()));
    // With identical bytes the missing text is the same on both sides, so no difference can have
    // been overlooked.
    if (*same) result.left_text_incomplete = result.right_text_incomplete = false;
  }
  // Tied to the incomplete flag, so identical files that hit a limit are not reported as limited
  // either.
  result.left_text_limited = result.left_text_incomplete && text_limited(a);
  result.right_text_limited = result.right_text_incomplete && text_limited(b);

  const bool compare_cells = sheet_text::compares_cells(a.format_label) && sheet_text::compares_cells(b.format_label);
  bool compare_formulas = false;
  if (compare_cells) {
    // Numbers stores no text marks, so neither side of a cell comparison with it keeps them.
    if (a.format_label == "NUMBERS" || b.format_label == "NUMBERS") {
      // Removed from both sides, even if only one is NUMBERS; marks left on one side alone would
      // show up as differences in the cells.
      a.text = sheet_text::without_text_marks(a.text);
      b.text = sheet_text::without_text_marks(b.text);
    }
    const auto left_dialect = sheet_text::formula_dialect(a.format_label, a.notes);
    // The left side must have a dialect and the right side the same one; otherwise only stored
    // values are compared. Read before the notes are moved away.
    compare_formulas = left_dialect && left_dialect == sheet_text::formula_dialect(b.format_label, b.notes);
  }

  result.notes = std::move(a.notes);
  result.notes.insert(result.notes.end(), std::make_move_iterator(b.notes.begin()), std::make_move_iterator(b.notes.end()));
  result.notes.insert(result.notes.end(), tidying_notes.begin(), tidying_notes.end());
  // Done before sorting and removing duplicates, so that the replaced notes of both sides become
  // one.
  if (compare_formulas) std::replace(result.notes.begin(), result.notes.end(), std::string(stored_values_note), std::string(with_formulas_note));
  std::sort(result.notes.begin(), result.notes.end());
  // std::unique drops only neighboring equals, which is why the sort has to come first.
  result.notes.erase(std::unique(result.notes.begin(), result.notes.end()), result.notes.end());

  auto left_preview = pdf_preview(left, a.format_label, result.notes);
  if (!left_preview) return std::unexpected(std::move(left_preview.error()));
  auto right_preview = pdf_preview(right, b.format_label, result.notes);
  if (!right_preview) return std::unexpected(std::move(right_preview.error()));
  result.left_pdf_preview = std::move(*left_preview);
  result.right_pdf_preview = std::move(*right_preview);
  // Repeats the cleanup after the preview calls, which were handed the notes, so that a note added
  // there is also sorted and kept once.
  std::sort(result.notes.begin(), result.notes.end());
  result.notes.erase(std::unique(result.notes.begin(), result.notes.end()), result.notes.end());
  // Uses the text and page starts as they stand after all tidying; offsets from an earlier state
  // would point to the wrong lines.
  result.left_page_lines = page_line_starts(a.text, a.page_starts);
  result.right_page_lines = page_line_starts(b.text, b.page_starts);

  // A PDF without text counts as blank only if the other side is complete. Against a complete Word
  // file it leads to the empty comparison below; against a different file that is itself
  // incomplete it goes on to the ordinary branches.
  const bool left_blank_pdf = a.format_label == "PDF" && !has_document_text(a.format_label, a.text) && !result.right_text_incomplete;
  const bool right_blank_pdf = b.format_label == "PDF" && !has_document_text(b.format_label, b.text) && !result.left_text_incomplete;
  // Comparing two empty texts gives a valid result without differences, so the readable side is
  // not reported as wholly added or removed.
  if (result.left_password_protected || result.right_password_protected || left_blank_pdf || right_blank_pdf) {
    domain::TextCompareOptions without_sync = options;
    // The caller's options are const, so the sync points are cleared in a copy; empty texts have
    // no lines for them to refer to.
    without_sync.sync_points.clear();
    auto empty = text::compare_with_language_cancellable("", "", without_sync);
    if (auto* error = std::get_if<errors::AppError>(&empty)) return std::unexpected(std::move(*error));
    if (auto* done = std::get_if<domain::TextComparisonResult>(&empty)) result.comparison = std::move(*done);
  } else if (compare_cells) {
    std::atomic<bool> cancel_flag = cancelled();
    // The sheet comparison polls a flag; the worker's check is asked once here and its flag is
    // never set afterwards by anyone in this process.
    auto compared = spreadsheet::compare(a.text, b.text, options, compare_formulas, cancel_flag);
    if (!compared) return std::unexpected(std::move(compared.error()));
    result.comparison = std::move(compared->result);
    // Filled only by a cell comparison; the other branches leave it empty.
    result.sheet_rows = std::move(compared->sheets);
  } else {
    auto compared = text::compare_extracted_cancellable(a.text, b.text, options, cancelled);
    if (auto* error = std::get_if<errors::AppError>(&compared)) return std::unexpected(std::move(*error));
    // Cancellation arrives as an alternative of its own and is turned into the shared cancellation
    // error, which of_side also recognizes.
    if (std::holds_alternative<text::Canceled>(compared)) return std::unexpected(errors::cancelled_error());
    result.comparison = std::move(std::get<domain::TextComparisonResult>(compared));
    const bool presentations = is_presentation_kind(a.format_label) && is_presentation_kind(b.format_label);
    if (presentations || (word_processing(a.format_label) && word_processing(b.format_label)))
      name_comment_and_picture_differences(result.comparison);
    if (presentations)
      if (auto note = describe_slide_differences(result.comparison, a.text, b.text)) result.notes.push_back(std::move(*note));
    if (a.format_label == "PDF" && b.format_label == "PDF") {
      // Runs before the pages are named, so name_pdf_pages sees the list without the blank
      // differences.
      remove_blank_pdf_differences(result.comparison);
      if (auto note = name_pdf_pages(result.comparison, result.left_page_lines, result.right_page_lines, a.text, b.text))
        result.notes.push_back(std::move(*note));
    }
    // Comes last in this branch, when differences have been named and blank ones removed, so
    // formatting is added to the list as it then stands. The empty and cell comparisons never get
    // here.
    if (auto compared_formatting = compare_formatting(left, a, right, b, options, cancelled, result); !compared_formatting)
      return std::unexpected(std::move(compared_formatting.error()));
  }

  // Moved only now, because the naming and formatting steps above still read the texts and labels
  // from a and b.
  result.left_text = std::move(a.text);
  result.right_text = std::move(b.text);
  result.left_kind = std::move(a.format_label);
  result.right_kind = std::move(b.format_label);
  return result;
}

}  // namespace quorvel::comparison::document
