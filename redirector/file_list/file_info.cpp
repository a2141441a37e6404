/*
 * Orders file records by name, sorts and thins out vectors of them, and merges a sorted batch into
 * a sorted list in one pass. The merge empties the list with TakeAll and walks the existing
 * records and the batch together. Before each new record, a doubling search skips the run of
 * existing records that sort before it. The merged vector then goes back to the list: AdoptSorted
 * when the batch was strictly ordered, otherwise AssignSorted, which checks the order and raises.
 */
#include "redirector/file_list/file_info.h"

#include <algorithm>

#include "platform/path.h"

namespace varnlode {

int CompareFileInfoNames(const TFileInfoRec& a, const TFileInfoRec& b) {
  return platform::CompareFileNames(a.Name, b.Name);
}

TFileInfoList NewFileInfoList(int duplicates) {
  return TFileInfoList(CompareFileInfoNames, duplicates);
}

void SortFileInfos(std::vector<TFileInfoRec>& records) {
  auto before = [](const TFileInfoRec& a, const TFileInfoRec& b) {
    return CompareFileInfoNames(a, b) < 0;
  };
  // A stable sort keeps the first of equal names ahead of the rest, so unique, which keeps the
  // first of each run, drops only the later ones.
  std::stable_sort(records.begin(), records.end(), before);
  auto same = [](const TFileInfoRec& a, const TFileInfoRec& b) {
    return CompareFileInfoNames(a, b) == 0;
  };
  records.erase(std::unique(records.begin(), records.end(), same), records.end());
}

namespace {

bool NameBefore(const TFileInfoRec& a, const TFileInfoRec& b) {
  return CompareFileInfoNames(a, b) < 0;
}

// The first of the records from `from` on that does not sort before the record, searched in steps
// that double: a merge of a few records into many compares a few names for each.
std::vector<TFileInfoRec>::iterator Gallop(std::vector<TFileInfoRec>::iterator from,
                                           std::vector<TFileInfoRec>::iterator end,
                                           const TFileInfoRec& record) {
  std::ptrdiff_t step = 1;
  // The answer lies in [from, from + step) once from[step - 1] is not before the record. Example:
  // 10 records all before it move from to 1, 3 and 7; step 8 exceeds the 3 left, so lower_bound
  // searches those 3.
  while (end - from > step && NameBefore(from[step - 1], record)) {
    from += step;
    step *= 2;
  }
  return std::lower_bound(from, end - from > step ? from + step : end, record, NameBefore);
}

}  // namespace

size_t MergeFileInfos(
    TFileInfoList& list, std::vector<TFileInfoRec> records,
    const std::function<bool(const TFileInfoRec& existing, TFileInfoRec& added)>& keepExisting,
    size_t maxCount) {
  // Records out of order would make a list out of order: the list refuses them.
  const bool inOrder =
      std::adjacent_find(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return !NameBefore(a, b);
      }) == records.end();
  std::vector<TFileInfoRec> existing = list.TakeAll();
  std::vector<TFileInfoRec> merged;
  // room is how many new names may still enter before maxCount; left counts those turned away.
  size_t room = maxCount > existing.size() ? maxCount - existing.size() : 0, left = 0;
  merged.reserve(existing.size() + std::min(records.size(), room));
  auto next = existing.begin();
  for (TFileInfoRec& record : records) {
    const auto at = Gallop(next, existing.end(), record);
    std::move(next, at, std::back_inserter(merged));
    next = at;
    if (next != existing.end() && CompareFileInfoNames(*next, record) == 0) {
      merged.push_back(keepExisting(*next, record) ? std::move(*next) : std::move(record));
      ++next;
    } else if (room > 0) {
      merged.push_back(std::move(record));
      --room;
    } else {
      ++left;
    }
  }
  std::move(next, existing.end(), std::back_inserter(merged));
  if (inOrder)
    list.AdoptSorted(std::move(merged));
  else
    list.AssignSorted(std::move(merged));
  return left;
}

}  // namespace varnlode
