/*
 * Compares two archive records by FileName alone, in the system's file-name order.
 */
#include "redirector/archive/cpk_file_rec.h"

#include "platform/path.h"

namespace varnlode {

int CompareCpkFileNames(const TCpkFileRec& a, const TCpkFileRec& b) {
  return platform::CompareFileNames(a.FileName, b.FileName);
}

}  // namespace varnlode
