#include "engines/bytes/alignment.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engines/bytes/anchor_index.hpp"
#include "engines/bytes/byte_runs.hpp"
#include "engines/bytes/edit_script.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::bytes {

namespace {

// The cancel check is asked once the work since it was last asked passes this.
constexpr std::uint64_t POLL_WORK = 1'048'575;
// Up to this many equal bytes less one between two changed runs make them one range.
constexpr std::uint64_t CHANGED_RANGE_JOIN = 8;
// Anchored regions nest only with ever smaller blocks; this bounds the nesting, and so the stack,
// on inputs built to nest them without end.
constexpr std::size_t MAXIMUM_ANCHOR_DEPTH = 512;
// From this many blocks on, a side in memory is hashed beside the making of its index.
constexpr std::uint64_t HASHED_BESIDE = 65'536;
// From this many bytes on, a stretch's bytes differing in place are counted beside its anchoring.
constexpr std::uint64_t COUNTED_BESIDE = 4'194'304;
// The most differing runs a stretch counted beside its anchoring lists.
constexpr std::size_t MOST_LISTED_RUNS = 1'048'576;
// How many windows ahead of its lookups an anchoring scan rolls its hash.
constexpr std::size_t SCAN_AHEAD = 16;
// A searched region whose shorter side holds up to this many bytes may have its outcome told
// from its edit distance.
constexpr std::uint64_t SHORT_SIDE = 64;
// Block numbers stay below this, so that the index's slots can hold them.
constexpr std::uint64_t MAXIMUM_BLOCKS = 0xFFFF'FFF0;

using Unit = Read<void>;

// The block hash of `count` bytes of a side from `start`.
Read<std::uint64_t> hash_of(const FileBytes& side, std::uint64_t start, std::uint64_t count) {
  std::uint64_t hash = 0;
  for (std::uint64_t done = 0; done < count;) {
    auto view = side.view_from(start + done, count - done);
    if (!view) return std::unexpected(view.error());
    hash = hash_more(hash, view->bytes.data(), view->bytes.size());
    done += view->bytes.size();
  }
  return hash;
}

// Bytes of one side read forward position by position, a view at a time.
class Cursor {
 public:
  explicit Cursor(const FileBytes& file) : file_(file) {}

  Read<unsigned char> at(std::uint64_t offset) {
    if (offset - start_ >= view_.bytes.size()) {
      auto view = file_.view_from(offset, UINT64_MAX);
      if (!view) return std::unexpected(view.error());
      view_ = std::move(*view);
      start_ = offset;
    }
    return view_.bytes[static_cast<std::size_t>(offset - start_)];
  }

 private:
  const FileBytes& file_;
  std::uint64_t start_ = 0;
  View view_;
};

// What an alignment has recorded so far.
struct Builder {
  std::vector<RawRange> ranges;
  std::vector<Segment> segments;
  std::uint64_t changed_bytes = 0;
  std::uint64_t inserted_bytes = 0;
  std::uint64_t deleted_bytes = 0;
  std::uint64_t max_ranges = 0;

  bool continues_both(std::uint64_t l, std::uint64_t r) const noexcept {
    if (segments.empty()) return false;
    const Segment& last = segments.back();
    return last.compared && last.kind == SegmentKind::Both && last.left_start + last.len == l &&
           last.right_start + last.len == r;
  }

  void both(std::uint64_t l, std::uint64_t r, std::uint64_t len) {
    if (len == 0) return;
    if (continues_both(l, r))
      segments.back().len += len;
    else
      segments.push_back(Segment{l, r, len, 0, SegmentKind::Both, true});
  }

  Unit one_sided(RangeKind kind, std::uint64_t l, std::uint64_t r, std::uint64_t len) {
    if (len == 0) return {};
    const bool inserted = kind == RangeKind::Inserted;
    const SegmentKind segment_kind = inserted ? SegmentKind::RightOnly : SegmentKind::LeftOnly;
    bool extends = false;
    if (!segments.empty()) {
      const Segment& last = segments.back();
      extends = last.compared && last.kind == segment_kind &&
                (inserted ? last.left_start == l && last.right_start + last.len == r
                          : last.right_start == r && last.left_start + last.len == l);
    }
    const std::uint64_t segment = extends ? segments.size() - 1 : segments.size();
    const bool joins = !ranges.empty() && ranges.back().kind == kind && ranges.back().segment == segment;
    if (!joins && ranges.size() >= max_ranges) return std::unexpected(Halt::limit(l, r));
    if (extends)
      segments.back().len += len;
    else
      segments.push_back(Segment{l, r, len, 0, segment_kind, true});
    if (joins)
      (inserted ? ranges.back().right_len : ranges.back().left_len) += len;
    else
      ranges.push_back(inserted ? RawRange{l, 0, r, len, segment, kind} : RawRange{l, len, r, 0, segment, kind});
    (inserted ? inserted_bytes : deleted_bytes) += len;
    return {};
  }

