// A library with a string table and nothing else: natively the exported
// table, on Windows testlib_strings.rc.
#include "tests/module/testlib_strings.h"

#include "platform/string_table.h"

#if !defined(_WIN32)
extern "C" ZT_VISIBLE const PlatformStringEntry ZTPlatformStringTable[] = {
    {ZT_TESTLIB_STRING_ONE, ZT_TESTLIB_TEXT_ONE},
    {ZT_TESTLIB_STRING_SEVEN, ZT_TESTLIB_TEXT_SEVEN},
    {ZT_TESTLIB_STRING_FAR, ZT_TESTLIB_TEXT_FAR},
    {0, nullptr},
};
#else
// A DLL needs some code; this keeps the file from being empty.
extern "C" int ZtTestlibStringsPresent() { return 1; }
#endif
