// A lock that needs no system object: one byte, constant-initialised, so it
// can be taken before any constructor runs and leaves nothing behind when
// the library unloads. Waiters give up their time slice rather than spin
// hot; it suits short, rare sections (connecting to the host's resource
// manager), not contended ones.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace zt {

class SpinLock {
 public:
  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() {
    while (held.exchange(true, std::memory_order_acquire)) {
      while (held.load(std::memory_order_relaxed)) SwitchToThread();
    }
  }
  void unlock() { held.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held{false};
};

// Holds a SpinLock for a scope.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock& lock) : lock(lock) { lock.lock(); }
  ~SpinLockGuard() { lock.unlock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLock& lock;
};

}  // namespace zt