  Unit changed(std::uint64_t l, std::uint64_t r, std::uint64_t len) {
    const std::uint64_t segment = continues_both(l, r) ? segments.size() - 1 : segments.size();
    bool joins = false;
    if (!ranges.empty()) {
      const RawRange& last = ranges.back();
      joins = last.kind == RangeKind::Changed && last.segment == segment &&
              l - (last.left_start + last.left_len) < CHANGED_RANGE_JOIN;
    }
    if (!joins && ranges.size() >= max_ranges) return std::unexpected(Halt::limit(l, r));
    both(l, r, len);
    if (joins) {
      RawRange& last = ranges.back();
      last.left_len = l + len - last.left_start;
      last.right_len = r + len - last.right_start;
    } else {
      ranges.push_back(RawRange{l, len, r, len, segment, RangeKind::Changed});
    }
    changed_bytes += len;
    return {};
  }
};

// A stretch found equal on both sides while anchoring.
struct Match {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  std::uint64_t len = 0;
};

// Matches kept beyond one per left block before they are thinned out to their heaviest chain.
constexpr std::size_t MATCH_SLACK = 1024;

// Keeps of `matches` (in right order, apart on the right) the chain, in order on both sides and
// apart on the left too, that holds the most bytes; a match far from where the rest puts the
// two sides' correspondence drops out.
void keep_heaviest_chain(std::vector<Match>& matches) {
  const std::size_t n = matches.size();
  if (n < 2) return;
  std::vector<std::uint64_t> ends(n);
  for (std::size_t i = 0; i < n; ++i) ends[i] = matches[i].left + matches[i].len;
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  // A prefix-maximum tree over the left ends: the heaviest chain ending at or before an end.
  struct Best {
    std::uint64_t weight = 0;
    std::uint32_t match = UINT32_MAX;
  };
  std::vector<Best> tree(ends.size() + 1);
  std::vector<std::uint32_t> previous(n);
  Best heaviest;
  for (std::size_t j = 0; j < n; ++j) {
    const Match& m = matches[j];
    Best before;
    for (std::size_t at = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), m.left) - ends.begin());
         at > 0; at -= at & (~at + 1)) {
      if (tree[at].weight > before.weight) before = tree[at];
    }
    previous[j] = before.match;
    const Best here{before.weight + m.len, static_cast<std::uint32_t>(j)};
    if (here.weight > heaviest.weight) heaviest = here;
    for (std::size_t at = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), m.left + m.len) - ends.begin()) + 1;
         at < tree.size(); at += at & (~at + 1)) {
      if (here.weight > tree[at].weight) tree[at] = here;
    }
  }
  std::vector<Match> chain;
  for (std::uint32_t at = heaviest.match; at != UINT32_MAX; at = previous[at]) chain.push_back(matches[at]);
  std::reverse(chain.begin(), chain.end());
  matches = std::move(chain);
}

class Aligner {
 public:
  Aligner(const FileBytes& left, const FileBytes& right, const ByteLimits& limits, const CancelCheck& cancel,
          bool shortcuts)
      : left_(left), right_(right), limits_(limits), cancel_(cancel), shortcuts_(shortcuts) {
    builder_.max_ranges = limits.max_ranges;
  }

  Unit region(std::uint64_t ls, std::uint64_t le, std::uint64_t rs, std::uint64_t re,
              std::optional<std::uint64_t> previous_block);

  Builder builder_;
  std::optional<Offsets> anchor_stop_;
  std::uint64_t unaligned_ = 0;

 private:
  Unit poll(std::uint64_t work) {
    since_poll_ += work;
    if (since_poll_ <= POLL_WORK) return {};
    since_poll_ = 0;
    if (cancel_ && cancel_()) return std::unexpected(Halt::canceled());
    return {};
  }

