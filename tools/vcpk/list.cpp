#include <string>

#include "tools/vcpk/commands.h"
#include "tools/vcpk/opened_archive.h"

namespace varnlode {

int RunList(const TVcpkOptions& options, const TVarnlodeConfig& config, std::ostream& out,
            std::ostream& err) {
  TOpenedArchive archive(config, options.Archive);
  if (const int code = archive.ShowableOr(err)) return code;
  // Written at once: a line at a time is slow on a Windows console or pipe.
  std::string listing = "offset\tsize\tname\tsource\n";
  for (const TFileInfoRec& file : *archive.Record.FileList) {
    listing += std::to_string(file.Offset) + '\t' + std::to_string(file.FileSize) + '\t' +
               file.Name + '\t';
    listing += file.ExtPath.empty() ? "archive@" + std::to_string(file.SourceOffset) : file.ExtPath;
    listing += '\n';
  }
  out << listing;
  return 0;
}

}  // namespace varnlode
