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
  std::stable_sort(records.begin(), records.end(), before);
  auto same = [](const TFileInfoRec& a, const TFileInfoRec& b) {
    return CompareFileInfoNames(a, b) == 0;
  };
  records.erase(std::unique(records.begin(), records.end(), same), records.end());
}

size_t MergeFileInfos(
    TFileInfoList& list, std::vector<TFileInfoRec> records,
    const std::function<bool(const TFileInfoRec& existing, TFileInfoRec& added)>& keepExisting,
    size_t maxCount) {
  std::vector<TFileInfoRec> existing = list.TakeAll();
  std::vector<TFileInfoRec> merged;
  size_t room = maxCount > existing.size() ? maxCount - existing.size() : 0, left = 0;
  merged.reserve(existing.size() + std::min(records.size(), room));
  auto next = existing.begin();
  for (TFileInfoRec& record : records) {
    while (next != existing.end() && CompareFileInfoNames(*next, record) < 0)
      merged.push_back(std::move(*next++));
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
  list.AssignSorted(std::move(merged));
  return left;
}

}  // namespace varnlode
