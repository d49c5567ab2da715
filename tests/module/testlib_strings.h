// The string table of zt_testlib_strings, a library that the resource
// manager's tests register as a module of their own.
#ifndef ZT_TESTS_MODULE_TESTLIB_STRINGS_H
#define ZT_TESTS_MODULE_TESTLIB_STRINGS_H

#define ZT_TESTLIB_STRING_ONE 1
#define ZT_TESTLIB_STRING_SEVEN 7
#define ZT_TESTLIB_STRING_FAR 300 /* another block of the Windows table */

#define ZT_TESTLIB_TEXT_ONE "one"
#define ZT_TESTLIB_TEXT_SEVEN "seven"
#define ZT_TESTLIB_TEXT_FAR "three hundred"

#endif