  // Walks `most` bytes of both sides from l and r, the stretch two views share at a time: `step`
  // takes the stretch's bytes and says how many of them it took; taking fewer ends the walk.
  template <typename Step>
  Read<std::uint64_t> walk(std::uint64_t l, std::uint64_t r, std::uint64_t most, Step step);
  // The run from l and r, up to `most` bytes, of positions that `run` finds alike (equal, or
  // differing).
  Read<std::uint64_t> run_from(std::uint64_t l, std::uint64_t r, std::uint64_t most,
                               std::size_t (*run)(const unsigned char*, const unsigned char*, std::size_t) noexcept);
  Read<std::uint64_t> common_prefix(std::uint64_t l, std::uint64_t r, std::uint64_t most) {
    return run_from(l, r, most, equal_prefix);
  }
  Read<std::uint64_t> common_suffix(std::uint64_t l_end, std::uint64_t r_end, std::uint64_t most);
  Read<std::uint64_t> differing_run(std::uint64_t l, std::uint64_t r, std::uint64_t most) {
    return run_from(l, r, most, differing_prefix);
  }
  Read<std::uint64_t> differences_in_place(std::uint64_t l, std::uint64_t r, std::uint64_t count);
  Read<bool> equal_bytes(std::uint64_t l, std::uint64_t r, std::uint64_t count);
  // The most work a search of u and v bytes can take.
  std::uint64_t search_bound(std::uint64_t u, std::uint64_t v) const noexcept;
  // True when the search of a region is known to find no script that costs less than comparing it
  // in place, and is left out.
  Read<bool> search_loses(std::uint64_t ls, std::uint64_t rs, std::uint64_t u, std::uint64_t v);
  // Runs the searches left out, for their work alone.
  Unit settle();
  Read<std::optional<std::vector<EditRun>>> run_search(std::uint64_t ls, std::uint64_t rs, std::uint64_t u,
                                                       std::uint64_t v);
  Read<std::optional<std::vector<EditRun>>> myers(std::uint64_t ls, std::uint64_t rs, std::uint64_t u,
                                                  std::uint64_t v);
  Unit apply(std::span<const EditRun> script, std::uint64_t ls, std::uint64_t rs);
  Unit replace(std::uint64_t ls, std::uint64_t rs, std::uint64_t left_len, std::uint64_t right_len,
               std::uint64_t common);
  // The bytes differing in place in a stretch, counted on a thread of their own while it is
  // anchored, once the anchors found show that the anchored alignment shifts the sides: that
  // alignment is then weighed against the comparison in place.
  struct InPlaceCount {
    std::uint64_t differing = 0;
    // The differing runs (offset in the stretch, length), when there are few enough to list: the
    // comparison in place, if it is kept, is then recorded from them without a pass of its own.
    std::vector<Offsets> runs;
    bool listed = false;
    std::optional<threads::ScopedThread> counting;

    void count(const unsigned char* a, const unsigned char* b, std::size_t length);
  };
  // The comparison in place of a stretch of `length` bytes from its differing runs.
  Unit replace_runs(std::uint64_t ls, std::uint64_t rs, std::uint64_t length, std::span<const Offsets> runs);
  Unit anchored(std::uint64_t ls, std::uint64_t le, std::uint64_t rs, std::uint64_t re, std::uint64_t block,
                InPlaceCount* in_place = nullptr);
  Unit anchored_or_in_place(std::uint64_t ls, std::uint64_t le, std::uint64_t rs, std::uint64_t re,
                            std::uint64_t block);

  // What the alignment has recorded up to a point, so that a tried alignment can be taken back.
  struct Checkpoint {
    std::size_t ranges = 0;
    std::size_t segments = 0;
    std::optional<RawRange> last_range;
    std::optional<Segment> last_segment;
    std::uint64_t changed_bytes = 0;
    std::uint64_t inserted_bytes = 0;
    std::uint64_t deleted_bytes = 0;
    std::uint64_t unaligned = 0;
    std::optional<Offsets> anchor_stop;
  };
  Checkpoint checkpoint() const;
  void take_back(const Checkpoint& mark);
  static std::uint64_t cost_since(const Checkpoint& mark, const Builder& builder) noexcept {
    return builder.changed_bytes - mark.changed_bytes + builder.inserted_bytes - mark.inserted_bytes +
           builder.deleted_bytes - mark.deleted_bytes;
  }
  Read<AnchorIndex> index_blocks(std::uint64_t ls, std::uint64_t blocks, std::uint64_t block);

  const FileBytes& left_;
  const FileBytes& right_;
  const ByteLimits& limits_;
  const CancelCheck& cancel_;
  const bool shortcuts_;
  std::uint64_t since_poll_ = 0;
  std::uint64_t lookups_ = 0;
  std::uint64_t myers_work_ = 0;
  // Searches left out as their outcome was known, in order, and the sum of bounds of their work.
  struct Owed {
    std::uint64_t ls = 0;
    std::uint64_t rs = 0;
    std::uint64_t u = 0;
    std::uint64_t v = 0;
  };
  std::vector<Owed> owed_;
  std::uint64_t owed_bound_ = 0;
  std::size_t anchor_depth_ = 0;
  SearchRoom search_room_;
};

template <typename Step>
Read<std::uint64_t> Aligner::walk(std::uint64_t l, std::uint64_t r, std::uint64_t most, Step step) {
  std::uint64_t done = 0;
  while (done < most) {
    auto a = left_.view_from(l + done, most - done);
    if (!a) return std::unexpected(a.error());
    auto b = right_.view_from(r + done, most - done);
    if (!b) return std::unexpected(b.error());
    const std::size_t count = std::min(a->bytes.size(), b->bytes.size());
    Read<std::size_t> taken = step(a->bytes.data(), b->bytes.data(), count);
    if (!taken) return std::unexpected(taken.error());
    done += *taken;
    if (*taken < count) break;
  }
  return done;
}

Read<std::uint64_t> Aligner::run_from(std::uint64_t l, std::uint64_t r, std::uint64_t most,
                                      std::size_t (*run)(const unsigned char*, const unsigned char*,
                                                         std::size_t) noexcept) {
  return walk(l, r, most, [&](const unsigned char* a, const unsigned char* b, std::size_t count) -> Read<std::size_t> {
    const std::size_t alike = run(a, b, count);
    if (auto polled = poll(alike + 1); !polled) return std::unexpected(polled.error());
    return alike;
  });
}

