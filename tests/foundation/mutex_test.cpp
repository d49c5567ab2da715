// CriticalSectionMutex: re-entry on one thread, exclusion between threads.
#include "foundation/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/alloc_hooks.h"

namespace {

std::unique_ptr<Mutex> NewMutex() {
  Mutex* mutex = nullptr;
  EXPECT_EQ(CreateCriticalSectionMutex(&mutex), S_OK);
  return std::unique_ptr<Mutex>(mutex);
}

// A second thread that takes the lock once. `entered` says whether its Lock
// has returned; `sawRelease` whether the owner had announced its last Unlock
// by then, which holds only if the lock kept it out until that Unlock.
class Contender {
 public:
  Contender(Mutex* mutex, const std::atomic<bool>* released)
      : thread([this, mutex, released] {
          trying.store(true);
          mutex->Lock();
          sawRelease.store(released->load());
          entered.store(true);
          mutex->Unlock();
        }) {
    while (!trying.load()) std::this_thread::yield();
    // Give it a fair chance to get in wrongly; nothing asserts on the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Contender() {
    if (thread.joinable()) thread.join();
  }
  // Waits for the thread to get in after the owner's last Unlock. Should it
  // stay out, the owner still holds an entry: one more Unlock lets the
  // thread finish, so that the failure does not hang the run.
  // The guard is far beyond any scheduling delay: only a lock that stays
  // held reaches it.
  void JoinAfterRelease(Mutex* mutex) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!entered.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!entered.load()) {
      ADD_FAILURE() << "the last Unlock did not free the lock";
      mutex->Unlock();
    }
    thread.join();
  }

  std::atomic<bool> trying{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> sawRelease{false};

 private:
  std::thread thread;
};

}  // namespace

TEST(Mutex, ReentryKeepsOtherThreadsOutUntilTheLastUnlock) {
  std::unique_ptr<Mutex> mutex = NewMutex();
  ASSERT_NE(mutex, nullptr);
  std::atomic<bool> released{false};

  EXPECT_EQ(mutex->Lock(), 0);
  EXPECT_EQ(mutex->Lock(), 0);  // the same thread: at once
  EXPECT_EQ(mutex->Unlock(), 0);
  Contender other(mutex.get(), &released);
  EXPECT_FALSE(other.entered.load()) << "one Unlock of two let another thread in";
  released.store(true);
  EXPECT_EQ(mutex->Unlock(), 0);
  other.JoinAfterRelease(mutex.get());
  EXPECT_TRUE(other.sawRelease.load()) << "the other thread got in before the second Unlock";

  // Free again for this thread too.
  EXPECT_EQ(mutex->Lock(), 0);
  EXPECT_EQ(mutex->Unlock(), 0);
}

TEST(Mutex, Reserved3IsNotImplementedAndLeavesTheLockAlone) {
  std::unique_ptr<Mutex> mutex = NewMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(mutex->Reserved3(), E_NOTIMPL);
  {
    // Not held: it takes nothing, so another thread gets in.
    std::atomic<bool> released{true};
    Contender other(mutex.get(), &released);
    other.JoinAfterRelease(mutex.get());
  }

  std::atomic<bool> released{false};
  mutex->Lock();
  EXPECT_EQ(static_cast<uint32_t>(mutex->Reserved3()), 0x80004001u);
  Contender other(mutex.get(), &released);
  EXPECT_FALSE(other.entered.load()) << "Reserved3 released the lock";
  released.store(true);
  mutex->Unlock();  // one Unlock suffices: Reserved3 added no entry
  other.JoinAfterRelease(mutex.get());
  EXPECT_TRUE(other.sawRelease.load());
}

TEST(Mutex, CreationWithoutMemoryGivesNullAndOutOfMemory) {
  Mutex* mutex = reinterpret_cast<Mutex*>(static_cast<uintptr_t>(0x55555555));
  HRESULT result;
  {
    zt_test::ScopedAllocationFailure failing(1, true);
    result = CreateCriticalSectionMutex(&mutex);
  }
  EXPECT_EQ(static_cast<uint32_t>(result), 0x8007000Eu);
  EXPECT_EQ(mutex, nullptr);

  zt_test::AllocationTally t = zt_test::CountAllocations([&] {
    result = CreateCriticalSectionMutex(&mutex);
    delete mutex;
  });
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(t.allocations, 1);
  EXPECT_EQ(t.frees, 1);
}
