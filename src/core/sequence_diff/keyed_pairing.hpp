#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Rows of two tables paired by key: each side's rows filed under numbered key texts, rows of one
// key paired by index, and the keys of both sides put into one order led by one side.
namespace quorvel::comparison::sequence_diff {

enum class KeyedSide : std::uint8_t { Left, Right };

// Writes the key text of a row into `out` (replacing what it held). Equal key texts mean equal
// keys: callers end each key value with 0xFF, a byte no UTF-8 text holds.
using KeyTextOf = std::function<void(std::size_t row, std::string& out)>;

// One side of a keyed pairing: its row count, the key text of each row and the texts' hashes
// (`key_hashes`), which the caller may make on another thread, or give none, and filing hashes
// each text it makes.
struct KeyedRows {
  std::size_t count = 0;
  KeyTextOf key_text;
  std::span<const std::uint64_t> hashes = {};
};

// The hashes of the key texts of rows 0 … count − 1.
std::vector<std::uint64_t> key_hashes(std::size_t count, const KeyTextOf& key_text);

// One pair: a row of each side that has one (row indexes), its place among the pairs of its key
// and how many pairs that key has (the larger of its row counts on the two sides).
struct KeyedPair {
  std::optional<std::uint32_t> left;
  std::optional<std::uint32_t> right;
  std::uint32_t index = 0;
  std::uint32_t count = 0;

  friend bool operator==(const KeyedPair&, const KeyedPair&) = default;
};

// Called for a row that is the second of its key on its side (once per key and side); left rows
// are filed, and so reported, before right rows.
using DuplicateKey = std::function<void(KeyedSide side, std::uint32_t row)>;

// The rows of both sides paired by key. Keys come in the leading side's order of first
// occurrence; a key only the other side has follows the last shared key before it on that side
// (at the start when there is none), in that side's order. The rows of one key pair by index;
// where one side has more, the rest pair with nothing. Row counts fit 32 bits.
std::vector<KeyedPair> keyed_pairs(const KeyedRows& left, const KeyedRows& right, KeyedSide leading,
                                   const DuplicateKey& duplicate);

// The same pairs handed over one at a time, in the same order, so that the caller keeps only
// its own form of them.
using EachKeyedPair = std::function<void(const KeyedPair&)>;
void for_each_keyed_pair(const KeyedRows& left, const KeyedRows& right, KeyedSide leading, const DuplicateKey& duplicate,
                         const EachKeyedPair& each);

}  // namespace quorvel::comparison::sequence_diff
