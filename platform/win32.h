// The Win32 subset this tree is written against. Built by MinGW it is the
// real <windows.h>; for the DLLs built in the platform's C++ ABI, which have
// no SDK, our own declarations of the same functions (win32_decls.h);
// elsewhere our own small layer over POSIX, shaped so that the module's code
// compiles and behaves the same in every build.
//
// Native path rule: paths handed to module code use backslashes, as on
// Windows. LoadLibraryA turns them back into slashes and loads "name.dll" as
// "name.so"; a bare name is looked for beside the executable first (as the
// Windows loader does), then by dlopen's own search.
#pragma once

#if defined(_WIN32) && defined(_MSC_VER)

// The DLLs built in the platform's C++ ABI have no SDK: our own declarations.
#include "platform/win32_decls.h"

#define ZT_VISIBLE
#define ZT_INIT_PRIORITY(n) __attribute__((init_priority(n)))

#elif defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Exports of our own binaries are named by .def files or by __declspec in
// their headers.
#define ZT_VISIBLE
// The C runtime constructs a DLL's static objects before DllMain runs; the
// priority only fixes their order among themselves.
#define ZT_INIT_PRIORITY(n) __attribute__((init_priority(n)))

#else  // POSIX

#include <pthread.h>

#include <cstdint>

#define ZT_VISIBLE __attribute__((visibility("default")))
// Static objects that must exist before the layer's emulated DllMain runs
// (which is an ordinary constructor) take an explicit, early priority.
#define ZT_INIT_PRIORITY(n) __attribute__((init_priority(n)))

#define WINAPI
#define CALLBACK
#define __stdcall
#define __cdecl

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;  // 32 bits, as on Windows, not as long on LP64
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int32_t HRESULT;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* HANDLE;

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HDC__;
typedef HDC__* HDC;
typedef intptr_t(WINAPI* FARPROC)();

#include "platform/win32_values.h"

// A recursive mutex held by value, so that initialising it allocates nothing
// and cannot fail, as on Windows.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// Without a module: the executable's path. With backslashes, as on Windows.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
// Gives the rest of the time slice to another ready thread.
BOOL SwitchToThread();

int GetSystemMetrics(int index);
LPSTR CharNextA(LPCSTR current);

// Strings of a module's string table. A native module carries its table as
// the exported array ZTPlatformStringTable (see platform/string_table.h).
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Native only, for tests: pretend the system runs with a double-byte code
// page (the lead bytes of code page 932: 0x81-0x9F and 0xE0-0xFC), or not
// (the default).
void PlatformSetDoubleByteCodePage(int enabled);

#endif  // POSIX
