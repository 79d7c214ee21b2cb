// respack cat PACKAGE NAME
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "manager/package_manager.h"
#include "platform/platform.h"
#include "report.h"
#include "stream/stream.h"

namespace respack::tool {

int RunCat(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  const std::string& name = operands[1];

  // The manager mounts just this package and looks the name up as it does for every resource.
  respack::Status mounted;
  CPackageManager manager(packagePath.c_str(), mounted);
  if (!mounted) {
    ReportError(packagePath, DescribeFailure(mounted));
    return kExitFailure;
  }
  if (manager.IndexedLocation(name.c_str()) == nullptr) {
    ReportError(packagePath, "no entry named '" + name + "'");
    return kExitFailure;
  }
  CStream* stream = manager.OpenFromPackage(name.c_str(), OPEN_READ);
  if (stream == nullptr) {
    ReportError(packagePath,
                "entry '" + name + "' is damaged: it does not inflate to its recorded size");
    return kExitFailure;
  }

  platform::SetBinaryMode(stdout);
  static char buffer[64 * 1024];
  bool written = true;
  for (;;) {
    const unsigned int count = stream->Read(buffer, sizeof(buffer));
    if (count == 0) break;
    if (std::fwrite(buffer, count, 1, stdout) != 1) {
      written = false;
      break;
    }
  }
  stream->Close();
  if (std::fflush(stdout) != 0 || !written) {
    ReportError("standard output", "cannot write the entry's bytes");
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace respack::tool
