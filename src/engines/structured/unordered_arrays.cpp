/*
 * Compares two arrays without regard to order by pairing their items in stages and reporting what
 * stays single. With a tolerance, numbers are paired first in a sorted pass; with rules in force,
 * small remainders then get a maximum matching; the rest is tried item by item, or in large arrays
 * by canonical text and a search with a limited number of tests. The stages share one pair of flag
 * lists, one flag per item, and the later stages take up only items still unflagged. Once set, a
 * flag is never cleared.
 */
#include "engines/structured/unordered_arrays.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/sequence_diff/intern.hpp"
#include "engines/structured/arrays.hpp"
#include "core/text_numbers/matching.hpp"
#include "engines/structured/internal/single_number.hpp"

namespace quorvel::comparison::structured {

namespace {

using domain::DifferenceType;

constexpr std::string_view cut_short_template =
    "The array at {} differs in too many items to pair them all within the number tolerance; some were paired only "
    "where they are written the same";

std::optional<double> numeric_item(const value::Node& item, const Context& context) {
  std::optional<double> d;
  if (item.is_number()) d = number_as_f64(item, context.exact);
  else if (item.is_string()) {
    if (auto n = single_number(item.as_string())) d = n->value;
  }
  if (d && !std::isfinite(*d)) return std::nullopt;
  return d;
}

std::vector<std::size_t> unmatched(const std::vector<bool>& matched) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < matched.size(); ++i)
    if (!matched[i]) out.push_back(i);
  return out;
}

bool rules_in_force(const domain::StructuredCompareOptions& options) {
  return options.numeric_tolerance > 0 || !options.ignore_paths.empty() || !options.ignore_case_paths.empty();
}

// Larger arrays: exact canonical texts first, then (with rules) a rotated search within the budget.
// Returns false when the budget ran out.
bool pair_large(Items left, Items right, const std::string& all_items,
                const Context& context, std::size_t depth, std::vector<bool>& lm, std::vector<bool>& rm) {
  // Right items of one canonical text wait in their order: a chain through `next` from a head and
  // tail per text. Texts lie in one buffer each side and are interned in a flat table, so that
  // a million items cost no allocation each.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  const auto texts_of = [&](Items items, const std::vector<std::size_t>& open,
                            std::string& buffer) {
    // Ends are kept as offsets, and the views made only after the last text is written, because
    // the buffer may move while it grows. Ends 3 and 7 give views of 3 and 4 bytes.
    std::vector<std::size_t> ends;
    ends.reserve(open.size());
    for (std::size_t k : open) {
      canonical_json(items[k], context, buffer);
      ends.push_back(buffer.size());
    }
    std::vector<std::string_view> views;
    views.reserve(open.size());
    std::size_t from = 0;
    for (std::size_t e : ends) {
      views.emplace_back(buffer.data() + from, e - from);
      from = e;
    }
    return views;
  };
  const std::vector<std::size_t> right_open = unmatched(rm);
  const std::vector<std::size_t> left_open = unmatched(lm);
  // The views point into these buffers, so the buffers must outlive them.
  std::string right_buffer;
  std::string left_buffer;
  const std::vector<std::string_view> right_texts = texts_of(right, right_open, right_buffer);
  const std::vector<std::string_view> left_texts = texts_of(left, left_open, left_buffer);
  // One table serves both sides, so equal texts get the same id left and right and can meet in one
  // chain.
  sequence_diff::TextInternTable table(right_open.size() + left_open.size());
  const std::vector<sequence_diff::Identity> right_ids = sequence_diff::intern(right_texts, table);
  const std::vector<sequence_diff::Identity> left_ids = sequence_diff::intern(left_texts, table);
  std::vector<std::size_t> head(table.size(), none);
  std::vector<std::size_t> tail(table.size(), none);
  std::vector<std::size_t> next(right.size(), none);
  for (std::size_t k = 0; k < right_open.size(); ++k) {
    const std::size_t j = right_open[k];
    const auto id = right_ids[k];
    if (head[id] == none) head[id] = j;
    else next[tail[id]] = j;
    tail[id] = j;
  }
  for (std::size_t k = 0; k < left_open.size(); ++k) {
    const auto id = left_ids[k];
    // Each left item takes the earliest right item still waiting. With right texts 2, 1, 2 the
    // head for 2 moves from 0 to 2 and then to none, so a third left 2 stays single.
    if (head[id] == none) continue;
    rm[head[id]] = true;
    lm[left_open[k]] = true;
    head[id] = next[head[id]];
  }
  if (!rules_in_force(context.options)) return true;
  const std::vector<std::size_t> ul = unmatched(lm);
  const std::vector<std::size_t> ur = unmatched(rm);
  std::size_t tests = 0;
  for (std::size_t k = 0; k < ul.size(); ++k) {
    // Starting at the item's own rank finds partners quickly where both sides keep a similar
    // order. The search wraps round: with five candidates and k = 3 it visits 3, 4, 0, 1, 2.
    const std::size_t begin = k < ur.size() ? k : 0;
    for (std::size_t step = 0; step < ur.size(); ++step) {
      const std::size_t j = ur[(begin + step) % ur.size()];
      if (rm[j]) continue;
      // Pairs found so far stay flagged when the budget ends; items already taken cost no test.
      if (tests == likeness_budget) return false;
      ++tests;
      if (items_alike(left[ul[k]], right[j], all_items, context, depth)) {
        lm[ul[k]] = true;
        rm[j] = true;
        break;
      }
    }
  }
  return true;
}

}  // namespace

