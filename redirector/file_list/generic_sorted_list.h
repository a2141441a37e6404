#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "redirector/log/log_format.h"

namespace varnlode {

// Misuse of a sorted list: an index, count or capacity out of range, a missing comparison, an
// order violation, or a duplicate where duplicates are errors.
class EGenericSortedListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What adding a record whose key is already present does.
enum TSortedListDuplicates { dupIgnore = 0, dupReplace = 1, dupError = 2 };

// The set operations of TGenericSortedList::Assign.
enum TSortedListAssignOp {
  laCopy = 0,       // all of the source
  laAnd = 1,        // only records also in the source
  laOr = 2,         // and the source's records that are missing
  laXor = 3,        // what is in exactly one of the two
  laSrcUnique = 4,  // the source's records that are missing here
  laDestUnique = 5  // without the records that are in the source
};

// Records kept sorted by a comparison (negative, zero, positive), found by binary search. The
// comparison defines the key: records comparing equal are the same key. Not thread-safe.
template <class T>
class TGenericSortedList {
 public:
  using TComparer = std::function<int(const T&, const T&)>;

  explicit TGenericSortedList(TComparer comparer = {}, int duplicates = dupError,
                              bool descending = false)
      : Duplicates(duplicates), Comparer(std::move(comparer)), Descending(descending) {}

  int Count() const { return static_cast<int>(Items.size()); }
  int Capacity() const { return Cap; }
  void SetCapacity(int capacity) {
    if (capacity < Count()) Fail("List capacity out of bounds (%d)", capacity);
    Cap = capacity;
    Items.reserve(static_cast<size_t>(capacity));
  }
  // Empties the list and hands over its records, in order.
  std::vector<T> TakeAll() {
    std::vector<T> records = std::move(Items);
    Clear();
    return records;
  }
  void Clear() {
    Items.clear();
    Cap = 0;
    Items.shrink_to_fit();
  }

  // Inserts at the sorted place and returns the index; an existing key is kept, replaced or an
  // error, by the duplicates mode (kept: its index is returned).
  int Add(const T& record) { return Insert(record); }
  int Add(T&& record) { return Insert(std::move(record)); }
  void AddArray(std::span<const T> records) {
    for (const T& record : records) Add(record);
  }
  // Replaces the content with records already in this list's order, each key once: one pass
  // instead of a search per record. Raises "Sorting order violated!" (the list then is empty)
  // when they are not.
  void AssignSorted(std::vector<T> records) {
    if (!Comparer && !records.empty()) Fail("Comparison function is not assigned!");
    for (size_t i = 1; i < records.size(); ++i) {
      if (Compare(records[i - 1], records[i]) >= 0) {
        Clear();
        Fail("Sorting order violated!");
      }
    }
    Items = std::move(records);
    Cap = std::max(Cap, Count());
  }

  // Replaces the content with records that a merge of this list's records in order has put in
  // order, each key once: taken without the check.
  void AdoptSorted(std::vector<T> records) {
    Items = std::move(records);
    Cap = std::max(Cap, Count());
  }

  void Delete(int index) {
    CheckIndex(index);
    Items.erase(Items.begin() + index);
  }
  // The index the record had, or -1.
  int Remove(const T& record) {
    int index = IndexOf(record);
    if (index >= 0) Delete(index);
    return index;
  }
  // Removes the record of this key and copies it out; a zero record (false) when absent.
  bool Extract(const T& record, T& extracted) {
    int index = IndexOf(record);
    extracted = index >= 0 ? Items[static_cast<size_t>(index)] : T{};
    if (index >= 0) Delete(index);
    return index >= 0;
  }
  // Copies the stored record of this key over the argument; zeroes it when absent.
  bool Find(T& record) const {
    int index = IndexOf(record);
    record = index >= 0 ? Items[static_cast<size_t>(index)] : T{};
    return index >= 0;
  }
  int IndexOf(const T& record) const {
    int index;
    return Search(record, index) ? index : -1;
  }
  // True with the record's index, or false with the index where it would be inserted.
  bool Search(const T& record, int& index) const {
    if (!Comparer) Fail("Comparison function is not assigned!");
    int low = 0, high = Count();
    while (low < high) {
      int middle = low + (high - low) / 2;
      if (Compare(Items[static_cast<size_t>(middle)], record) < 0)
        low = middle + 1;
      else
        high = middle;
    }
    index = low;
    return low < Count() && Compare(Items[static_cast<size_t>(low)], record) == 0;
  }

  const T& GetItem(int index) const {
    CheckIndex(index);
    return Items[static_cast<size_t>(index)];
  }
  // Replaces a record; the new one must sort between its neighbours.
  void SetItem(int index, const T& record) {
    CheckIndex(index);
    if (!Comparer) Fail("Comparison function is not assigned!");
    if ((index > 0 && Compare(Items[static_cast<size_t>(index) - 1], record) > 0) ||
        (index + 1 < Count() && Compare(record, Items[static_cast<size_t>(index) + 1]) > 0))
      Fail("Sorting order violated!");
    Items[static_cast<size_t>(index)] = record;
  }

