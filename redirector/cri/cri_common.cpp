/*
 * Records a CRI error and, unless quiet, throws it tagged with the class name.
 */
#include "redirector/cri/cri_common.h"

namespace varnlode {

void TCriObject::ReportError(const std::string& message) {
  ErrorCode = -1;
  ErrorText = message;
  if (!QuietErrors) throw ECriError(message + ": " + ClassName());
}

}  // namespace varnlode
