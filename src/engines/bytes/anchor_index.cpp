#include "engines/bytes/anchor_index.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::bytes {

namespace {

// At most two slots in three are taken, so that a probe ends soon.
constexpr std::uint64_t MINIMUM_SLOTS = 16;

__extension__ using Wide = unsigned __int128;

std::uint64_t slot_count(std::uint64_t blocks) { return std::max(MINIMUM_SLOTS, blocks + blocks / 2 + 1); }

// A table from this size on is faulted in by four threads at once before it is filled: its slots
// are met in no order, so each insert would otherwise wait for a fresh page to be zeroed.
constexpr std::size_t FAULT_TOGETHER = 8'388'608;
constexpr std::size_t FAULTING_THREADS = 4;

void fault_in_together(void* table, std::size_t bytes) {
  if (bytes < FAULT_TOGETHER) return;
  auto* start = static_cast<std::byte*>(table);
  const std::size_t part = bytes / FAULTING_THREADS;
  // A helper that cannot start leaves its part to the inserts.
  std::array<threads::ScopedThread, FAULTING_THREADS - 1> helpers;
  for (std::size_t i = 1; i < FAULTING_THREADS; ++i) {
    std::byte* from = start + i * part;
    const std::size_t count = i + 1 == FAULTING_THREADS ? bytes - i * part : part;
    auto started = threads::ScopedThread::start({"fault-in"}, [from, count] { file_io::fault_in(from, count); });
    if (started) helpers[i - 1] = std::move(*started);
  }
  file_io::fault_in(start, part);
  for (auto& helper : helpers) (void)helper.join();
}

// (byte + 1) times HASH_BASE, its square and its cube, for every byte.
struct Terms {
  std::uint64_t times_base[256];
  std::uint64_t times_square[256];
  std::uint64_t times_cube[256];
};

constexpr Terms make_terms() {
  Terms terms{};
  const std::uint64_t square = HASH_BASE * HASH_BASE;
  for (std::uint64_t byte = 0; byte < 256; ++byte) {
    terms.times_base[byte] = (byte + 1) * HASH_BASE;
    terms.times_square[byte] = (byte + 1) * square;
    terms.times_cube[byte] = (byte + 1) * square * HASH_BASE;
  }
  return terms;
}

constexpr Terms TERMS = make_terms();
constexpr std::uint64_t BASE_TO_THE_FOURTH = HASH_BASE * HASH_BASE * HASH_BASE * HASH_BASE;

}  // namespace

std::uint64_t outgoing_weight(std::uint64_t block) noexcept {
  std::uint64_t weight = 1;
  std::uint64_t base = HASH_BASE;
  for (std::uint64_t exponent = block - 1; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) weight *= base;
    base *= base;
  }
  return weight;
}

void hash_four(const unsigned char* const bytes[4], std::size_t count, std::uint64_t hashes[4]) noexcept {
  std::uint64_t a = hashes[0], b = hashes[1], c = hashes[2], d = hashes[3];
  const unsigned char* p0 = bytes[0];
  const unsigned char* p1 = bytes[1];
  const unsigned char* p2 = bytes[2];
  const unsigned char* p3 = bytes[3];
  std::size_t i = 0;
  // Four bytes a step: one multiplication by HASH_BASE^4 and three looked-up terms, the same sum
  // modulo 2^64 as four steps of one byte.
  const auto step = [](std::uint64_t h, const unsigned char* p) noexcept {
    return h * BASE_TO_THE_FOURTH + TERMS.times_cube[p[0]] + TERMS.times_square[p[1]] + TERMS.times_base[p[2]] +
           (p[3] + 1ULL);
  };
  for (; i + 4 <= count; i += 4) {
    a = step(a, p0 + i);
    b = step(b, p1 + i);
    c = step(c, p2 + i);
    d = step(d, p3 + i);
  }
  for (; i < count; ++i) {
    a = a * HASH_BASE + (p0[i] + 1ULL);
    b = b * HASH_BASE + (p1[i] + 1ULL);
    c = c * HASH_BASE + (p2[i] + 1ULL);
    d = d * HASH_BASE + (p3[i] + 1ULL);
  }
  hashes[0] = a;
  hashes[1] = b;
  hashes[2] = c;
  hashes[3] = d;
}

std::uint64_t hash_more(std::uint64_t hash, const unsigned char* bytes, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) hash = hash * HASH_BASE + (bytes[i] + 1ULL);
  return hash;
}

namespace {

// From this many blocks on, they are hashed on four threads.
constexpr std::uint64_t HASHED_TOGETHER = 65'536;
constexpr std::uint64_t HASHING_THREADS = 4;

void hash_run(const unsigned char* bytes, std::uint64_t block, std::uint64_t first, std::uint64_t last,
              std::uint64_t* hashes) noexcept {
  std::uint64_t next = first;
  for (; next + 4 <= last; next += 4) {
    const unsigned char* const starts[4] = {bytes + next * block, bytes + (next + 1) * block,
                                            bytes + (next + 2) * block, bytes + (next + 3) * block};
    std::uint64_t four[4] = {0, 0, 0, 0};
    hash_four(starts, static_cast<std::size_t>(block), four);
    std::copy(four, four + 4, hashes + next);
  }
  for (; next < last; ++next) hashes[next] = hash_more(0, bytes + next * block, static_cast<std::size_t>(block));
}

}  // namespace

