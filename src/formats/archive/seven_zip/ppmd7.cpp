/*
 * Decodes PPMd variant H data, one symbol at a time, from a 7z range-coded stream. make_ppmd7
 * checks the properties and builds a stream whose read calls Model::decode for each byte; decode
 * asks the range decoder where the code falls, picks the symbol and then updates the model. The
 * model has to change exactly as the encoder's did, so the order of updates, the rounding and even
 * the allocator's choices affect the output. When its memory runs out the model restarts from
 * scratch, which is part of normal decoding. Input errors are kept in the range decoder and looked
 * at after each symbol.
 */
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/archive/seven_zip/internal/coders.hpp"
#include "formats/archive/seven_zip/internal/input_buffer.hpp"

namespace quorvel::comparison::seven_zip::internal {
namespace {

// PPMd variant H as the 7z format stores it: the model lives in one block of memory and refers to
// its parts by 32-bit offsets into it (0 is none), so the block's layout is the format's.
constexpr unsigned PPMD_MAX_ORDER = 64;
constexpr unsigned PPMD_MIN_ORDER = 2;
constexpr std::uint32_t PPMD_MIN_MEMORY = 1u << 11;
// Staying 36 below the top of 32 bits leaves room for up to 4 bytes of alignment and one extra
// unit, so no offset into the block wraps.
constexpr std::uint32_t PPMD_MAX_MEMORY = 0xFFFFFFFFu - 12 * 3;
// One unit holds either a context (2 + 2 + 4 + 4 bytes) or two six-byte states.
constexpr unsigned PPMD_UNIT = 12;
constexpr unsigned PPMD_INDEXES = 38;
constexpr unsigned PPMD_MAX_FREQ = 124;
constexpr unsigned INT_BITS = 7;
constexpr unsigned PERIOD_BITS = 7;
// Binary probabilities are fractions of 2^14 = 16384.
constexpr unsigned BIN_SCALE = 1u << (INT_BITS + PERIOD_BITS);
constexpr std::uint32_t PPMD_TOP = 1u << 24;
constexpr std::uint32_t PPMD_BOTTOM = 1u << 15;

constexpr std::array<std::uint16_t, 8> INIT_BIN_ESC{0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by a binary probability shifted right by 10, which gives 0 to 15 for values below 2^14.
constexpr std::array<unsigned char, 16> EXP_ESCAPE{25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// An adaptive estimate of the escape frequency: summ >> shift is the current value. count runs
// down to the moment when the scale doubles, so the estimate adapts more slowly as it gathers
// evidence.
struct See {
  std::uint16_t summ = 0;
  unsigned char shift = 0;
  unsigned char count = 0;
};

// A state: symbol, frequency and successor, six bytes.
struct State {
  unsigned char symbol;
  unsigned char freq;
  std::uint32_t successor;
};

// Contexts form a tree linked by suffix, each pointing to the context one symbol shorter. A
// successor is either a context or, until one is built, an offset into the text area; the two are
// told apart by comparing it with the text position.
class Model {
 public:
  Model(std::uint32_t size, unsigned order) : size_(size), max_order_(order) {
    // Gives 1 to 4, never 0, so offset 0 stays free to mean none, and align_ + size_ is a multiple
    // of 4: a size of 4097 gets 3 and ends at 4100.
    align_ = 4 - (size & 3);
    // Zeroed by the system page by page as the model grows, not all at once.
    memory_.reset(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(align_) + size + PPMD_UNIT, 1)));
    base_ = memory_.get();
    // The tables stay unset here, so allocated() must be checked before anything is decoded.
    if (base_ == nullptr) return;
    // Block sizes in units grow by 1 four times, by 2 four times, by 3 four times and then by 4:
    // 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28 and so on up to 128. units_to_index_ rounds up
    // to the class that holds a request.
    for (unsigned i = 0, k = 0; i < PPMD_INDEXES; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do {
        units_to_index_[k++] = static_cast<unsigned char>(i);
      } while (--step);
      index_to_units_[i] = static_cast<unsigned char>(k);
    }
    ns_to_bs_index_[0] = 0 << 1;
    ns_to_bs_index_[1] = 1 << 1;
    std::memset(ns_to_bs_index_.data() + 2, 2 << 1, 9);
    std::memset(ns_to_bs_index_.data() + 11, 3 << 1, 256 - 11);
    unsigned i = 0;
    for (; i < 3; ++i) ns_to_index_[i] = static_cast<unsigned char>(i);
    // Each index covers one entry more than the one before: 3 alone, then 4 and 5, then 6 to 8.
    // The last run ends at entry 255 with index 24, which just fits the 25 rows of see_.
    for (unsigned m = i, k = 1; i < 256; ++i) {
      ns_to_index_[i] = static_cast<unsigned char>(m);
      if (--k == 0) k = (++m) - 2;
    }
    std::memset(hb_to_flag_.data(), 0, 0x40);
    std::memset(hb_to_flag_.data() + 0x40, 8, 0x100 - 0x40);
    // With shift already at PERIOD_BITS the adaptation step in decode skips this entry, so its
    // count never runs down.
    dummy_see_.shift = PERIOD_BITS;
    dummy_see_.summ = 0;
    dummy_see_.count = 64;
    restart();
  }

  bool allocated() const { return base_ != nullptr; }
  // One symbol, -1 at the end marker, -2 on damaged data.
  template <typename Coder>
  int decode(Coder& rc);

 private:
  // Raw fields at offsets.
  std::uint16_t u16(std::uint32_t at) const {
    // memcpy allows any alignment, which matters because states are packed every six bytes.
    std::uint16_t v;
    std::memcpy(&v, base_ + at, 2);
    return v;
  }
  void set_u16(std::uint32_t at, std::uint32_t v) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(base_ + at, &w, 2);
  }
  std::uint32_t u32(std::uint32_t at) const {
    std::uint32_t v;
    std::memcpy(&v, base_ + at, 4);
    return v;
  }
  void set_u32(std::uint32_t at, std::uint32_t v) { std::memcpy(base_ + at, &v, 4); }