void numbers_paired_nearest(Items left, Items right, const Context& context,
                            std::vector<bool>& left_matched, std::vector<bool>& right_matched) {
  auto sorted_numbers = [&](Items items) {
    std::vector<std::pair<double, std::size_t>> out;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (auto d = numeric_item(items[i], context)) out.emplace_back(*d, i);
    // The order is total, with -0 before +0, and equal values keep their array order, so the
    // result is repeatable.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::strong_order(a.first, b.first) < 0;
    });
    return out;
  };
  const auto l = sorted_numbers(left);
  const auto r = sorted_numbers(right);
  std::size_t a = 0, b = 0;
  while (a < l.size() && b < r.size()) {
    // Both sides rise, so when two numbers are not alike the smaller one is given up. Left 1, 5
    // against right 0.9, 5.2 with tolerance 0.5 pairs 1 with 0.9 and 5 with 5.2.
    if (values_alike(left[l[a].second], right[r[b].second], context)) {
      left_matched[l[a].second] = true;
      right_matched[r[b].second] = true;
      ++a, ++b;
    } else if (std::strong_order(r[b].first, l[a].first) > 0) {
      ++a;
    } else {
      ++b;
    }
  }
}

void walk_unordered_array(Items left, Items right, const std::string& path,
                          const Context& context, Differences& differences, std::size_t depth) {
  const std::string all_items = all_items_path(path);
  std::vector<bool> lm(left.size(), false), rm(right.size(), false);
  const bool rules = rules_in_force(context.options);
  if (context.options.numeric_tolerance > 0) numbers_paired_nearest(left, right, context, lm, rm);

  if (rules) {
    const auto ul = unmatched(lm);
    const auto ur = unmatched(rm);
    // A maximum matching avoids a bad early choice: if one item fits X and Y and another only X,
    // taking X for the first would strand the second. Two remainders of 256 items just reach the
    // bound.
    if (ul.size() * ur.size() <= most_pairs_bound) {
      const auto alike = [&](std::size_t i, std::size_t j) {
        return items_alike(left[i], right[j], all_items, context, depth);
      };
      for (const auto& [i, j] : text_numbers::most_pairs(ul, ur, alike)) lm[i] = rm[j] = true;
    }
  }

  bool cut_short = false;
  // The bound counts full lengths, not what is left to pair: 2,000 by 2,000 still goes pair by
  // pair. Without rules this is the only pass for such arrays.
  if (left.size() * right.size() <= pairwise_bound) {
    for (std::size_t i : unmatched(lm)) {
      for (std::size_t j = 0; j < right.size(); ++j) {
        if (rm[j]) continue;
        if (items_alike(left[i], right[j], all_items, context, depth)) {
          lm[i] = rm[j] = true;
          break;
        }
      }
    }
  } else {
    cut_short = !pair_large(left, right, all_items, context, depth, lm, rm);
  }

  if (cut_short) {
    domain::StructuredDifference warning;
    warning.path = path;
    warning.difference_type = DifferenceType::Warning;
    warning.severity = domain::DifferenceSeverity::Warning;
    warning.description = fmt::format(cut_short_template, path);
    differences.push_back(std::move(warning));
  }
  for (int side = 0; side < 2; ++side) {
    Items items = side == 0 ? left : right;
    const std::vector<bool>& matched = side == 0 ? lm : rm;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (differences.size() > difference_cap) return;
      if (matched[i]) continue;
      std::string at = item_path(path, i);
      if (context.ignored(at)) continue;
      const std::string described = at;
      differences.push_back(item_difference(context, std::move(at), side == 0 ? &items[i] : nullptr,
                                            side == 0 ? nullptr : &items[i], described));
    }
  }
}

}  // namespace quorvel::comparison::structured
