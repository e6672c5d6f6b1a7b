/*
 * Runs a whole XML comparison: both texts are read at the same time, one differ walks the two
 * trees from their roots, and the resulting list is cut, numbered and counted. Notes on markup
 * outside the element trees come last. A failure at any stage of reading is returned as an error
 * value before the comparison starts. compare repacks the same outcome into the general structured
 * result.
 */
#include "engines/xml/comparison.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <exception>

#include "engines/structured/worker_thread.hpp"
#include "formats/xml/document.hpp"
#include "engines/xml/differ.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/group_digits.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::xml {

namespace {

// From this much text on both sides together, the pool that walks long child lists is started
// while the sides are read: its first use loads its libraries and starts its threads.
constexpr std::size_t pool_start_bytes = std::size_t{1} << 20;
constexpr std::string_view pool_start_thread_name = "quorvel-pool";

// Some work for the pool, so that it starts its threads now; the caller does it all if need be.
void start_pool() {
  tbb::parallel_for(0, 64, [](int) {});
}

// The markup refers to pieces of the text that was read, so that text must outlive this struct.
struct ReadSide {
  value::Document value;
  DocumentNamespaces namespaces;
  UnreadMarkup markup;
};

// Reads one side into its value form, and finds the markup the comparison does not look at.
std::expected<ReadSide, errors::AppError> read_side(std::string_view text, std::string_view side) {
  // An exception becomes an error value here, so a side that fails by throwing is reported the
  // same way as one that fails to parse.
  try {
    ReadSide read;
    auto document = parse_document(text, side, read.namespaces);
    if (!document) return std::unexpected(std::move(document.error()));
    read.value = std::move(*document);
    // Reached only once the text has parsed; an ill-formed side returns its error without being
    // scanned.
    read.markup = scan_unread_markup(text);
    return read;
  } catch (...) {
    return std::unexpected(threads::stopped_by(std::current_exception()));
  }
}

// Everything that is neither added nor removed counts as changed, a reordering included. It must
// run after the list is cut and the warnings are added, since it counts what is there.
void count(XmlComparison& result) {
  auto& summary = result.summary;
  for (const auto& entry : result.differences) {
    if (entry.difference_type == domain::DifferenceType::Added) ++summary.added;
    else if (entry.difference_type == domain::DifferenceType::Removed) ++summary.removed;
    else ++summary.changed;
  }
  summary.warnings = result.warnings.size();
  summary.unverified_warnings = summary.warnings;
}

}  // namespace

std::expected<XmlComparison, errors::AppError> compare_documents(std::string_view left, std::string_view right) {
  threads::ScopedThread pool_start;
  // The sizes are summed, so two halves of 512 KiB reach the limit just as one large side does.
  if (left.size() + right.size() >= pool_start_bytes) {
    // A pool that cannot start now starts when it is first used.
    if (auto started = threads::ScopedThread::start({pool_start_thread_name, 0}, start_pool)) pool_start = std::move(*started);
  }
  auto sides = structured::side_by_side([&] { return read_side(left, "Left"); }, [&] { return read_side(right, "Right"); });
  (void)pool_start.join();
  // Three failures are told apart in order: running the two readers at all, then the left side,
  // then the right. When both sides are ill-formed, the left error is the one returned.
  if (!sides) return std::unexpected(std::move(sides.error()));
  auto& [left_read, right_read] = *sides;
  if (!left_read) return std::unexpected(std::move(left_read.error()));
  if (!right_read) return std::unexpected(std::move(right_read.error()));

  // The left side's prefix wins for a namespace both sides declare: if urn:x is a on the left and
  // b on the right, names show as a:m.
  NamespacePrefixes prefixes = left_read->namespaces.prefix_by_namespace;
  for (const auto& [space, prefix] : right_read->namespaces.prefix_by_namespace) prefixes.try_emplace(space, prefix);

  XmlComparison result;
  result.left = std::move(left_read->value);
  result.right = std::move(right_read->value);
  XmlDiffer differ(prefixes);
  // The roots are taken after the moves, so they refer to the trees that the result now owns.
  const auto& left_root = result.left.root();
  const auto& right_root = result.right.root();
  differ.element(left_root, right_root,
                 XmlDiffer::Place{"$", "$", "/" + differ.display_name(name_of(left_root)),
                                  "/" + differ.display_name(name_of(right_root))});
  result.differences = differ.take();
  // One entry past the cap is the sign that more exists. A list of exactly difference_cap entries
  // is complete and gets no warning.
  if (result.differences.size() > difference_cap) {
    result.warnings.push_back(
        fmt::format("The documents differ in more than {} places; the first {} are listed, and the rest were not compared",
                    value::group_digits(difference_cap), value::group_digits(difference_cap)));
  }
  if (result.differences.size() >= difference_cap) result.differences.resize(difference_cap);
  // Numbered after the cut, so an entry's id equals its position in the list.
  for (std::size_t i = 0; i < result.differences.size(); ++i) result.differences[i].id = i;
  count(result);
  // The markup still points into left and right, which the caller keeps alive through this call.
  result.notes = unread_markup_notes(left_read->markup, right_read->markup);
  return result;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare(std::string_view left,
                                                                            std::string_view right) {
  auto compared = compare_documents(left, right);
  if (!compared) return std::unexpected(std::move(compared.error()));
  domain::StructuredComparisonResult result;
  // The documents and lists are moved out of the comparison rather than copied, as it is not used
  // afterwards.
  result.differences = std::move(compared->differences);
  result.left_document = std::move(compared->left);
  result.right_document = std::move(compared->right);
  result.warnings = std::move(compared->warnings);
  result.notes = std::move(compared->notes);
  result.summary = compared->summary;
  return result;
}

}  // namespace quorvel::comparison::xml