  // Context fields: NumStats, SummFreq, Stats, Suffix; its one state overlays SummFreq and Stats.
  std::uint32_t num_stats(std::uint32_t c) const { return u16(c); }
  void set_num_stats(std::uint32_t c, std::uint32_t v) { set_u16(c, v); }
  std::uint32_t summ_freq(std::uint32_t c) const { return u16(c + 2); }
  void set_summ_freq(std::uint32_t c, std::uint32_t v) { set_u16(c + 2, v); }
  std::uint32_t stats(std::uint32_t c) const { return u32(c + 4); }
  void set_stats(std::uint32_t c, std::uint32_t v) { set_u32(c + 4, v); }
  std::uint32_t suffix(std::uint32_t c) const { return u32(c + 8); }
  void set_suffix(std::uint32_t c, std::uint32_t v) { set_u32(c + 8, v); }
  // The single state fills bytes 2 to 7, so summ_freq and stats mean nothing while num_stats is 1;
  // the suffix at byte 8 is untouched.
  static std::uint32_t one_state(std::uint32_t c) { return c + 2; }

  // State fields.
  unsigned char& symbol(std::uint32_t s) { return base_[s]; }
  unsigned char& freq(std::uint32_t s) { return base_[s + 1]; }
  std::uint32_t successor(std::uint32_t s) const { return u16(s + 2) | (std::uint32_t{u16(s + 4)} << 16); }
  void set_successor(std::uint32_t s, std::uint32_t v) {
    set_u16(s + 2, v & 0xFFFF);
    set_u16(s + 4, v >> 16);
  }
  State load(std::uint32_t s) { return State{symbol(s), freq(s), successor(s)}; }
  void store(std::uint32_t s, const State& v) {
    symbol(s) = v.symbol;
    freq(s) = v.freq;
    set_successor(s, v.successor);
  }
  void swap_states(std::uint32_t a, std::uint32_t b) {
    std::array<unsigned char, 6> t{};
    std::memcpy(t.data(), base_ + a, 6);
    std::memcpy(base_ + a, base_ + b, 6);
    std::memcpy(base_ + b, t.data(), 6);
  }

  // Node fields of the allocator: Stamp, NU, Next, Prev.
  unsigned i2u(unsigned index) const { return index_to_units_[index]; }
  // Takes 1 to 128 units and rounds up: 5 units give the class of 6.
  unsigned u2i(unsigned units) const { return units_to_index_[units - 1]; }
  static std::uint32_t u2b(std::uint32_t units) { return units * PPMD_UNIT; }

  // The link to the next free block overwrites the block's first four bytes, so anything still
  // needed from it must be copied out before.
  void insert_node(std::uint32_t node, unsigned index) {
    set_u32(node, free_list_[index]);
    free_list_[index] = node;
  }
  std::uint32_t remove_node(unsigned index) {
    const std::uint32_t node = free_list_[index];
    free_list_[index] = u32(node);
    return node;
  }
  // Frees the tail of a larger block. If the tail fits no class it becomes two blocks: cutting 12
  // units to 1 leaves 11, stored as 10 and 1. The second piece has at most 3 units, where a class
  // index is simply the units minus one.
  void split_block(std::uint32_t ptr, unsigned old_index, unsigned new_index) {
    const unsigned nu = i2u(old_index) - i2u(new_index);
    ptr += u2b(i2u(new_index));
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
      const unsigned k = i2u(--i);
      insert_node(ptr + u2b(k), nu - k - 1);
    }
    insert_node(ptr, i);
  }

