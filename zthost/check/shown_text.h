// How zthost check shows a text it did not write: a plug-in's display name
// and menu text are whatever bytes it chose, and the plug-in's path is
// whatever the file system holds, yet the table and the JSON file are
// UTF-8 text for people and tools.
//
// A text that is valid UTF-8 is kept as it is (ASCII is, and a native
// plug-in speaks UTF-8). Any other text is taken to be in the Windows ANSI
// code page, as a visual written for a host's A functions is: a host puts
// that very text in its menu and title bar, so decoding it the same way
// shows the user what a host would. zthost.exe decodes it with the
// system's own ANSI code page; natively, where there is none, with
// Windows-1252, the code page of Western Windows and a superset of
// Latin-1. The whole text is decoded, never byte by byte, so that a
// Windows-1252 text whose pairs happen to look like UTF-8 ("Ã©") is not
// split between two readings. A byte the code page leaves undefined
// becomes U+FFFD.
#pragma once

#include <string>

namespace zthost {

bool IsUtf8(const std::string& bytes);
// The text as UTF-8, by the rule above.
std::string ShownText(const std::string& bytes);
// As ShownText, for the table: control characters (an escape sequence
// would act on the terminal) are written out as JSON writes them, \u001b.
std::string TableText(const std::string& bytes);

}  // namespace zthost
