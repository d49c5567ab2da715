// The module's lock: an interface, and its one implementation over a Win32
// critical section, re-entrant for the thread that holds it.
#pragma once

#include <cstdint>

#include "platform/win32.h"

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  virtual ~Mutex() {}
  virtual int32_t Lock() = 0;
  virtual int32_t Unlock() = 0;
  virtual int32_t Reserved3() = 0;
};

class CriticalSectionMutex final : public Mutex {
 public:
  CriticalSectionMutex();
  ~CriticalSectionMutex() override;
  // Waits while another thread holds the lock; counts one more entry when
  // the calling thread already does.
  int32_t Lock() override;
  int32_t Unlock() override;
  // Always E_NOTIMPL; the lock is not touched.
  int32_t Reserved3() override;

 private:
  CRITICAL_SECTION section;
};

// Stores a new lock at *result, or null with E_OUTOFMEMORY.
HRESULT CreateCriticalSectionMutex(Mutex** result);

// Holds a lock for a scope.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex* mutex) : mutex(mutex) { mutex->Lock(); }
  ~MutexGuard() { mutex->Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex* mutex;
};