void hash_blocks(const unsigned char* bytes, std::uint64_t block, std::uint64_t blocks, std::uint64_t* hashes) {
  if (blocks < HASHED_TOGETHER) {
    hash_run(bytes, block, 0, blocks, hashes);
    return;
  }
  const std::uint64_t part = blocks / HASHING_THREADS;
  std::array<threads::ScopedThread, HASHING_THREADS - 1> helpers;
  std::array<bool, HASHING_THREADS - 1> started{};
  for (std::uint64_t i = 1; i < HASHING_THREADS; ++i) {
    const std::uint64_t first = i * part;
    const std::uint64_t last = i + 1 == HASHING_THREADS ? blocks : first + part;
    auto helper = threads::ScopedThread::start(
        {"block-hashes"}, [=] { hash_run(bytes, block, first, last, hashes); });
    if (helper) {
      helpers[i - 1] = std::move(*helper);
      started[i - 1] = true;
    }
  }
  hash_run(bytes, block, 0, part, hashes);
  // A run whose thread could not start, or ended abnormally, is hashed here.
  for (std::uint64_t i = 1; i < HASHING_THREADS; ++i) {
    if (started[i - 1] && helpers[i - 1].join()) continue;
    const std::uint64_t first = i * part;
    hash_run(bytes, block, first, i + 1 == HASHING_THREADS ? blocks : first + part, hashes);
  }
}

