#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace varnlode {

// The error of the CRI classes: the error text, ": ", and the reporting class's name.
class ECriError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Base of the CRI classes: keeps the last error. With QuietErrors set an error is only recorded;
// otherwise it is also thrown as ECriError.
class TCriObject {
 public:
  virtual ~TCriObject() = default;

  std::int32_t ErrorCode = 0;
  std::string ErrorText;
  bool QuietErrors = false;

 protected:
  virtual const char* ClassName() const { return "TCriObject"; }
  // Records the message (ErrorCode -1) and, unless QuietErrors is set, throws it.
  void ReportError(const std::string& message);
};

}  // namespace varnlode