Read<std::uint64_t> Aligner::common_suffix(std::uint64_t l_end, std::uint64_t r_end, std::uint64_t most) {
  std::uint64_t done = 0;
  while (done < most) {
    auto a = left_.view_before(l_end - done, most - done);
    if (!a) return std::unexpected(a.error());
    auto b = right_.view_before(r_end - done, most - done);
    if (!b) return std::unexpected(b.error());
    const std::size_t count = std::min(a->bytes.size(), b->bytes.size());
    const std::size_t equal = equal_suffix(a->bytes.data() + a->bytes.size(), b->bytes.data() + b->bytes.size(), count);
    if (auto polled = poll(equal + 1); !polled) return std::unexpected(polled.error());
    done += equal;
    if (equal < count) break;
  }
  return done;
}

Read<std::uint64_t> Aligner::differences_in_place(std::uint64_t l, std::uint64_t r, std::uint64_t count) {
  std::uint64_t differing = 0;
  auto walked = walk(l, r, count, [&](const unsigned char* a, const unsigned char* b, std::size_t n) -> Read<std::size_t> {
    differing += differing_count(a, b, n);
    return n;
  });
  if (!walked) return std::unexpected(walked.error());
  return differing;
}

Read<bool> Aligner::equal_bytes(std::uint64_t l, std::uint64_t r, std::uint64_t count) {
  auto walked = walk(l, r, count, [](const unsigned char* a, const unsigned char* b, std::size_t n) -> Read<std::size_t> {
    return std::memcmp(a, b, n) == 0 ? n : 0;
  });
  if (!walked) return std::unexpected(walked.error());
  return *walked == count;
}

std::uint64_t Aligner::search_bound(std::uint64_t u, std::uint64_t v) const noexcept {
  // A pass adds one for each of its diagonals, and each cell's match is walked over at most once,
  // as a diagonal's furthest point only moves on from pass to pass.
  const std::uint64_t passes = std::min(limits_.gap_edits, u + v) + 1;
  return passes * (passes + 1) / 2 + u * v;
}

Read<bool> Aligner::search_loses(std::uint64_t ls, std::uint64_t rs, std::uint64_t u, std::uint64_t v) {
  // A search of at most as many edits as the limit always ends with a script; only then is its
  // outcome known from the bytes. Its work is not, and stays owed within a bound of it below the
  // budget, so that no search would have met the budget where this one was left out.
  if (!shortcuts_ || left_.paged() || right_.paged() || std::min(u, v) > SHORT_SIDE || u + v > limits_.gap_edits)
    return false;
  const std::uint64_t bound = search_bound(u, v);
  if (myers_work_ + owed_bound_ + bound >= limits_.gap_work) return false;
  const auto* a = reinterpret_cast<const unsigned char*>(left_.in_memory().data()) + ls;
  const auto* b = reinterpret_cast<const unsigned char*>(right_.in_memory().data()) + rs;
  const std::uint64_t common = std::min(u, v);
  const std::uint64_t in_place = differing_count(a, b, static_cast<std::size_t>(common)) + std::max(u, v) - common;
  // No script costs less than the edit distance, and the comparison in place costs no more.
  if (short_edit_distance({a, static_cast<std::size_t>(u)}, {b, static_cast<std::size_t>(v)}) < in_place) return false;
  try {
    owed_.push_back(Owed{ls, rs, u, v});
  } catch (const std::bad_alloc&) {
    return false;
  }
  owed_bound_ += bound;
  return true;
}

Unit Aligner::settle() {
  for (const Owed& search : owed_) {
    auto script = run_search(search.ls, search.rs, search.u, search.v);
    if (!script) return std::unexpected(script.error());
  }
  owed_.clear();
  owed_bound_ = 0;
  return {};
}

