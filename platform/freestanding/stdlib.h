// The memory and process functions of the system's C runtime (msvcrt.dll).
#pragma once
#include <stddef.h>

extern "C" {
void* __cdecl malloc(size_t size);
void* __cdecl calloc(size_t count, size_t size);
void* __cdecl realloc(void* block, size_t size);
void __cdecl free(void* block);
[[noreturn]] void __cdecl abort();
int __cdecl _putenv(const char* assignment);
void* __cdecl _aligned_malloc(size_t size, size_t alignment);
void __cdecl _aligned_free(void* block);
}
