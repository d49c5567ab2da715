// "zthost check PLUGIN": every check of check.h, each in a child process of
// zthost itself with a time limit, a table on standard output and, with
// --json, the same results for tools. Exit status 0 when every check
// passes, 1 on any finding, 2 for a usage error or a file that is no
// plug-in.
#pragma once

#include <cstdint>
#include <string>

namespace zthost {

struct CheckOptions {
  std::string pluginPath;
  std::string jsonPath;  // empty: none
  bool quick = false;
  bool seedGiven = false;
  uint32_t seed = 0;
  double timeLimitSeconds = 0;  // per check; 0: the default for the run
  std::string only;             // one check by name; empty: all
};

int RunCheck(const CheckOptions& options);

// The argument that starts a child: zthost --check-child NAME PLUGIN
// RESULT-FILE SEED QUICK [OPERATION...], the operations that hung before.
constexpr const char* kCheckChildArgument = "--check-child";
int RunCheckChild(int argc, char** argv);

}  // namespace zthost
