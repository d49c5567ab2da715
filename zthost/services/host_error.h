// How zthost reports failure: every fault of the input, the plug-in or an
// output becomes one HostError whose text is the whole message line, without
// the program's name; main prints it and exits non-zero.
#pragma once

#include <stdexcept>
#include <string>

namespace zthost {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// The text of a C library error number ("No such file or directory").
std::string ErrnoText(int error);

#if defined(_WIN32)
// The text of a Win32 error code. The usual file errors read as their POSIX
// counterparts do, so that messages are the same in both builds.
std::string Win32ErrorText(unsigned long error);
#endif

// "'name'", the form every message quotes a file or a path in.
inline std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace zthost
