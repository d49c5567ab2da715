// --debug FILE: one line per call zthost makes on the plug-in, so that a
// test (or a curious user) can see what the host did and when. play adds,
// in parentheses, what its sound did (its output and latency, pauses,
// dropouts when the stream ran dry), and
// to each Draw the update's last frame, the frames heard when it was drawn
// and the steady clock's time in microseconds.
#pragma once

#include <string>

namespace zthost {

// Opens the log; an empty path leaves it off. Throws a HostError when the
// file cannot be written.
void OpenCallLog(const std::string& path);
void CloseCallLog();
bool CallLogOn();
// Writes the line and flushes it, so that it can be read while zthost runs.
void LogCall(const std::string& line);

}  // namespace zthost
