/*
 * Looks up module and executable paths through the dynamic loader and /proc.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

std::string ModuleFileName(void* module) {
  Dl_info info;
  if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  // Resolves symbolic links when realpath succeeds; otherwise the loader's own name is returned as
  // it stands.
  return realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}

std::string HostExecutablePath() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the length it returns bounds the text.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

void* HostModule() { return dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD); }

// Files on POSIX systems carry no version information.
std::string FileVersionText(const std::string&) { return {}; }

}  // namespace platform
