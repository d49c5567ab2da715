// How a native module carries its string table: an exported, null-terminated
// array that LoadStringA finds through the module's handle. On Windows the
// table is a real string-table resource instead.
#pragma once

#include "platform/win32.h"

#if !defined(_WIN32)

struct PlatformStringEntry {
  UINT id;
  const char* text;  // null ends the table
};

#define ZT_PLATFORM_STRING_TABLE_SYMBOL "ZTPlatformStringTable"

#endif