Read<std::optional<std::vector<EditRun>>> Aligner::run_search(std::uint64_t ls, std::uint64_t rs, std::uint64_t u,
                                                              std::uint64_t v) {
  if (myers_work_ >= limits_.gap_work) return std::optional<std::vector<EditRun>>();
  auto a = left_.slice(ls, ls + u);
  if (!a) return std::unexpected(a.error());
  auto b = right_.slice(rs, rs + v);
  if (!b) return std::unexpected(b.error());
  const auto bytes = [](const std::string& s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  return shortest_edit(bytes(*a), bytes(*b), limits_.gap_edits,
                       SearchWork{myers_work_, limits_.gap_work, [this](std::uint64_t work) { return poll(work); }},
                       &search_room_);
}

Read<std::optional<std::vector<EditRun>>> Aligner::myers(std::uint64_t ls, std::uint64_t rs, std::uint64_t u,
                                                         std::uint64_t v) {
  // With searches still owed, this one may meet the budget only once their work is known.
  if (!owed_.empty() && myers_work_ + owed_bound_ + search_bound(u, v) >= limits_.gap_work) {
    if (auto settled = settle(); !settled) return std::unexpected(settled.error());
  }
  return run_search(ls, rs, u, v);
}

Unit Aligner::apply(std::span<const EditRun> script, std::uint64_t ls, std::uint64_t rs) {
  std::uint64_t l = ls;
  std::uint64_t r = rs;
  std::uint64_t deleted = 0;
  std::uint64_t inserted = 0;
  const auto close_gap = [&]() -> Unit {
    if (deleted + inserted == 0) return {};
    if (auto replaced = replace(l, r, deleted, inserted, std::min(deleted, inserted)); !replaced) return replaced;
    l += deleted;
    r += inserted;
    deleted = inserted = 0;
    return {};
  };
  for (const EditRun& run : script) {
    if (run.kind == EditKind::Deleted) {
      deleted += run.length;
    } else if (run.kind == EditKind::Inserted) {
      inserted += run.length;
    } else {
      if (auto closed = close_gap(); !closed) return closed;
      builder_.both(l, r, run.length);
      l += run.length;
      r += run.length;
    }
  }
  return close_gap();
}

Unit Aligner::replace(std::uint64_t ls, std::uint64_t rs, std::uint64_t left_len, std::uint64_t right_len,
                      std::uint64_t common) {
  std::uint64_t at = 0;
  while (at < common) {
    auto equal = common_prefix(ls + at, rs + at, common - at);
    if (!equal) return std::unexpected(equal.error());
    builder_.both(ls + at, rs + at, *equal);
    at += *equal;
    if (at >= common) break;
    auto differing = differing_run(ls + at, rs + at, common - at);
    if (!differing) return std::unexpected(differing.error());
    if (auto recorded = builder_.changed(ls + at, rs + at, *differing); !recorded) return recorded;
    at += *differing;
  }
  if (left_len > common) {
    if (auto deleted = builder_.one_sided(RangeKind::Deleted, ls + common, rs + common, left_len - common); !deleted)
      return deleted;
  }
  if (right_len > common)
    return builder_.one_sided(RangeKind::Inserted, ls + left_len, rs + common, right_len - common);
  return {};
}

Unit Aligner::region(std::uint64_t ls, std::uint64_t le, std::uint64_t rs, std::uint64_t re,
                     std::optional<std::uint64_t> previous_block) {
  auto prefix = common_prefix(ls, rs, std::min(le - ls, re - rs));
  if (!prefix) return std::unexpected(prefix.error());
  builder_.both(ls, rs, *prefix);
  ls += *prefix;
  rs += *prefix;
  auto suffix = common_suffix(le, re, std::min(le - ls, re - rs));
  if (!suffix) return std::unexpected(suffix.error());
  le -= *suffix;
  re -= *suffix;

  const std::uint64_t u = le - ls;
  const std::uint64_t v = re - rs;
  Unit done;
  if (u == 0) {
    done = builder_.one_sided(RangeKind::Inserted, ls, rs, v);
  } else if (v == 0) {
    done = builder_.one_sided(RangeKind::Deleted, ls, rs, u);
  } else if (u + v <= limits_.gap_size) {
    auto known = search_loses(ls, rs, u, v);
    if (!known) return std::unexpected(known.error());
    if (*known) {
      done = replace(ls, rs, u, v, std::min(u, v));
      if (!done) return done;
      builder_.both(le, re, *suffix);
      return {};
    }
    auto script = myers(ls, rs, u, v);
    if (!script) return std::unexpected(script.error());
    const std::uint64_t common = std::min(u, v);
    if (!*script) {
      ++unaligned_;
      done = replace(ls, rs, u, v, common);
    } else {
      auto differing = differences_in_place(ls, rs, common);
      if (!differing) return std::unexpected(differing.error());
      const std::uint64_t in_place = *differing + std::max(u, v) - common;
      done = edit_cost(**script) < in_place ? apply(**script, ls, rs) : replace(ls, rs, u, v, common);
    }
  } else {
    bool anchor = false;
    std::uint64_t block = 0;
    if (!anchor_stop_ && anchor_depth_ < MAXIMUM_ANCHOR_DEPTH) {
      const std::uint64_t per = std::max<std::uint64_t>(limits_.index_blocks, 1);
      block = std::max({u / per + (u % per != 0 ? 1 : 0), limits_.min_block, std::uint64_t{1},
                        u / MAXIMUM_BLOCKS + 1});
      anchor = u >= block && v >= block && (!previous_block || block < *previous_block);
    }
    if (anchor) {
      ++anchor_depth_;
      done = u == v ? anchored_or_in_place(ls, le, rs, re, block) : anchored(ls, le, rs, re, block);
      --anchor_depth_;
    } else {
      ++unaligned_;
      done = replace(ls, rs, u, v, std::min(u, v));
    }
  }
  if (!done) return done;
  builder_.both(le, re, *suffix);
  return {};
}

Aligner::Checkpoint Aligner::checkpoint() const {
  Checkpoint mark;
  mark.ranges = builder_.ranges.size();
  mark.segments = builder_.segments.size();
  if (!builder_.ranges.empty()) mark.last_range = builder_.ranges.back();
  if (!builder_.segments.empty()) mark.last_segment = builder_.segments.back();
  mark.changed_bytes = builder_.changed_bytes;
  mark.inserted_bytes = builder_.inserted_bytes;
  mark.deleted_bytes = builder_.deleted_bytes;
  mark.unaligned = unaligned_;
  mark.anchor_stop = anchor_stop_;
  return mark;
}

// The builder only appends and grows its last range and segment, so these are all it takes.
void Aligner::take_back(const Checkpoint& mark) {
  builder_.ranges.resize(mark.ranges);
  builder_.segments.resize(mark.segments);
  if (mark.last_range) builder_.ranges.back() = *mark.last_range;
  if (mark.last_segment) builder_.segments.back() = *mark.last_segment;
  builder_.changed_bytes = mark.changed_bytes;
  builder_.inserted_bytes = mark.inserted_bytes;
  builder_.deleted_bytes = mark.deleted_bytes;
  unaligned_ = mark.unaligned;
  anchor_stop_ = mark.anchor_stop;
}

// Two stretches of one length may be anchored across a shift, as repeated blocks (runs of zeros,
// tables) invite: an insertion and a deletion where only bytes changed. The anchored alignment is
// kept unless comparing the stretches in place costs fewer bytes; at equal cost the anchored one
// stands, with what it found unaligned.
Unit Aligner::anchored_or_in_place(std::uint64_t ls, std::uint64_t le, std::uint64_t rs, std::uint64_t re,
                                   std::uint64_t block) {
  const Checkpoint mark = checkpoint();
  InPlaceCount in_place;
  Unit done = anchored(ls, le, rs, re, block, &in_place);
  if (!done && done.error().kind != Halt::Kind::Limit) return done;
  // A stop at the range limit leaves a partial cost, which the whole alignment could only exceed.
  const std::uint64_t cost = cost_since(mark, builder_);
  // With nothing inserted or deleted the anchored path kept the same positions throughout, so it
  // costs exactly the bytes that differ in place, and stands.
  if (builder_.inserted_bytes == mark.inserted_bytes && builder_.deleted_bytes == mark.deleted_bytes) return done;
  const bool counted = in_place.counting && in_place.counting->join();
  Read<std::uint64_t> differing = counted ? Read<std::uint64_t>(in_place.differing) : differences_in_place(ls, rs, le - ls);
  if (!differing) return std::unexpected(differing.error());
  if (*differing >= cost) return done;
  take_back(mark);
  if (counted && in_place.listed) return replace_runs(ls, rs, le - ls, in_place.runs);
  return replace(ls, rs, le - ls, re - rs, le - ls);
}

void Aligner::InPlaceCount::count(const unsigned char* a, const unsigned char* b, std::size_t length) {
  std::size_t at = 0;
  try {
    while (at < length) {
      at += equal_prefix(a + at, b + at, length - at);
      if (at == length) break;
      const std::size_t run = differing_prefix(a + at, b + at, length - at);
      // Beyond this many runs, the list would cost more than the pass it saves.
      if (runs.size() == MOST_LISTED_RUNS) break;
      runs.emplace_back(at, run);
      differing += run;
      at += run;
    }
    listed = at == length;
  } catch (const std::bad_alloc&) {
  }
  if (!listed) differing += differing_count(a + at, b + at, length - at);
}

Unit Aligner::replace_runs(std::uint64_t ls, std::uint64_t rs, std::uint64_t length, std::span<const Offsets> runs) {
  std::uint64_t at = 0;
  for (const auto& [offset, run] : runs) {
    builder_.both(ls + at, rs + at, offset - at);
    if (auto recorded = builder_.changed(ls + offset, rs + offset, run); !recorded) return recorded;
    at = offset + run;
  }
  builder_.both(ls + at, rs + at, length - at);
  return {};
}

Read<AnchorIndex> Aligner::index_blocks(std::uint64_t ls, std::uint64_t blocks, std::uint64_t block) {
  // A side in memory is hashed first, on threads of their own while the index's table is made;
  // the hashes then go in all at once.
  if (!left_.paged()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(left_.in_memory().data()) + ls;
    file_io::HugeArray<std::uint64_t> hashes(static_cast<std::size_t>(blocks));
    const auto hash = [bytes, block, blocks, &hashes] { hash_blocks(bytes, block, blocks, hashes.data()); };
    std::optional<threads::ScopedThread> hashing;
    if (blocks >= HASHED_BESIDE) {
      if (auto started = threads::ScopedThread::start({"block-hashes"}, hash)) hashing = std::move(*started);
    }
    AnchorIndex index(blocks);
    // Hashed here when no thread did it whole.
    if (!hashing || !hashing->join()) hash();
    index.insert_all(hashes.data(), blocks);
    if (auto polled = poll(blocks * block); !polled) return std::unexpected(polled.error());
    return index;
  }
  AnchorIndex index(blocks);
  struct Pending {
    std::uint64_t hash = 0;
    std::uint32_t block = 0;
  };
  constexpr std::uint64_t PENDING = 32;
  Pending pending[PENDING];
  std::uint64_t next = 0;
  // Four blocks at a time, each hashed in its own lane; then the rest one by one.
  for (; next + 4 <= blocks; next += 4) {
    std::uint64_t hashes[4] = {0, 0, 0, 0};
    for (std::uint64_t done = 0; done < block;) {
      View views[4];
      std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block - done, UINT64_MAX));
      for (int lane = 0; lane < 4; ++lane) {
        auto view = left_.view_from(ls + (next + lane) * block + done, block - done);
        if (!view) return std::unexpected(view.error());
        views[lane] = std::move(*view);
        count = std::min(count, views[lane].bytes.size());
      }
      const unsigned char* const starts[4] = {views[0].bytes.data(), views[1].bytes.data(), views[2].bytes.data(),
                                              views[3].bytes.data()};
      hash_four(starts, count, hashes);
      done += count;
    }
    // The slots of a large index are far apart in memory: each is fetched ahead and filled a few
    // groups later, so that the fetches overlap.
    for (int lane = 0; lane < 4; ++lane) {
      index.prefetch(hashes[lane]);
      Pending& slot = pending[(next + lane) % PENDING];
      if (next + lane >= PENDING) index.insert(slot.hash, slot.block);
      slot = Pending{hashes[lane], static_cast<std::uint32_t>(next + lane)};
    }
    if (auto polled = poll(4 * block); !polled) return std::unexpected(polled.error());
  }
  for (std::uint64_t waiting = next < PENDING ? 0 : next - PENDING; waiting < next; ++waiting)
    index.insert(pending[waiting % PENDING].hash, pending[waiting % PENDING].block);
  for (; next < blocks; ++next) {
    auto hash = hash_of(left_, ls + next * block, block);
    if (!hash) return std::unexpected(hash.error());
    index.insert(*hash, static_cast<std::uint32_t>(next));
    if (auto polled = poll(block); !polled) return std::unexpected(polled.error());
  }
  return index;
}

