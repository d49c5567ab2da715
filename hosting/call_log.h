// The call log: one line per call a host makes on the plug-in, so that a
// test (or a curious user) can see what the host did and when. zthost opens
// it for --debug FILE and adds its own lines (play's sound, each Draw with
// its frame); while it is closed, as in every player adapter, logging costs
// a test of one pointer.
#pragma once

#include <string>

namespace hosting {

// Opens the log; an empty path leaves it off. Throws a HostError when the
// file cannot be written.
void OpenCallLog(const std::string& path);
void CloseCallLog();
bool CallLogOn();
// Writes the line and flushes it, so that it can be read while zthost runs.
void LogCall(const std::string& line);

}  // namespace hosting
