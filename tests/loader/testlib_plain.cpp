// A library without SetDLLAccessPath.
#include "tests/loader/testlib.h"

ZT_TESTLIB_EXPORT int32_t ZT_CDECL TestLibIdentity() { return kTestLibPlain; }