Unit Aligner::anchored(std::uint64_t ls, std::uint64_t le, std::uint64_t rs, std::uint64_t re, std::uint64_t block,
                       InPlaceCount* in_place) {
  const std::uint64_t blocks = (le - ls) / block;
  auto index = index_blocks(ls, blocks, block);
  if (!index) return std::unexpected(index.error());
  const std::uint64_t weight = outgoing_weight(block);
  // Every match found, in right order; which of them become anchors is decided once the scan is
  // done, as a block unique on the left may still recur far away at another phase.
  std::vector<Match> found;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(blocks + MATCH_SLACK, MAXIMUM_BLOCKS));
  bool spent = false;
  std::uint64_t pos = rs;
  Cursor outgoing(right_);
  Cursor incoming(right_);
  // Where the last window starts.
  const std::uint64_t last = re - block;
  // The hashes of the windows from `pos` up to `filled`, rolled ahead of the lookups with each
  // one's slot fetched then: a large index's slots are far apart in memory, and the fetches so
  // overlap where each lookup would otherwise wait for its own.
  std::array<std::uint64_t, SCAN_AHEAD> ahead;
  while (!spent && re - pos >= block) {
    // A window that follows a match, or the first, is hashed afresh; later ones roll.
    auto fresh = hash_of(right_, pos, block);
    if (!fresh) return std::unexpected(fresh.error());
    std::uint64_t rolled = *fresh;
    std::uint64_t filled = pos;
    bool matched = false;
    for (;;) {
      for (; filled <= last && filled < pos + SCAN_AHEAD; ++filled) {
        ahead[filled % SCAN_AHEAD] = rolled;
        index->prefetch_search(rolled);
        if (filled == last) continue;
        auto out = outgoing.at(filled);
        if (!out) return std::unexpected(out.error());
        auto in = incoming.at(filled + block);
        if (!in) return std::unexpected(in.error());
        rolled = roll(rolled, *out, *in, weight);
      }
      const std::uint64_t hash = ahead[pos % SCAN_AHEAD];
      if (lookups_ >= limits_.anchor_lookups) {
        spent = true;
        break;
      }
      ++lookups_;
      if (auto polled = poll(1); !polled) return polled;
      if (const auto block_number = index->find(hash)) {
        const std::uint64_t k = ls + *block_number * block;
        auto same = equal_bytes(k, pos, block);
        if (!same) return std::unexpected(same.error());
        if (*same) {
          const std::uint64_t right_floor = found.empty() ? rs : found.back().right + found.back().len;
          auto back = common_suffix(k, pos, std::min(pos - right_floor, k - ls));
          if (!back) return std::unexpected(back.error());
          auto forward = common_prefix(k, pos, std::min(le - k, re - pos));
          if (!forward) return std::unexpected(forward.error());
          if (found.size() >= room) {
            keep_heaviest_chain(found);
            // Matches that cannot be thinned out any more end anchoring, as a spent budget does.
            if (found.size() > room / 2) {
              spent = true;
              break;
            }
          }
          found.push_back(Match{k - *back, pos - *back, *back + *forward});
          pos += *forward;
          matched = true;
          break;
        }
      }
      if (re - pos <= block) break;
      ++pos;
    }
    if (!matched) break;
  }
  keep_heaviest_chain(found);
  const bool shifted = std::any_of(found.begin(), found.end(),
                                   [&](const Match& match) { return match.left - ls != match.right - rs; });
  if (in_place != nullptr && shifted && !left_.paged() && !right_.paged() && le - ls >= COUNTED_BESIDE) {
    const auto* a = reinterpret_cast<const unsigned char*>(left_.in_memory().data()) + ls;
    const auto* b = reinterpret_cast<const unsigned char*>(right_.in_memory().data()) + rs;
    const auto count = static_cast<std::size_t>(le - ls);
    auto started = threads::ScopedThread::start(
        {"in-place-count"}, [a, b, count, in_place] { in_place->count(a, b, count); });
    if (started) in_place->counting = std::move(*started);
  }
  std::uint64_t cl = ls;
  std::uint64_t cr = rs;
  if (spent) {
    const Match* last = found.empty() ? nullptr : &found.back();
    anchor_stop_ = last ? Offsets{last->left + last->len, last->right + last->len} : Offsets{ls, rs};
  }
  for (const Match& match : found) {
    if (auto before = region(cl, match.left, cr, match.right, block); !before) return before;
    builder_.both(match.left, match.right, match.len);
    cl = match.left + match.len;
    cr = match.right + match.len;
  }
  return region(cl, le, cr, re, block);
}

}  // namespace

