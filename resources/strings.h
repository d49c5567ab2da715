/* The module's string table: ids and texts, shared by the Windows resource
   script and the native table. Plain #defines only: the resource compiler
   reads this file too. */
#ifndef ZTGRAPH_RESOURCES_STRINGS_H
#define ZTGRAPH_RESOURCES_STRINGS_H

#define ZT_STRING_MENU_TEXT 1
#define ZT_STRING_DISPLAY_NAME 2

#define ZT_TEXT_MENU_TEXT "&Graph Analyzer"
#define ZT_TEXT_DISPLAY_NAME "Graph Analyzer"

#endif
