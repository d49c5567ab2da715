// The string functions of the system's C runtime (msvcrt.dll).
#pragma once
#include <stddef.h>

extern "C" {
void* __cdecl memcpy(void* destination, const void* source, size_t count);
void* __cdecl memmove(void* destination, const void* source, size_t count);
void* __cdecl memset(void* destination, int value, size_t count);
int __cdecl memcmp(const void* a, const void* b, size_t count);
// Returns const void*, where C's own memchr returns void*: a const block stays const, and the
// overload below serves writable ones.
const void* __cdecl memchr(const void* block, int value, size_t count);
size_t __cdecl strlen(const char* text);
int __cdecl strcmp(const char* a, const char* b);
const char* __cdecl strchr(const char* text, int c);
const char* __cdecl strrchr(const char* text, int c);
}

// C++'s overloads for non-const arguments.
inline void* memchr(void* block, int value, size_t count) {
  // The cast selects the C function above; without it the call would resolve to this overload
  // again and never end.
  return const_cast<void*>(memchr(static_cast<const void*>(block), value, count));
}
// As in C, a c of 0 finds the terminator, so the result is then text + strlen(text), not null.
inline char* strchr(char* text, int c) { return const_cast<char*>(strchr(static_cast<const char*>(text), c)); }
inline char* strrchr(char* text, int c) { return const_cast<char*>(strrchr(static_cast<const char*>(text), c)); }