std::uint64_t segment_rows(const Segment& segment) noexcept {
  if (segment.len == 0) return 0;
  const std::uint64_t start = reference_start(segment);
  return ((start + segment.len - 1) >> ROW_SHIFT) - (start >> ROW_SHIFT) + 1;
}

std::uint64_t reference_start(const Segment& segment) noexcept {
  return segment.kind == SegmentKind::RightOnly ? segment.right_start : segment.left_start;
}

namespace {

Alignment finish(Builder&& builder, std::optional<Offsets> stop, std::optional<Offsets> anchor_stop,
                 std::uint64_t unaligned, std::uint64_t left_length, std::uint64_t right_length) {
  if (stop) {
    const auto [l, r] = *stop;
    const std::uint64_t common = std::min(left_length - l, right_length - r);
    if (common > 0) builder.segments.push_back(Segment{l, r, common, 0, SegmentKind::Both, false});
    if (left_length - l > common)
      builder.segments.push_back(Segment{l + common, r + common, left_length - l - common, 0, SegmentKind::LeftOnly, false});
    else if (right_length - r > common)
      builder.segments.push_back(Segment{l + common, r + common, right_length - r - common, 0, SegmentKind::RightOnly, false});
  }
  Alignment alignment;
  for (Segment& segment : builder.segments) {
    segment.first_row = alignment.total_rows;
    alignment.total_rows += segment_rows(segment);
  }
  alignment.stopped = stop;
  alignment.anchor_stop = anchor_stop;
  alignment.ranges = std::move(builder.ranges);
  alignment.segments = std::move(builder.segments);
  alignment.changed_bytes = builder.changed_bytes;
  alignment.inserted_bytes = builder.inserted_bytes;
  alignment.deleted_bytes = builder.deleted_bytes;
  alignment.unaligned = unaligned;
  alignment.max_ranges = builder.max_ranges;
  return alignment;
}

}  // namespace

