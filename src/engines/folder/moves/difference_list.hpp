#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder_moves {

// The differences a search reads and annotates by index, wherever the caller keeps them: a plain
// list, or one member of each record of a larger list (no copy of the records is made).
class DifferenceList {
 public:
  using Item = domain::FolderEntryDifference;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = Item*;
    using reference = Item&;
    iterator() = default;
    explicit iterator(Item* const* at) : at_(at) {}
    Item& operator*() const { return **at_; }
    Item* operator->() const { return *at_; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    Item* const* at_ = nullptr;
  };

  // A plain list stands for itself.
  DifferenceList(std::vector<Item>& list) {  // NOLINT(google-explicit-constructor)
    items_.reserve(list.size());
    for (Item& item : list) items_.push_back(&item);
  }
  template <typename Records, typename Record>
  DifferenceList(Records& records, Item Record::*member) {
    items_.reserve(records.size());
    for (Record& record : records) items_.push_back(&(record.*member));
  }

  std::size_t size() const noexcept { return items_.size(); }
  Item& operator[](std::size_t index) const noexcept { return *items_[index]; }
  iterator begin() const noexcept { return iterator(items_.data()); }
  iterator end() const noexcept { return iterator(items_.data() + items_.size()); }

 private:
  std::vector<Item*> items_;
};

}  // namespace quorvel::comparison::folder_moves
