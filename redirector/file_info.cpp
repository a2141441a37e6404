/*
 * Orders file records by Name with the system's file-name comparison and makes empty lists kept in
 * that order.
 */
#include "redirector/file_info.h"

#include "platform/path.h"

namespace varnlode {

int CompareFileInfoNames(const TFileInfoRec& a, const TFileInfoRec& b) {
  return platform::CompareFileNames(a.Name, b.Name);
}

TFileInfoList NewFileInfoList(int duplicates) {
  return TFileInfoList(CompareFileInfoNames, duplicates);
}

}  // namespace varnlode