Alignment Alignment::identical(std::uint64_t length) {
  Builder builder;
  builder.both(0, 0, length);
  return finish(std::move(builder), std::nullopt, std::nullopt, 0, length, length);
}

Read<Alignment> align(const FileBytes& left, const FileBytes& right, const ByteLimits& limits,
                      const CancelCheck& cancel) {
  return align_searching(left, right, limits, cancel, false);
}

Read<Alignment> align_searching(const FileBytes& left, const FileBytes& right, const ByteLimits& limits,
                                const CancelCheck& cancel, bool every_search) {
  Aligner aligner(left, right, limits, cancel, !every_search);
  std::optional<Offsets> stop;
  if (auto done = aligner.region(0, left.length(), 0, right.length(), std::nullopt); !done) {
    if (done.error().kind != Halt::Kind::Limit) return std::unexpected(done.error());
    stop = Offsets{done.error().left, done.error().right};
  }
  return finish(std::move(aligner.builder_), stop, aligner.anchor_stop_, aligner.unaligned_, left.length(),
                right.length());
}

std::string limits_text(const ByteLimits& limits) {
  return "max_ranges=" + std::to_string(limits.max_ranges) + " anchor_lookups=" + std::to_string(limits.anchor_lookups) +
         " gap_work=" + std::to_string(limits.gap_work) + " gap_size=" + std::to_string(limits.gap_size) +
         " gap_edits=" + std::to_string(limits.gap_edits) + " index_blocks=" + std::to_string(limits.index_blocks) +
         " min_block=" + std::to_string(limits.min_block) + " in_memory_limit=" + std::to_string(limits.in_memory_limit);
}

}  // namespace quorvel::comparison::bytes
