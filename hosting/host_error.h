// How the hosting core reports failure: every fault of the plug-in, its
// libraries or the stream becomes one HostError whose text is the whole
// message line, naming what failed and why. Programs print it; a player
// adapter turns it into its framework's error and never lets it out into a
// C callback.
#pragma once

#include <stdexcept>
#include <string>

namespace hosting {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// The plug-in loaded but will not work: it made no analyzer, or answered
// outside the host's bounds. Apart from the other failures (a file that is
// missing or no plug-in) so that a player can report it as its framework's
// library error rather than as a file that cannot be read.
class PluginRefusal : public HostError {
 public:
  explicit PluginRefusal(const std::string& message) : HostError(message) {}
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

}  // namespace hosting
