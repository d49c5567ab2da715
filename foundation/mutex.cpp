/*
 * Forwards locking to a Win32 critical section that lives exactly as long as its object, reporting
 * results as HRESULT codes.
 */
#include "foundation/mutex.h"

#include <new>

CriticalSectionMutex::CriticalSectionMutex() { InitializeCriticalSection(&section); }

CriticalSectionMutex::~CriticalSectionMutex() { DeleteCriticalSection(&section); }

int32_t CriticalSectionMutex::Lock() {
  EnterCriticalSection(&section);
  return S_OK;
}

int32_t CriticalSectionMutex::Unlock() {
  // Undoes one entry only: a thread that locked twice must unlock twice before another can enter.
  LeaveCriticalSection(&section);
  return S_OK;
}

int32_t CriticalSectionMutex::Reserved3() { return E_NOTIMPL; }

HRESULT CreateCriticalSectionMutex(Mutex** result) {
  *result = nullptr;
  CriticalSectionMutex* mutex = new (std::nothrow) CriticalSectionMutex();
  if (mutex == nullptr) return E_OUTOFMEMORY;
  *result = mutex;
  return S_OK;
}
