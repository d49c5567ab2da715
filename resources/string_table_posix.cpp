// Natively the module's string table is this exported array, which the
// platform layer's LoadStringA finds through the module's handle.
#include "platform/string_table.h"
#include "resources/strings.h"

#if !defined(_WIN32)

extern "C" ZT_VISIBLE const PlatformStringEntry ZTPlatformStringTable[] = {
    {ZT_STRING_MENU_TEXT, ZT_TEXT_MENU_TEXT},
    {ZT_STRING_DISPLAY_NAME, ZT_TEXT_DISPLAY_NAME},
    {0, nullptr},
};

#endif
