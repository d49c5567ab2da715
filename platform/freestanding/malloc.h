// The aligned allocation of the system's C runtime, which the intrinsics'
// _mm_malloc asks for.
#pragma once
#include <stdlib.h>