std::uint64_t mix(std::uint64_t key) noexcept {
  key = (key ^ (key >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
  key = (key ^ (key >> 27)) * 0x94D0'49BB'1331'11EBULL;
  return key ^ (key >> 31);
}

AnchorIndex::AnchorIndex(std::uint64_t blocks) : slots_(static_cast<std::size_t>(slot_count(blocks)), true) {
  fault_in_together(slots_.data(), slots_.size() * sizeof(Slot));
}

std::size_t AnchorIndex::home(std::uint64_t hash) const noexcept {
  return static_cast<std::size_t>((static_cast<Wide>(mix(hash)) * slots_.size()) >> 64);
}

void AnchorIndex::insert(std::uint64_t hash, std::uint32_t block) noexcept {
  const auto low = static_cast<std::uint32_t>(hash);
  const auto high = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t at = home(hash);; at = at + 1 == slots_.size() ? 0 : at + 1) {
    Slot& slot = slots_[at];
    if (slot.block == 0) {
      slot = Slot{low, high, block + 1};
      return;
    }
    if (slot.low == low && slot.high == high) {
      slot.block = AMBIGUOUS;
      return;
    }
  }
}

namespace {

// From this many blocks on, four threads fill the table at once, each the slots of its own
// quarter: a block is inserted by the thread of the quarter it is homed in, and one whose search
// would run on into the next quarter (or past the table's end) is left for after the threads,
// when it goes in as one insert does. No slot is ever emptied, so a hash is found again, and one
// met twice is marked, whatever order the inserts came in.
//
// The blocks are first sorted by where they are homed into buckets, each a run of the table small
// enough to stay in the processor's cache while its blocks go in: inserted in block order, every
// insert would wait for memory on its own.
constexpr std::uint64_t FILLED_TOGETHER = 65'536;
constexpr std::size_t FILLING_THREADS = 4;
// The table's bytes a bucket covers, about.
constexpr std::size_t BUCKET_BYTES = 131'072;
// How many inserts ahead each slot is fetched.
constexpr std::size_t FILL_AHEAD = 8;

// A block waiting in its bucket; its hash is read again when it goes in, as every byte of this
// fresh memory costs more than the read.
struct Homed {
  std::uint32_t home = 0;
  std::uint32_t block = 0;
};

// One thread's blocks sorted by bucket: bucket b's are entries [starts[b], starts[b + 1]).
struct Sorted {
  Homed* entries = nullptr;
  std::vector<std::size_t> starts;
};

}  // namespace

bool AnchorIndex::insert_before(std::uint64_t hash, std::uint32_t block, std::size_t at, std::size_t end) noexcept {
  const auto low = static_cast<std::uint32_t>(hash);
  const auto high = static_cast<std::uint32_t>(hash >> 32);
  for (; at < end; ++at) {
    Slot& slot = slots_[at];
    if (slot.block == 0) {
      slot = Slot{low, high, block + 1};
      return true;
    }
    if (slot.low == low && slot.high == high) {
      slot.block = AMBIGUOUS;
      return true;
    }
  }
  return false;
}

void AnchorIndex::insert_all(const std::uint64_t* hashes, std::uint64_t blocks) {
  const std::size_t size = slots_.size();
  // A bucket's entry keeps where it is homed in 32 bits.
  if (blocks < FILLED_TOGETHER || size > UINT32_MAX) {
    for (std::uint64_t block = 0; block < blocks; ++block) {
      if (block + FILL_AHEAD < blocks) prefetch(hashes[block + FILL_AHEAD]);
      insert(hashes[block], static_cast<std::uint32_t>(block));
    }
    return;
  }
  // A block's bucket is the top bits of its mixed hash, whose product with the table's size is
  // where it is homed: buckets are runs of the table in its order, and a part's quarter of them
  // is homed from the slot where the part starts up to the slot where the next one starts, that
  // slot included. A block homed there is left for after the threads.
  unsigned bucket_bits = 2;
  while ((std::size_t{1} << bucket_bits) < size * sizeof(Slot) / BUCKET_BYTES && bucket_bits < 16) ++bucket_bits;
  const std::size_t buckets = std::size_t{1} << bucket_bits;
  const auto part_start = [&](std::size_t part) {
    return static_cast<std::size_t>((static_cast<Wide>(part) * size) / FILLING_THREADS);
  };

  // Each thread sorts its quarter of the blocks, in block order within a bucket.
  std::array<Sorted, FILLING_THREADS> sorted;
  file_io::HugeArray<Homed> room(static_cast<std::size_t>(blocks));
  const auto sort_quarter = [&](std::size_t quarter) {
    const std::uint64_t first = blocks * quarter / FILLING_THREADS;
    const std::uint64_t last = blocks * (quarter + 1) / FILLING_THREADS;
    Sorted& mine = sorted[quarter];
    mine.starts.assign(buckets + 1, 0);
    for (std::uint64_t block = first; block < last; ++block) ++mine.starts[(mix(hashes[block]) >> (64 - bucket_bits)) + 1];
    for (std::size_t b = 0; b < buckets; ++b) mine.starts[b + 1] += mine.starts[b];
    mine.entries = room.data() + first;
    std::vector<std::size_t> next(mine.starts.begin(), mine.starts.end() - 1);
    for (std::uint64_t block = first; block < last; ++block) {
      const std::uint64_t mixed = mix(hashes[block]);
      const auto at = static_cast<std::uint32_t>((static_cast<Wide>(mixed) * size) >> 64);
      mine.entries[next[mixed >> (64 - bucket_bits)]++] = Homed{at, static_cast<std::uint32_t>(block)};
    }
  };
  // Then each thread fills its part, a bucket at a time, and lists the blocks whose search would
  // leave the part.
  std::array<std::vector<std::uint32_t>, FILLING_THREADS> others;
  const auto fill_part = [&](std::size_t part) {
    const std::size_t end = part_start(part + 1);
    const auto insert_homed = [&](const Homed& entry) noexcept {
      if (insert_before(hashes[entry.block], entry.block, entry.home, end)) return;
      // A list of a few blocks at most; without the memory for it, the rest waits in vain.
      try {
        others[part].push_back(entry.block);
      } catch (...) {
      }
    };
    for (std::size_t b = buckets * part / FILLING_THREADS; b < buckets * (part + 1) / FILLING_THREADS; ++b) {
      for (const Sorted& quarter : sorted) {
        const Homed* entries = quarter.entries;
        const std::size_t from = quarter.starts[b];
        const std::size_t to = quarter.starts[b + 1];
        for (std::size_t i = from; i < to; ++i) {
          if (i + FILL_AHEAD < to) {
            fetch(entries[i + FILL_AHEAD].home);
            __builtin_prefetch(&hashes[entries[i + FILL_AHEAD].block]);
          }
          insert_homed(entries[i]);
        }
      }
    }
  };
  // Runs the step on four threads, or here for a part whose thread could not start; with
  // `again`, also for one whose thread failed.
  const auto on_four = [](const auto& step, bool again) {
    std::array<threads::ScopedThread, FILLING_THREADS - 1> helpers;
    std::array<bool, FILLING_THREADS> started{};
    for (std::size_t part = 1; part < FILLING_THREADS; ++part) {
      auto thread = threads::ScopedThread::start({"index-fill"}, [&step, part] { step(part); });
      if (thread) helpers[part - 1] = std::move(*thread);
      started[part] = thread.has_value();
    }
    step(0);
    for (std::size_t part = 1; part < FILLING_THREADS; ++part) {
      const bool done = started[part] && helpers[part - 1].join();
      if (!done && (again || !started[part])) step(part);
    }
  };
  // Sorting may run short of memory, and is then done again here; a part's filling throws
  // nothing, so a thread that started did its part whole.
  on_four(sort_quarter, true);
  on_four(fill_part, false);
  for (const auto& part : others) {
    for (const std::uint32_t block : part) insert(hashes[block], block);
  }
}

std::optional<std::uint32_t> AnchorIndex::find(std::uint64_t hash) const noexcept {
  const auto low = static_cast<std::uint32_t>(hash);
  const auto high = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t at = home(hash);; at = at + 1 == slots_.size() ? 0 : at + 1) {
    const Slot& slot = slots_[at];
    if (slot.block == 0) return std::nullopt;
    if (slot.low == low && slot.high == high) {
      if (slot.block == AMBIGUOUS) return std::nullopt;
      return slot.block - 1;
    }
  }
}

}  // namespace quorvel::comparison::bytes