  // Strings all the free blocks into one doubly linked list, joins neighbours in memory and sorts
  // the results back into the size classes. The list's head is the spare unit allocated past the
  // end of the model.
  void glue_free_blocks() {
    const std::uint32_t head = align_ + size_;
    std::uint32_t n = head;
    // Joining is costly, so it is not tried again until 255 allocations have found no larger free
    // block.
    glue_count_ = 255;
    for (unsigned i = 0; i < PPMD_INDEXES; ++i) {
      const auto nu = static_cast<std::uint16_t>(i2u(i));
      std::uint32_t next = free_list_[i];
      free_list_[i] = 0;
      while (next != 0) {
        const std::uint32_t node = next;
        set_u32(node + 4, n);  // Next
        set_u32(n + 8, next);  // Prev
        n = next;
        next = u32(node);
        set_u16(node, 0);
        set_u16(node + 2, nu);
      }
    }
    // A nonzero stamp stops joining at the end of the memory, and the same is done below for the
    // unused gap between lo_unit_ and hi_unit_.
    set_u16(head, 1);
    set_u32(head + 4, n);
    set_u32(n + 8, head);
    if (lo_unit_ != hi_unit_) set_u16(lo_unit_, 1);
    while (n != head) {
      const std::uint32_t node = n;
      std::uint32_t nu = u16(node + 2);
      for (;;) {
        const std::uint32_t node2 = node + nu * PPMD_UNIT;
        nu += u16(node2 + 2);
        // A zero stamp marks a free block; blocks in use start with a context's count or a state's
        // symbol and frequency, which are not both zero. The joined size must also fit its 16-bit
        // field.
        if (u16(node2) != 0 || nu >= 0x10000) break;
        // The absorbed neighbour is unlinked, otherwise it would be handed out a second time.
        set_u32(u32(node2 + 8) + 4, u32(node2 + 4));
        set_u32(u32(node2 + 4) + 8, u32(node2 + 8));
        set_u16(node + 2, nu);
      }
      n = u32(node + 4);
    }
    for (n = u32(head + 4); n != head;) {
      std::uint32_t node = n;
      const std::uint32_t next = u32(node + 4);
      unsigned nu = u16(node + 2);
      // The largest class is 128 units, so a run of 302 becomes 128, 128 and 46, and the 46 is
      // then split into 44 and 2.
      for (; nu > 128; nu -= 128, node += 128 * PPMD_UNIT) insert_node(node, PPMD_INDEXES - 1);
      unsigned i = u2i(nu);
      if (i2u(i) != nu) {
        const unsigned k = i2u(--i);
        insert_node(node + k * PPMD_UNIT, nu - k - 1);
      }
      insert_node(node, i);
      n = next;
    }
  }

  // The slow path: join free blocks if it is due, then split a block of a larger class, and at
  // last take room from the gap above the text. The result 0 means the memory is used up, and the
  // callers pass that on until the model restarts.
  std::uint32_t alloc_units_rare(unsigned index) {
    if (glue_count_ == 0) {
      glue_free_blocks();
      if (free_list_[index] != 0) return remove_node(index);
    }
    unsigned i = index;
    do {
      if (++i == PPMD_INDEXES) {
        const std::uint32_t bytes = u2b(i2u(index));
        --glue_count_;
        // The comparison is strict, so the units never come right down to the text position.
        if (units_start_ - text_ > bytes) return units_start_ -= bytes;
        return 0;
      }
    } while (free_list_[i] == 0);
    const std::uint32_t block = remove_node(i);
    split_block(block, i, index);
    return block;
  }

  std::uint32_t alloc_units(unsigned index) {
    if (free_list_[index] != 0) return remove_node(index);
    const std::uint32_t bytes = u2b(i2u(index));
    if (bytes <= hi_unit_ - lo_unit_) {
      const std::uint32_t block = lo_unit_;
      lo_unit_ += bytes;
      return block;
    }
    return alloc_units_rare(index);
  }

  // The block may move, so the caller has to store the returned offset. Within one size class
  // nothing happens: 10 units cut to 9 stay where they are.
  std::uint32_t shrink_units(std::uint32_t old_ptr, unsigned old_nu, unsigned new_nu) {
    const unsigned i0 = u2i(old_nu);
    const unsigned i1 = u2i(new_nu);
    if (i0 == i1) return old_ptr;
    if (free_list_[i1] != 0) {
      const std::uint32_t ptr = remove_node(i1);
      std::memmove(base_ + ptr, base_ + old_ptr, u2b(new_nu));
      insert_node(old_ptr, i0);
      return ptr;
    }
    split_block(old_ptr, i0, i1);
    return old_ptr;
  }