  // Combines this list with another by key (TSortedListAssignOp).
  void Assign(const TGenericSortedList& source, int operation) {
    if (operation < laCopy || operation > laDestUnique) Fail("Argument out of range");
    std::vector<T> kept;
    auto inSource = [&](const T& record) { return source.IndexOf(record) >= 0; };
    auto inThis = [&](const T& record) { return IndexOf(record) >= 0; };
    switch (operation) {
      case laCopy:
        kept = source.Items;
        break;
      case laAnd:
        std::copy_if(Items.begin(), Items.end(), std::back_inserter(kept), inSource);
        break;
      case laOr:
        kept = Items;
        std::copy_if(source.Items.begin(), source.Items.end(), std::back_inserter(kept),
                     [&](const T& r) { return !inThis(r); });
        break;
      case laXor:
        std::copy_if(Items.begin(), Items.end(), std::back_inserter(kept),
                     [&](const T& r) { return !inSource(r); });
        std::copy_if(source.Items.begin(), source.Items.end(), std::back_inserter(kept),
                     [&](const T& r) { return !inThis(r); });
        break;
      case laSrcUnique:
        std::copy_if(source.Items.begin(), source.Items.end(), std::back_inserter(kept),
                     [&](const T& r) { return !inThis(r); });
        break;
      case laDestUnique:
        std::copy_if(Items.begin(), Items.end(), std::back_inserter(kept),
                     [&](const T& r) { return !inSource(r); });
        break;
    }
    Rebuild(std::move(kept));
  }

  // A new comparison: the records are sorted again by it.
  void SetComparer(TComparer comparer) {
    Comparer = std::move(comparer);
    if (!Comparer && !Items.empty()) Fail("Comparison function is not assigned!");
    // Sorted where they stand; of records with one key, the duplicates mode keeps one as adding
    // them in turn would (the first, the last, or an error).
    std::stable_sort(Items.begin(), Items.end(),
                     [&](const T& a, const T& b) { return Compare(a, b) < 0; });
    if (Duplicates != dupIgnore && Duplicates != dupReplace) {
      for (size_t i = 1; i < Items.size(); ++i)
        if (Compare(Items[i - 1], Items[i]) == 0)
          Fail("List does not allow duplicates ($0%x)", static_cast<int>(i - 1));
    }
    size_t kept = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
      if (kept > 0 && Compare(Items[kept - 1], Items[i]) == 0) {
        if (Duplicates == dupReplace) Items[kept - 1] = std::move(Items[i]);
        continue;
      }
      if (kept != i) Items[kept] = std::move(Items[i]);
      ++kept;
    }
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(kept), Items.end());
  }
  void SetDescending(bool descending) {
    Descending = descending;
    std::reverse(Items.begin(), Items.end());
  }

  typename std::vector<T>::const_iterator begin() const { return Items.begin(); }
  typename std::vector<T>::const_iterator end() const { return Items.end(); }

  int Duplicates;

 private:
  template <class R>
  int Insert(R&& record) {
    int index;
    if (Search(record, index)) {
      if (Duplicates == dupReplace)
        Items[static_cast<size_t>(index)] = std::forward<R>(record);
      else if (Duplicates != dupIgnore)
        Fail("List does not allow duplicates ($0%x)", index);
      return index;
    }
    Grow();
    Items.insert(Items.begin() + index, std::forward<R>(record));
    return index;
  }
  int Compare(const T& a, const T& b) const {
    int result = Comparer(a, b);
    return Descending ? -result : result;
  }
  // Capacity grows by a quarter above 64 records, by 16 from 9 to 64, by 4 below.
  void Grow() {
    if (Count() < Cap) return;
    Cap += Cap > 64 ? Cap / 4 : Cap > 8 ? 16 : 4;
    Items.reserve(static_cast<size_t>(Cap));
  }
  void CheckIndex(int index) const {
    if (index < 0 || index >= Count()) Fail("List index out of bounds (%d)", index);
  }
  void Rebuild(std::vector<T> records) {
    Items.clear();
    if (!Comparer && !records.empty()) Fail("Comparison function is not assigned!");
    for (T& record : records) Add(std::move(record));
  }
  template <class... Args>
  [[noreturn]] static void Fail(std::string_view format, const Args&... args) {
    const std::array<TFmtArg, sizeof...(Args)> packed{TFmtArg(args)...};
    throw EGenericSortedListError(FormatLogText(format, packed));
  }

  std::vector<T> Items;
  int Cap = 0;
  TComparer Comparer;
  bool Descending;
};

}  // namespace varnlode
