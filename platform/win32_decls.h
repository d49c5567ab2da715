// The Win32 types and functions the module tree calls, declared for the
// DLLs built in the platform's C++ ABI, where no SDK headers exist. Only what
// the tree uses; the values are the system's, the declarations our own.
#pragma once

#include <stdint.h>

#define WINAPI __stdcall
#define CALLBACK __stdcall
#define DECLSPEC_IMPORT __declspec(dllimport)

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned long ULONG;
typedef unsigned int UINT;
typedef long HRESULT;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* HANDLE;
typedef DWORD COLORREF;
typedef uintptr_t ULONG_PTR;

// Handles are pointers to distinct incomplete structures, as the system's
// headers declare them by default: their decorated names carry these.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HDC__;
typedef HDC__* HDC;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
typedef void* HGDIOBJ;
typedef int(WINAPI* FARPROC)();

#include "platform/win32_values.h"

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The system's critical section: 24 bytes, initialised and used only through
// kernel32.
struct RTL_CRITICAL_SECTION_DEBUG;
struct CRITICAL_SECTION {
  RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
};
static_assert(sizeof(CRITICAL_SECTION) == 24, "the system's 32-bit layout");
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

extern "C" {
// kernel32
DECLSPEC_IMPORT HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
DECLSPEC_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
DECLSPEC_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
DECLSPEC_IMPORT DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DECLSPEC_IMPORT HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
DECLSPEC_IMPORT void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
DECLSPEC_IMPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
DECLSPEC_IMPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
DECLSPEC_IMPORT void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
DECLSPEC_IMPORT BOOL WINAPI SwitchToThread();
// user32
DECLSPEC_IMPORT int WINAPI GetSystemMetrics(int index);
DECLSPEC_IMPORT LPSTR WINAPI CharNextA(LPCSTR current);
DECLSPEC_IMPORT int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
DECLSPEC_IMPORT int WINAPI FillRect(HDC deviceContext, const RECT* area, HBRUSH brush);
// gdi32
DECLSPEC_IMPORT HBRUSH WINAPI CreateSolidBrush(COLORREF color);
DECLSPEC_IMPORT BOOL WINAPI DeleteObject(HGDIOBJ object);
}

// The interlocked operations are compiler intrinsics on this platform, not
// kernel32 imports: a locked add, full barrier.
inline LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
