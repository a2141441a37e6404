/*
 * Forwards MakeSureDirectoryPathExists to the system and logs the path, converted from ANSI to
 * UTF-8 (empty for null), with the result it returns.
 */
#include "redirector/game/proxy_export.h"

#include <string>

#include "platform/imagehlp.h"
#include "platform/text.h"
#include "redirector/log/simple_logger.h"

namespace varnlode {

int ProxyMakeSureDirectoryPathExists(const char* ansiPath) {
  int result = platform::SystemMakeSureDirectoryPathExists(ansiPath);
  LogFmt("MakeSureDirectoryPathExists(\"%s\") = %s",
         ansiPath ? platform::AnsiToUtf8(ansiPath) : std::string(), result ? "True" : "False");
  return result;
}

}  // namespace varnlode
