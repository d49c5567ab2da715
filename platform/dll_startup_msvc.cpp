// What a DLL built in the platform's C++ ABI needs of a C runtime's start-up,
// for our DLLs, which link none: the entry point, the static constructors in
// their order, the static destructors after DllMain's detach, and the few
// symbols the compiler refers to. Everything here is the DLL's own, so a
// load and unload leaves nothing behind.
#include <stdlib.h>

#include "platform/win32.h"

#if defined(_WIN32) && defined(_MSC_VER)

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

typedef void(__cdecl* StartupFunction)();

}  // namespace

// The compiler puts a pointer to each static initialiser in .CRT$XCU (those
// with init_priority in .CRT$XCA00101…, which sort first); the linker sorts
// the sections by name, so everything between these two markers runs in
// order.
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) static const StartupFunction firstInitialiser = nullptr;
__declspec(allocate(".CRT$XCZ")) static const StartupFunction lastInitialiser = nullptr;

namespace {

// The destructors of static objects, registered by their initialisers.
// Module-local, run in reverse after the detach: with the process-wide
// exit list they would run at process exit, long after the DLL is gone.
StartupFunction* exitFunctions = nullptr;
int exitCount = 0;
int exitCapacity = 0;

void RunInitialisers() {
  // Volatile: the compiler must not assume the markers are the only entries.
  for (const StartupFunction* entry = &firstInitialiser + 1; entry < &lastInitialiser; ++entry) {
    const StartupFunction function = *static_cast<const StartupFunction volatile*>(entry);
    if (function != nullptr) function();
  }
}

void RunExitFunctions() {
  while (exitCount > 0) exitFunctions[--exitCount]();
  free(exitFunctions);
  exitFunctions = nullptr;
  exitCapacity = 0;
}

}  // namespace

extern "C" {

int __cdecl atexit(StartupFunction function) {
  if (exitCount == exitCapacity) {
    const int capacity = exitCapacity == 0 ? 8 : exitCapacity * 2;
    void* grown = realloc(exitFunctions, sizeof(StartupFunction) * capacity);
    if (grown == nullptr) return -1;
    exitFunctions = static_cast<StartupFunction*>(grown);
    exitCapacity = capacity;
  }
  exitFunctions[exitCount++] = function;
  return 0;
}

BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) RunInitialisers();
  const BOOL result = DllMain(instance, reason, reserved);
  // A refused attach is followed by no detach: undo the constructors now.
  if (reason == DLL_PROCESS_DETACH || (reason == DLL_PROCESS_ATTACH && !result)) RunExitFunctions();
  return result;
}

// Referred to by every object that uses floating point (the SIMD kernels).
int _fltused = 0;

// A call of a pure virtual operation: a fault in the program.
int __cdecl _purecall() { abort(); }

}  // extern "C"

#endif