  // Puts the model back to one context holding all 256 symbols. It runs at the start and whenever
  // memory runs out, and since it rebuilds every list and table it may be called in the middle of
  // an update.
  void restart() {
    free_list_.fill(0);
    text_ = align_;
    hi_unit_ = text_ + size_;
    // About seven eighths go to units and the rest to text. The smallest size, 2048, gives 147
    // units and 284 bytes of text, enough for the 129 units the first context and its states take.
    lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / PPMD_UNIT * 7 * PPMD_UNIT;
    glue_count_ = 0;
    order_fall_ = max_order_;
    // Order 6 starts at -7; a negative run length selects a different set of binary probabilities.
    run_length_ = init_rl_ = -static_cast<std::int32_t>(max_order_ < 12 ? max_order_ : 12) - 1;
    prev_success_ = 0;
    hi_unit_ -= PPMD_UNIT;
    min_context_ = max_context_ = hi_unit_;
    // A suffix of 0 marks the shortest context, where both the escape loop and create_successors
    // stop.
    set_suffix(min_context_, 0);
    set_num_stats(min_context_, 256);
    // 256 symbols of frequency 1, plus 1 for the escape.
    set_summ_freq(min_context_, 256 + 1);
    found_state_ = lo_unit_;
    set_stats(min_context_, found_state_);
    lo_unit_ += u2b(256 / 2);
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint32_t s = found_state_ + i * 6;
      symbol(s) = static_cast<unsigned char>(i);
      freq(s) = 1;
      set_successor(s, 0);
    }
    for (unsigned i = 0; i < 128; ++i)
      for (unsigned k = 0; k < 8; ++k) {
        const auto value = static_cast<std::uint16_t>(BIN_SCALE - INIT_BIN_ESC[k] / (i + 2));
        // The eight starting values repeat across the row, so the other parts of the index begin
        // equal and drift apart as data arrives.
        for (unsigned m = 0; m < 64; m += 8) bin_summ_[i][k + m] = value;
      }
    for (unsigned i = 0; i < 25; ++i)
      for (unsigned k = 0; k < 16; ++k) {
        See& s = see_[i][k];
        s.shift = PERIOD_BITS - 4;
        // Row 0 stores 10 << 3 = 80, which reads back as an escape frequency of 10.
        s.summ = static_cast<std::uint16_t>((5 * i + 10) << s.shift);
        s.count = 4;
      }
  }

  // Turns a text offset into real contexts. It walks the suffixes from min_context_, collecting
  // the states that still point to the same text, then builds a context for each from the shortest
  // up. With skip the found state is left out and the caller sets its successor itself. Returns 0
  // when memory runs out.
  std::uint32_t create_successors(bool skip) {
    std::uint32_t c = min_context_;
    const std::uint32_t up_branch = successor(found_state_);
    std::array<std::uint32_t, PPMD_MAX_ORDER> ps{};
    unsigned count = 0;
    if (!skip) ps[count++] = found_state_;
    while (suffix(c) != 0) {
      c = suffix(c);
      std::uint32_t s = 0;
      if (num_stats(c) != 1) {
        // The search needs no bound: a symbol known to a context is also in its suffix.
        for (s = stats(c); symbol(s) != symbol(found_state_); s += 6) {}
      } else {
        s = one_state(c);
      }
      const std::uint32_t next = successor(s);
      // This state already leads to a context, so the new ones hang from it.
      if (next != up_branch) {
        c = next;
        if (count == 0) return c;
        break;
      }
      if (count >= PPMD_MAX_ORDER) return 0;
      ps[count++] = s;
    }
    // Each new context starts with a single state: the byte that followed in the text, pointing to
    // the text just after it.
    State up{base_[up_branch], 0, up_branch + 1};
    if (num_stats(c) == 1) {
      up.freq = freq(one_state(c));
    } else {
      std::uint32_t s = stats(c);
      for (; symbol(s) != up.symbol; s += 6) {}
      // The starting frequency follows the symbol's share in the parent context. With a sum of 12,
      // 5 symbols and a frequency of 4, cf is 3 and s0 is 4, giving 1 + (6 + 12 - 1) / 8 = 3.
      const std::uint32_t cf = freq(s) - 1u;
      const std::uint32_t s0 = summ_freq(c) - num_stats(c) - cf;
      up.freq = static_cast<unsigned char>(1 + ((2 * cf <= s0) ? (5 * cf > s0 ? 1 : 0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }
    do {
      std::uint32_t c1 = 0;
      if (hi_unit_ != lo_unit_) {
        c1 = hi_unit_ -= PPMD_UNIT;
      } else if (free_list_[0] != 0) {
        c1 = remove_node(0);
      } else {
        c1 = alloc_units_rare(0);
        if (c1 == 0) return 0;
      }
      set_num_stats(c1, 1);
      store(one_state(c1), up);
      set_suffix(c1, c);
      // ps is emptied from its end, the shortest context, so each new context can be the suffix of
      // the next.
      set_successor(ps[--count], c1);
      c = c1;
    } while (count != 0);
    return c;
  }

  // Learns the symbol just found: strengthens it in the next shorter context, adds it to the
  // longer contexts that lacked it and moves on to the context for the next symbol. When an
  // allocation fails the model restarts, which also clears away the half-done changes.
  void update_model() {
    std::uint32_t f_successor = successor(found_state_);
    const unsigned char found_symbol = symbol(found_state_);
    if (freq(found_state_) < PPMD_MAX_FREQ / 4 && suffix(min_context_) != 0) {
      const std::uint32_t c = suffix(min_context_);
      if (num_stats(c) == 1) {
        const std::uint32_t s = one_state(c);
        if (freq(s) < 32) ++freq(s);
      } else {
        std::uint32_t s = stats(c);
        if (symbol(s) != found_symbol) {
          do {
            s += 6;
          } while (symbol(s) != found_symbol);
          // Moving up one place keeps frequent symbols near the front, where decode looks first.
          if (freq(s) >= freq(s - 6)) {
            swap_states(s, s - 6);
            s -= 6;
          }
        }
        if (freq(s) < PPMD_MAX_FREQ - 9) {
          freq(s) = static_cast<unsigned char>(freq(s) + 2);
          set_summ_freq(c, summ_freq(c) + 2);
        }
      }
    }
    // At full order nothing is added to the text; the found state gets its context at once.
    if (order_fall_ == 0) {
      min_context_ = max_context_ = create_successors(true);
      if (min_context_ == 0) {
        restart();
        return;
      }
      set_successor(found_state_, min_context_);
      return;
    }
    // The symbol joins the text, and next, the offset after it, is what new states point to until
    // a context is built there.
    base_[text_++] = found_symbol;
    std::uint32_t next = text_;
    if (text_ >= units_start_) {
      restart();
      return;
    }
    if (f_successor != 0) {
      // An offset no higher than the text position is still raw text and has to be turned into
      // contexts first.
      if (f_successor <= next) {
        const std::uint32_t cs = create_successors(false);
        if (cs == 0) {
          restart();
          return;
        }
        f_successor = cs;
      }
      // Full order is reached, so new states can point straight to the context; the text byte just
      // written is then given back if longer contexts had to be passed.
      if (--order_fall_ == 0) {
        next = f_successor;
        text_ -= (max_context_ != min_context_) ? 1 : 0;
      }
    } else {
      set_successor(found_state_, next);
      f_successor = min_context_;
    }
    const std::uint32_t ns = num_stats(min_context_);
    const std::uint32_t s0 = summ_freq(min_context_) - ns - (freq(found_state_) - 1u);
    // Visits the contexts the decoder escaped from, longest first, and appends the symbol to each.
    for (std::uint32_t c = max_context_; c != min_context_; c = suffix(c)) {
      const std::uint32_t ns1 = num_stats(c);
      if (ns1 != 1) {
        // Two states share a unit, so only an even count can need more room. Going from 8 symbols
        // to 9 moves from the 4-unit class to the 6-unit one, while 10 to 11 still fits in 6.
        if ((ns1 & 1) == 0) {
          const unsigned old_nu = ns1 >> 1;
          const unsigned i = u2i(old_nu);
          if (i != u2i(old_nu + 1)) {
            const std::uint32_t ptr = alloc_units(i + 1);
            if (ptr == 0) {
              restart();
              return;
            }
            const std::uint32_t old_ptr = stats(c);
            std::memmove(base_ + ptr, base_ + old_ptr, u2b(old_nu));
            insert_node(old_ptr, i);
            set_stats(c, ptr);
          }
        }
        const std::uint32_t sf = summ_freq(c);
        set_summ_freq(c, sf + (2 * ns1 < ns ? 1 : 0) + 2 * ((4 * ns1 <= ns ? 1 : 0) & (sf <= 8 * ns1 ? 1 : 0)));
      } else {
        const std::uint32_t s = alloc_units(0);
        if (s == 0) {
          restart();
          return;
        }
        // The state must be copied out before set_stats, which overwrites part of its successor.
        store(s, load(one_state(c)));
        set_stats(c, s);
        if (freq(s) < PPMD_MAX_FREQ / 4 - 1)
          freq(s) = static_cast<unsigned char>(freq(s) << 1);
        else
          freq(s) = PPMD_MAX_FREQ - 4;
        set_summ_freq(c, freq(s) + init_esc_ + (ns > 3 ? 1 : 0));
      }
      // The new symbol gets a frequency from 1 to 7 according to its weight where it was found. A
      // found frequency of 2, a sum of 10 and s0 of 4 give cf = 64 and sf = 14; 64 is below 84,
      // above 14 and at least 56, so the result is 3.
      std::uint32_t cf = 2 * static_cast<std::uint32_t>(freq(found_state_)) * (summ_freq(c) + 6);
      const std::uint32_t sf = s0 + summ_freq(c);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        set_summ_freq(c, summ_freq(c) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        set_summ_freq(c, summ_freq(c) + cf);
      }
      const std::uint32_t s = stats(c) + ns1 * 6;
      set_successor(s, next);
      symbol(s) = found_symbol;
      freq(s) = static_cast<unsigned char>(cf);
      set_num_stats(c, ns1 + 1);
    }
    max_context_ = min_context_ = f_successor;
  }

  // Halves the frequencies of the current context before they outgrow a byte. The found state goes
  // to the front, the rest are kept in falling order, and symbols that drop to zero are removed.
  // found_state_ may move, so callers must read it again.
  void rescale() {
    const std::uint32_t first = stats(min_context_);
    std::uint32_t s = found_state_;
    if (s != first) {
      const State t = load(s);
      do {
        std::memmove(base_ + s, base_ + s - 6, 6);
        s -= 6;
      } while (s != first);
      store(s, t);
    }
    std::uint32_t esc_freq = summ_freq(min_context_) - freq(s);
    freq(s) = static_cast<unsigned char>(freq(s) + 4);
    // Below full order the halving rounds up and no symbol is lost; at full order a frequency of 1
    // becomes 0 and the symbol is dropped.
    const unsigned adder = order_fall_ != 0 ? 1 : 0;
    freq(s) = static_cast<unsigned char>((freq(s) + adder) >> 1);
    std::uint32_t sum_freq = freq(s);
    unsigned i = num_stats(min_context_) - 1;
    do {
      s += 6;
      esc_freq -= freq(s);
      freq(s) = static_cast<unsigned char>((freq(s) + adder) >> 1);
      sum_freq += freq(s);
      if (freq(s) > freq(s - 6)) {
        std::uint32_t s1 = s;
        const State t = load(s1);
        do {
          std::memmove(base_ + s1, base_ + s1 - 6, 6);
          s1 -= 6;
        } while (s1 != first && t.freq > freq(s1 - 6));
        store(s1, t);
      }
    } while (--i);
    // The states are sorted, so any zeros are at the end. i is 0 after the loop above and now
    // counts the removed symbols, each of which adds one to the escape.
    if (freq(s) == 0) {
      const unsigned count = num_stats(min_context_);
      do {
        ++i;
        s -= 6;
      } while (freq(s) == 0);
      esc_freq += i;
      set_num_stats(min_context_, num_stats(min_context_) - i);
      if (num_stats(min_context_) == 1) {
        // The survivor is copied out first, because insert_node writes its link over the old block
        // before the state returns to the context itself.
        State t = load(first);
        do {
          t.freq = static_cast<unsigned char>(t.freq - (t.freq >> 1));
          esc_freq >>= 1;
        } while (esc_freq > 1);
        insert_node(first, u2i((count + 1) >> 1));
        found_state_ = one_state(min_context_);
        store(found_state_, t);
        return;
      }
      const unsigned n0 = (count + 1) >> 1;
      const unsigned n1 = (num_stats(min_context_) + 1) >> 1;
      if (n0 != n1) set_stats(min_context_, shrink_units(first, n0, n1));
    }
    // Half of the escape share is kept, rounded up: 5 becomes 5 - 2 = 3.
    set_summ_freq(min_context_, sum_freq + esc_freq - (esc_freq >> 1));
    found_state_ = stats(min_context_);
  }

  // Picks the escape estimate for a context in which masked symbols are already excluded. The
  // amount read is taken out of summ, and decode adds the new total back only if another escape
  // follows. An estimate of 0 is raised to 1 so that an escape stays possible.
  See* make_esc_freq(unsigned masked, std::uint32_t& esc_freq) {
    const unsigned ns = num_stats(min_context_);
    const unsigned non_masked = ns - masked;
    if (ns == 256) {
      esc_freq = 1;
      return &dummy_see_;
    }
    See* see = &see_[ns_to_index_[non_masked - 1]][(non_masked < num_stats(suffix(min_context_)) - ns ? 1 : 0) +
                                                      2 * (summ_freq(min_context_) < 11 * ns ? 1 : 0) +
                                                      4 * (masked > non_masked ? 1 : 0) + hi_bits_flag_];
    const unsigned r = see->summ >> see->shift;
    see->summ = static_cast<std::uint16_t>(see->summ - r);
    esc_freq = r + (r == 0 ? 1 : 0);
    return see;
  }

  // At full order a successor above the text position is a finished context, so the model can move
  // there without an update.
  void next_context() {
    const std::uint32_t c = successor(found_state_);
    if (order_fall_ == 0 && c > text_)
      min_context_ = max_context_ = c;
    else
      update_model();
  }

  // Used for symbols after the first, so a state before s exists.
  void update1() {
    std::uint32_t s = found_state_;
    freq(s) = static_cast<unsigned char>(freq(s) + 4);
    set_summ_freq(min_context_, summ_freq(min_context_) + 4);
    if (freq(s) > freq(s - 6)) {
      swap_states(s, s - 6);
      found_state_ = s -= 6;
      if (freq(s) > PPMD_MAX_FREQ) rescale();
    }
    next_context();
  }

  void update1_0() {
    // Compared before the increments below: the flag is set when the first symbol has more than
    // half of the sum.
    prev_success_ = 2u * freq(found_state_) > summ_freq(min_context_) ? 1 : 0;
    run_length_ += static_cast<std::int32_t>(prev_success_);
    set_summ_freq(min_context_, summ_freq(min_context_) + 4);
    freq(found_state_) = static_cast<unsigned char>(freq(found_state_) + 4);
    if (freq(found_state_) > PPMD_MAX_FREQ) rescale();
    next_context();
  }

  void update_bin() {
    // Stopping at 128 keeps freq - 1 inside the 128 rows of bin_summ_.
    freq(found_state_) = static_cast<unsigned char>(freq(found_state_) + (freq(found_state_) < 128 ? 1 : 0));
    prev_success_ = 1;
    ++run_length_;
    next_context();
  }

  // Used after an escape. The symbol came from a shorter context, so the longer ones always need
  // an update and the run starts over.
  void update2() {
    freq(found_state_) = static_cast<unsigned char>(freq(found_state_) + 4);
    set_summ_freq(min_context_, summ_freq(min_context_) + 4);
    if (freq(found_state_) > PPMD_MAX_FREQ) rescale();
    run_length_ = init_rl_;
    update_model();
  }

  std::uint32_t size_;
  unsigned max_order_;
  std::uint32_t align_ = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> memory_{nullptr, &std::free};
  unsigned char* base_ = nullptr;
  std::uint32_t min_context_ = 0, max_context_ = 0, found_state_ = 0;
  // order_fall_ is how far the current context is below full order; 0 means full.
  unsigned order_fall_ = 0, init_esc_ = 0, prev_success_ = 0, hi_bits_flag_ = 0;
  std::int32_t run_length_ = 0, init_rl_ = 0;
  std::uint32_t glue_count_ = 0;
  // Offsets that divide the block: text grows up from the start to text_, units begin at
  // units_start_, and the unused gap in between them is lo_unit_ to hi_unit_, with contexts taken
  // from its top and other blocks from its bottom.
  std::uint32_t lo_unit_ = 0, hi_unit_ = 0, text_ = 0, units_start_ = 0;
  std::array<unsigned char, PPMD_INDEXES> index_to_units_{};
  std::array<unsigned char, 128> units_to_index_{};
  std::array<std::uint32_t, PPMD_INDEXES> free_list_{};
  std::array<unsigned char, 256> ns_to_index_{}, ns_to_bs_index_{}, hb_to_flag_{};
  See dummy_see_;
  std::array<std::array<See, 16>, 25> see_{};
  std::array<std::array<std::uint16_t, 64>, 128> bin_summ_{};
};

// Looks for the symbol in the current context and, on an escape, in ever shorter ones, leaving out
// symbols the longer contexts already ruled out. found_state_ still refers to the previous symbol
// until a new one is found, and the choice of probabilities depends on that.
template <typename Coder>
int Model::decode(Coder& rc) {
  std::array<signed char, 256> mask{};
  if (num_stats(min_context_) != 1) {
    std::uint32_t s = stats(min_context_);
    // threshold also divides the range, so it must be followed by exactly one decode with the same
    // total.
    std::uint32_t count = rc.threshold(summ_freq(min_context_));
    std::uint32_t hi = freq(s);
    if (count < hi) {
      rc.decode(0, freq(s));
      found_state_ = s;
      const int sym = symbol(s);
      update1_0();
      return sym;
    }
    prev_success_ = 0;
    unsigned i = num_stats(min_context_) - 1;
    do {
      s += 6;
      if ((hi += freq(s)) > count) {
        rc.decode(hi - freq(s), freq(s));
        found_state_ = s;
        const int sym = symbol(s);
        update1();
        return sym;
      }
    } while (--i);
    // The division leaves a remainder at the top of the range that belongs to no symbol, and only
    // damaged data lands there.
    if (count >= summ_freq(min_context_)) return -2;
    hi_bits_flag_ = hb_to_flag_[symbol(found_state_)];
    rc.decode(hi, summ_freq(min_context_) - hi);
    // -1 marks a symbol still possible and 0 one that is excluded.
    mask.fill(-1);
    mask[symbol(s)] = 0;
    i = num_stats(min_context_) - 1;
    do {
      s -= 6;
      mask[symbol(s)] = 0;
    } while (--i);
  } else {
    const std::uint32_t one = one_state(min_context_);
    hi_bits_flag_ = hb_to_flag_[symbol(found_state_)];
    // The parts add up to at most 1 + 6 + 8 + 16 + 32 = 63, within the row's 64 entries; the last
    // one is 32 while the run length is negative.
    std::uint16_t& prob = bin_summ_[freq(one) - 1u][prev_success_ + ns_to_bs_index_[num_stats(suffix(min_context_)) - 1] + hi_bits_flag_ +
                                                    2 * hb_to_flag_[symbol(one)] + ((run_length_ >> 26) & 0x20)];
    if (rc.decode_bit(prob, BIN_SCALE) == 0) {
      // The probability moves by about 1/128 of the distance: 8192 becomes 8192 + 128 - 64 = 8256
      // here, or 8128 after an escape, whose index 7 then gives init_esc_ 4.
      prob = static_cast<std::uint16_t>(prob + (1u << INT_BITS) - ((prob + (1u << (PERIOD_BITS - 2))) >> PERIOD_BITS));
      found_state_ = one;
      const int sym = symbol(one);
      update_bin();
      return sym;
    }
    prob = static_cast<std::uint16_t>(prob - ((prob + (1u << (PERIOD_BITS - 2))) >> PERIOD_BITS));
    init_esc_ = EXP_ESCAPE[prob >> 10];
    mask.fill(-1);
    mask[symbol(one)] = 0;
    prev_success_ = 0;
  }
  for (;;) {
    std::array<std::uint32_t, 256> ps{};
    // A shorter context with the same number of symbols holds just the excluded ones, so it is
    // skipped.
    const unsigned masked = num_stats(min_context_);
    do {
      ++order_fall_;
      if (suffix(min_context_) == 0) return -1;
      min_context_ = suffix(min_context_);
    } while (num_stats(min_context_) == masked);
    std::uint32_t hi = 0;
    std::uint32_t s = stats(min_context_);
    unsigned i = 0;
    const unsigned num = num_stats(min_context_) - masked;
    do {
      const int k = mask[symbol(s)];
      // The mask works without branches: -1 keeps the frequency and moves i on, while 0 adds
      // nothing and lets the next state overwrite the slot.
      hi += freq(s) & static_cast<unsigned>(k);
      ps[i] = s;
      s += 6;
      i -= static_cast<unsigned>(k);
    } while (i != num);
    std::uint32_t freq_sum = 0;
    See* see = make_esc_freq(masked, freq_sum);
    freq_sum += hi;
    const std::uint32_t count = rc.threshold(freq_sum);
    if (count < hi) {
      std::size_t k = 0;
      for (hi = 0; (hi += freq(ps[k])) <= count; ++k) {}
      s = ps[k];
      rc.decode(hi - freq(s), freq(s));
      if (see->shift < PERIOD_BITS && --see->count == 0) {
        see->summ = static_cast<std::uint16_t>(see->summ << 1);
        // From a shift of 3 the first change comes after 4 symbols, then after 24, 48 and 96,
        // until the shift reaches 7.
        see->count = static_cast<unsigned char>(3 << see->shift++);
      }
      found_state_ = s;
      const int sym = symbol(s);
      update2();
      return sym;
    }
    if (count >= freq_sum) return -2;
    rc.decode(hi, freq_sum - hi);
    see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
    do {
      mask[symbol(ps[--i])] = 0;
    } while (i != 0);
  }
}

// The 7z flavour of the range coder.
class RangeDecoder {
 public:
  explicit RangeDecoder(InputBuffer& in) : in_(in) {}
  // The stream opens with a zero byte and then the four bytes of the code, high byte first. A code
  // of all ones would not lie below the initial range, so it is refused.
  std::expected<bool, Error> start() {
    auto first = next();
    if (!first) return std::unexpected(first.error());
    if (*first != 0) return false;
    for (int i = 0; i < 4; ++i) {
      auto b = next();
      if (!b) return std::unexpected(b.error());
      code_ = (code_ << 8) | *b;
    }
    return code_ < 0xFFFFFFFFu;
  }
  // Narrows range_ as a side effect; decode then relies on the divided value.
  std::uint32_t threshold(std::uint32_t total) { return code_ / (range_ /= total); }
  void decode(std::uint32_t start, std::uint32_t size) {
    code_ -= start * range_;
    range_ *= size;
    normalize();
  }
  std::uint32_t decode_bit(std::uint32_t size0, std::uint32_t total) {
    const std::uint32_t bound = (range_ / total) * size0;
    std::uint32_t bit = 0;
    if (code_ < bound) {
      range_ = bound;
    } else {
      bit = 1;
      code_ -= bound;
      range_ -= bound;
    }
    normalize();
    return bit;
  }
  const std::optional<Error>& failure() const { return failure_; }

 private:
  // A whole stream never needs a byte past its end; one that does is damaged, and stops rather than
  // decoding zeros up to its declared size.
  std::expected<std::uint32_t, Error> next() {
    auto b = in_.byte();
    if (!b) return std::unexpected(b.error());
    if (!*b) return std::unexpected(damaged_data());
    return **b;
  }
  // Returns 0 on failure so the model can finish its symbol; the first error is kept, and the
  // caller must check failure() before using that symbol.
  std::uint32_t next_or_zero() {
    auto b = next();
    if (!b) {
      if (!failure_) failure_ = b.error();
      return 0;
    }
    return *b;
  }
  // Two steps are enough: a range of at least 2^24 divided by a total below 2^16 is still at least
  // 2^8.
  void normalize() {
    if (range_ < PPMD_TOP) {
      code_ = (code_ << 8) | next_or_zero();
      range_ <<= 8;
      if (range_ < PPMD_TOP) {
        code_ = (code_ << 8) | next_or_zero();
        range_ <<= 8;
      }
    }
  }
  InputBuffer& in_;
  std::uint32_t code_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::optional<Error> failure_;
};

class Ppmd7Stream final : public InStream {
 public:
  Ppmd7Stream(StreamPtr input, std::uint32_t memory, unsigned order, std::uint64_t out_size)
      : in_(std::move(input)), coder_(in_), model_(memory, order), left_(out_size) {}

  bool allocated() const { return model_.allocated(); }
  std::expected<std::size_t, Error> read(std::span<char> out) override {
    // The opening bytes are read on the first call, so creating the stream touches no input.
    if (!started_) {
      auto ok = coder_.start();
      if (!ok) return std::unexpected(ok.error());
      if (!*ok) return std::unexpected(damaged_data());
      started_ = true;
    }
    std::size_t n = 0;
    while (n < out.size() && left_ > 0) {
      const int sym = model_.decode(coder_);
      // Checked before the symbol, which may have been decoded from the zeros that stand for
      // missing bytes.
      if (coder_.failure()) return std::unexpected(*coder_.failure());
      // The end marker counts as damage too, because it arrived before the declared size was
      // reached.
      if (sym < 0) return std::unexpected(damaged_data());
      out[n++] = static_cast<char>(sym);
      --left_;
    }
    return n;
  }

 private:
  // Must stay before coder_, which holds a reference to it.
  InputBuffer in_;
  RangeDecoder coder_;
  Model model_;
  std::uint64_t left_;
  bool started_ = false;
};

}  // namespace

std::expected<StreamPtr, Error> make_ppmd7(std::string_view properties, std::uint64_t out_size, StreamPtr input,
                                           std::uint64_t memory_limit) {
  if (properties.size() != 5) return std::unexpected(coder_error(Error::Kind::HeaderDamaged));
  const unsigned order = static_cast<unsigned char>(properties[0]);
  std::uint32_t memory = 0;
  // The order is one byte and the memory size four, low byte first: 06 00 00 00 01 means order 6
  // and 0x01000000 bytes, 16 MiB.
  for (int i = 0; i < 4; ++i) memory |= std::uint32_t{static_cast<unsigned char>(properties[1 + i])} << (8 * i);
  if (order < PPMD_MIN_ORDER || order > PPMD_MAX_ORDER || memory < PPMD_MIN_MEMORY || memory > PPMD_MAX_MEMORY)
    return std::unexpected(coder_error(Error::Kind::Other, "the archive has coder settings that are not supported"));
  // Tested before the model is built, so a header cannot cause an allocation above the limit.
  if (memory > memory_limit) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
  auto stream = std::make_unique<Ppmd7Stream>(std::move(input), memory, order, out_size);
  if (!stream->allocated()) return std::unexpected(coder_error(Error::Kind::MemoryLimit));
  return stream;
}

}  // namespace quorvel::comparison::seven_zip::internal
